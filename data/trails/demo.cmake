# Trail data: the trail programs and the eight trail textures.
set(z_trails_src ${CMAKE_CURRENT_LIST_DIR})

foreach(z_pair "trail.vsh;vs" "trail.psh;ps")
  list(GET z_pair 0 z_file)
  list(GET z_pair 1 z_folder)
  add_custom_command(OUTPUT ${Z_DEMO_DIR}/${z_folder}/${z_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/${z_folder}
    COMMAND ${CMAKE_COMMAND} -E copy ${z_trails_src}/${z_file} ${Z_DEMO_DIR}/${z_folder}/${z_file}
    DEPENDS ${z_trails_src}/${z_file}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${Z_DEMO_DIR}/${z_folder}/${z_file})
endforeach()

foreach(z_index 0 1 2 3 4 5 6 7)
  set(z_out ${Z_DEMO_DIR}/textures/Trails/Trail_0${z_index}.dds)
  add_custom_command(OUTPUT ${z_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/textures/Trails
    COMMAND $<TARGET_FILE:tex> convert ${z_trails_src}/trail_0${z_index}.tpat ${z_out} --format xrgb
    DEPENDS tex ${z_trails_src}/trail_0${z_index}.tpat
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_out})
endforeach()
