# The program's own resource pack (strings and dialog templates), compiled by
# tools/restool from the text sources here. It sits beside the program
# (build/<preset>/bin/zendar4410.res), where the program looks for it.
set(z_res_src ${CMAKE_CURRENT_LIST_DIR})
set(z_res_out ${CMAKE_BINARY_DIR}/bin/zendar4410.res)
file(GLOB z_res_inputs CONFIGURE_DEPENDS ${z_res_src}/*.txt)
list(SORT z_res_inputs)
add_custom_command(OUTPUT ${z_res_out}
  COMMAND $<TARGET_FILE:restool> build ${z_res_out} ${z_res_inputs}
  DEPENDS restool ${z_res_inputs}
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_res_out})
