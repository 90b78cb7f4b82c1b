# The program's own resource pack (strings and dialog templates), compiled by
# tools/restool from the text sources here. It sits beside the program
# (build/<preset>/bin/zendar4410.res), where the program looks for it. The
# interface texts the dialogs and message boxes name go into the language
# file Language/Interface.lan (tools/lan).
set(z_res_src ${CMAKE_CURRENT_LIST_DIR})
set(z_res_out ${CMAKE_BINARY_DIR}/bin/zendar4410.res)
set(z_res_inputs ${z_res_src}/strings.txt ${z_res_src}/dialogs.txt ${z_res_src}/ingame.txt ${z_res_src}/frontend_dialogs.txt)
add_custom_command(OUTPUT ${z_res_out}
  COMMAND $<TARGET_FILE:restool> build ${z_res_out} ${z_res_inputs}
  DEPENDS restool ${z_res_inputs}
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_res_out})
# The language files: the dialogs' and message boxes' texts, the windows of
# a running game, the front end's pages (source stem, file name).
foreach(z_lan interface:Interface ingame:Ingame frontend:FrontEnd)
  string(REPLACE ":" ";" z_lan ${z_lan})
  list(GET z_lan 0 z_lan_src)
  list(GET z_lan 1 z_lan_name)
  set(z_lan_out ${Z_DEMO_DIR}/Language/${z_lan_name}.lan)
  add_custom_command(OUTPUT ${z_lan_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Language
    COMMAND $<TARGET_FILE:lan> ${z_res_src}/${z_lan_src}.lang ${z_lan_out}
    DEPENDS lan ${z_res_src}/${z_lan_src}.lang
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_lan_out})
endforeach()
