# Water and lava data: the water and reflective-lava programs (vs/ps
# folders), the lava effect, the shore textures and demo surface textures.
set(z_water_src ${CMAKE_CURRENT_LIST_DIR})

foreach(z_pair "Standard.vsh;vs/materials/Water" "Lava_Reflection.vsh;vs/materials/Water"
               "Normal.psh;ps/materials/Water" "Normal_20.psh;ps/materials/Water"
               "Lava_Reflection.psh;ps/materials/Water" "lava_shader.efx;efx")
  list(GET z_pair 0 z_file)
  list(GET z_pair 1 z_folder)
  add_custom_command(OUTPUT ${Z_DEMO_DIR}/${z_folder}/${z_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/${z_folder}
    COMMAND ${CMAKE_COMMAND} -E copy ${z_water_src}/${z_file} ${Z_DEMO_DIR}/${z_folder}/${z_file}
    DEPENDS ${z_water_src}/${z_file}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${Z_DEMO_DIR}/${z_folder}/${z_file})
endforeach()

foreach(z_pair "borderline.tpat;Borderline.dds" "borderline_lava.tpat;Borderline_lava.dds"
               "lava1.tpat;water/lava1.dds" "lava2.tpat;water/lava2.dds" "wave.tpat;water/wave.dds")
  list(GET z_pair 0 z_in)
  list(GET z_pair 1 z_out)
  add_custom_command(OUTPUT ${Z_DEMO_DIR}/textures/${z_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/textures/water
    COMMAND $<TARGET_FILE:tex> convert ${z_water_src}/${z_in} ${Z_DEMO_DIR}/textures/${z_out} --format xrgb
    DEPENDS tex ${z_water_src}/${z_in}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${Z_DEMO_DIR}/textures/${z_out})
endforeach()
