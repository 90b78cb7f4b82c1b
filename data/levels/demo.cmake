# The demo levels: readable descriptions built into level files by
# tools/level (heights from the generated pictures beside them).
foreach(z_level test64 skirmish256)
  set(z_level_src ${CMAKE_CURRENT_LIST_DIR}/${z_level}.txt)
  set(z_level_out ${Z_DEMO_DIR}/Levels/${z_level}.lnd)
  add_custom_command(
    OUTPUT ${z_level_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Levels
    COMMAND $<TARGET_FILE:level> build ${z_level_src} ${z_level_out}
    DEPENDS ${z_level_src} ${CMAKE_CURRENT_LIST_DIR}/${z_level}_heights.pgm level
    COMMENT "Level ${z_level}")
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_level_out})
endforeach()
