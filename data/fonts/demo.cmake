# The engine's font list, checked and rewritten by tools/texparser into
# Interface/fontmng.cfg of the demo data folder.
set(z_fonts_out ${Z_DEMO_DIR}/Interface)
add_custom_command(OUTPUT ${z_fonts_out}/fontmng.cfg
  COMMAND ${CMAKE_COMMAND} -E make_directory ${z_fonts_out}
  COMMAND $<TARGET_FILE:texparser> totext ${CMAKE_CURRENT_LIST_DIR}/fontmng.txt ${z_fonts_out}/fontmng.cfg
  DEPENDS texparser ${CMAKE_CURRENT_LIST_DIR}/fontmng.txt
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_fonts_out}/fontmng.cfg)
