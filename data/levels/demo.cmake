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

# Levels on the skirmish map with the players' objects put in at its marker
# line, for no game type (the skirmish and network set-ups do not list them):
# demo256 (the benchmark and the network demo) holds both bases and the
# fight beside the second one, campaign256 (the campaigns) the bases only.
set(z_map_src ${CMAKE_CURRENT_LIST_DIR}/skirmish256.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${z_map_src}
  ${CMAKE_CURRENT_LIST_DIR}/demo256_bases.txt ${CMAKE_CURRENT_LIST_DIR}/demo256_fight.txt)
file(READ ${z_map_src} z_map)
file(READ ${CMAKE_CURRENT_LIST_DIR}/demo256_bases.txt z_bases)
file(READ ${CMAKE_CURRENT_LIST_DIR}/demo256_fight.txt z_fight)
# Replaces the line in z_text, which must hold it.
function(z_level_replace z_level z_from z_to)
  string(FIND "${z_text}" "${z_from}" z_found)
  if(z_found EQUAL -1)
    message(FATAL_ERROR "skirmish256.txt: the line ${z_level} replaces is gone: ${z_from}")
  endif()
  string(REPLACE "${z_from}" "${z_to}" z_text "${z_text}")
  set(z_text "${z_text}" PARENT_SCOPE)
endfunction()
# crowd256 (the crowd benchmark) is demo256 with starts for slots 4 to 8,
# beside the blocks its mission fills with tanks.
foreach(z_level demo256 campaign256 crowd256)
  set(z_objects "${z_bases}")
  if(NOT z_level STREQUAL "campaign256")
    string(APPEND z_objects "${z_fight}")
  endif()
  set(z_text "${z_map}")
  # These levels keep the starting point 0 their missions were made with (the
  # first base), and crowd256 adds starts for slots 4 to 8.
  if(z_level STREQUAL "crowd256")
    z_level_replace(${z_level} "start 4 1 40 40\n" "start 0 1 40 40
start 4 1 221 87
start 5 2 35 177
start 6 1 97 177
start 7 2 159 177
start 8 1 221 177
")
  else()
    z_level_replace(${z_level} "start 4 1 40 40\n" "start 0 1 40 40\n")
  endif()
  z_level_replace(${z_level} "# The objects of the levels built on this map go here (demo.cmake).\n" "${z_objects}")
  string(REGEX REPLACE "# Two neutral power plants[^\n]*\n(#[^\n]*\n)*(object[^\n]*\n)+# End of the neutral power plants[.]\n" ""
    z_text "${z_text}")
  z_level_replace(${z_level} "gametypes 0xFFFFFFFF" "gametypes 0")
  z_level_replace(${z_level} "heights-pgm skirmish256_heights.pgm"
    "heights-pgm ${CMAKE_CURRENT_LIST_DIR}/skirmish256_heights.pgm")
  # Written at configure time to build/<preset>/levels/, where tests read it too.
  set(z_level_src ${CMAKE_BINARY_DIR}/levels/${z_level}.txt)
  file(WRITE ${z_level_src} "${z_text}")
  set(z_level_out ${Z_DEMO_DIR}/Levels/${z_level}.lnd)
  add_custom_command(
    OUTPUT ${z_level_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Levels
    COMMAND $<TARGET_FILE:level> build ${z_level_src} ${z_level_out}
    DEPENDS ${z_level_src} ${CMAKE_CURRENT_LIST_DIR}/skirmish256_heights.pgm level
    COMMENT "Level ${z_level}")
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_level_out})
endforeach()
