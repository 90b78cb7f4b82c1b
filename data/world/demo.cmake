# The side colours: a plain text file the game reads as it stands, copied
# into the demo tree.
set(z_world_colors_src ${CMAKE_CURRENT_LIST_DIR}/SideColors.txt)
set(z_world_colors_out ${Z_DEMO_DIR}/Interface/SideColors.txt)
add_custom_command(
  OUTPUT ${z_world_colors_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Interface
  COMMAND ${CMAKE_COMMAND} -E copy ${z_world_colors_src} ${z_world_colors_out}
  DEPENDS ${z_world_colors_src}
  COMMENT "Side colours")
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_world_colors_out})
