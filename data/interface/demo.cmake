# The interface scheme of the demo data: its frame texture drawn by tools/tex
# and the scheme file written by tools/scheme from scheme.txt.
set(z_ui_src ${CMAKE_CURRENT_LIST_DIR})
set(z_ui_out ${Z_DEMO_DIR}/Interface)
add_custom_command(OUTPUT ${z_ui_out}/frame.dds
  COMMAND ${CMAKE_COMMAND} -E make_directory ${z_ui_out}
  COMMAND $<TARGET_FILE:tex> convert ${z_ui_src}/frame.tpat ${z_ui_out}/frame.dds --format argb --no-mips
  DEPENDS tex ${z_ui_src}/frame.tpat
  VERBATIM)
add_custom_command(OUTPUT ${z_ui_out}/InterfaceMainMenu.dat
  COMMAND ${CMAKE_COMMAND} -E make_directory ${z_ui_out}
  COMMAND $<TARGET_FILE:scheme> build ${z_ui_src}/scheme.txt ${z_ui_out}/InterfaceMainMenu.dat
  DEPENDS scheme ${z_ui_src}/scheme.txt
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_ui_out}/frame.dds ${z_ui_out}/InterfaceMainMenu.dat)
