# The demo's language table, written from the texts beside this file by
# tools/lan into Language/ of the demo data folder.
add_custom_command(OUTPUT ${Z_DEMO_DIR}/Language/Demo.lan
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Language
  COMMAND $<TARGET_FILE:lan> ${CMAKE_CURRENT_LIST_DIR}/demo_texts.txt ${Z_DEMO_DIR}/Language/Demo.lan
  DEPENDS lan ${CMAKE_CURRENT_LIST_DIR}/demo_texts.txt
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${Z_DEMO_DIR}/Language/Demo.lan)
