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
set(z_lan_out ${Z_DEMO_DIR}/Language/Interface.lan)
add_custom_command(OUTPUT ${z_lan_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Language
  COMMAND $<TARGET_FILE:lan> ${z_res_src}/interface.lang ${z_lan_out}
  DEPENDS lan ${z_res_src}/interface.lang
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_res_out} ${z_lan_out})
# The texts of the windows of a running game.
set(z_ingame_lan_out ${Z_DEMO_DIR}/Language/Ingame.lan)
add_custom_command(OUTPUT ${z_ingame_lan_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Language
  COMMAND $<TARGET_FILE:lan> ${z_res_src}/ingame.lang ${z_ingame_lan_out}
  DEPENDS lan ${z_res_src}/ingame.lang
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_ingame_lan_out})
# The front end's texts (Language/FrontEnd.lan).
set(z_fe_lan_out ${Z_DEMO_DIR}/Language/FrontEnd.lan)
add_custom_command(OUTPUT ${z_fe_lan_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Language
  COMMAND $<TARGET_FILE:lan> ${z_res_src}/frontend.lang ${z_fe_lan_out}
  DEPENDS lan ${z_res_src}/frontend.lang
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_fe_lan_out})
