# Unit scripts of the demo units: the order entries and states in the
# sources beside this file, compiled by zsc into one module per unit kind
# ("Scripts\Units\<kind>.zco", the header value holding the kind number).
set(z_unit_script_sources
  ${CMAKE_CURRENT_LIST_DIR}/unit_orders.zs
  ${CMAKE_CURRENT_LIST_DIR}/unit_states.zs)
foreach(z_kind IN ITEMS "Unit=0" "Infantry=2")
  string(REPLACE "=" ";" z_kind_pair ${z_kind})
  list(GET z_kind_pair 0 z_kind_name)
  list(GET z_kind_pair 1 z_kind_value)
  set(z_out ${Z_DEMO_DIR}/Scripts/Units/${z_kind_name}.zco)
  add_custom_command(OUTPUT ${z_out}
    COMMAND $<TARGET_FILE:zsc> ${z_unit_script_sources} -o ${z_out} --value ${z_kind_value}
    DEPENDS zsc ${z_unit_script_sources}
    COMMENT "Compiling the demo unit script ${z_kind_name}.zco"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_out})
endforeach()
