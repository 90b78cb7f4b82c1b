# Sky data: the sky effect, the rain and snow programs, two demo sky cube
# textures, the stars and the sun sprite.
set(z_sky_src ${CMAKE_CURRENT_LIST_DIR})

foreach(z_pair "sky.efx;efx" "rain.vsh;vs" "snow.vsh;vs" "rain.psh;ps" "snow.psh;ps")
  list(GET z_pair 0 z_file)
  list(GET z_pair 1 z_folder)
  add_custom_command(OUTPUT ${Z_DEMO_DIR}/${z_folder}/${z_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/${z_folder}
    COMMAND ${CMAKE_COMMAND} -E copy ${z_sky_src}/${z_file} ${Z_DEMO_DIR}/${z_folder}/${z_file}
    DEPENDS ${z_sky_src}/${z_file}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${Z_DEMO_DIR}/${z_folder}/${z_file})
endforeach()

set(z_sky_out ${Z_DEMO_DIR}/textures/skyboxes)
foreach(z_sky day dusk)
  set(z_faces ${z_sky_src}/${z_sky}_side.tpat ${z_sky_src}/${z_sky}_side.tpat ${z_sky_src}/${z_sky}_top.tpat
              ${z_sky_src}/${z_sky}_bottom.tpat ${z_sky_src}/${z_sky}_side.tpat ${z_sky_src}/${z_sky}_side.tpat)
  add_custom_command(OUTPUT ${z_sky_out}/demo_${z_sky}.dds
    COMMAND ${CMAKE_COMMAND} -E make_directory ${z_sky_out}
    COMMAND $<TARGET_FILE:tex> cube ${z_sky_out}/demo_${z_sky}.dds ${z_faces} --format xrgb
    DEPENDS tex ${z_sky_src}/${z_sky}_side.tpat ${z_sky_src}/${z_sky}_top.tpat ${z_sky_src}/${z_sky}_bottom.tpat
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_sky_out}/demo_${z_sky}.dds)
endforeach()

foreach(z_pair "stars.tpat;skyboxes/stars/stars.dds;xrgb" "sun.tpat;skyboxes/sun.dds;argb")
  list(GET z_pair 0 z_in)
  list(GET z_pair 1 z_out)
  list(GET z_pair 2 z_format)
  add_custom_command(OUTPUT ${Z_DEMO_DIR}/textures/${z_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${z_sky_out}/stars
    COMMAND $<TARGET_FILE:tex> convert ${z_sky_src}/${z_in} ${Z_DEMO_DIR}/textures/${z_out} --format ${z_format}
    DEPENDS tex ${z_sky_src}/${z_in}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${Z_DEMO_DIR}/textures/${z_out})
endforeach()
