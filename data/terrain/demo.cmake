# Terrain demo data: the terrain effect, the fog-map pixel shader, the cloud
# shadow textures and the grass-mask source bitmap.
set(z_terrain_src ${CMAKE_CURRENT_LIST_DIR})

foreach(z_pair "Zendar.efx;efx" "localfog.psh;ps")
  list(GET z_pair 0 z_file)
  list(GET z_pair 1 z_folder)
  add_custom_command(OUTPUT ${Z_DEMO_DIR}/${z_folder}/${z_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/${z_folder}
    COMMAND ${CMAKE_COMMAND} -E copy ${z_terrain_src}/${z_file} ${Z_DEMO_DIR}/${z_folder}/${z_file}
    DEPENDS ${z_terrain_src}/${z_file}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${Z_DEMO_DIR}/${z_folder}/${z_file})
endforeach()

set(z_terrain_tex ${Z_DEMO_DIR}/textures)
add_custom_command(OUTPUT ${z_terrain_tex}/Clouds/shadow/clouds.dds ${z_terrain_tex}/Clouds/shadow/mask.bmp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${z_terrain_tex}/Clouds/shadow
  COMMAND $<TARGET_FILE:tex> convert ${z_terrain_src}/clouds.tpat ${z_terrain_tex}/Clouds/shadow/clouds.dds --format xrgb
  COMMAND $<TARGET_FILE:terrain> whitemask ${z_terrain_tex}/Clouds/shadow/mask.bmp
  DEPENDS tex terrain ${z_terrain_src}/clouds.tpat
  VERBATIM)
add_custom_command(OUTPUT ${z_terrain_tex}/Grasses/GrassMaskSource.bmp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${z_terrain_tex}/Grasses
  COMMAND $<TARGET_FILE:terrain> grassmask ${z_terrain_tex}/Grasses/GrassMaskSource.bmp --bits 8
  DEPENDS terrain
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_terrain_tex}/Clouds/shadow/clouds.dds
  ${z_terrain_tex}/Clouds/shadow/mask.bmp ${z_terrain_tex}/Grasses/GrassMaskSource.bmp)

# The ground layers stay uncompressed (16 KB each): every pixel of the ground
# samples them, and a software rasterizer decodes block-compressed texels at
# several times the cost of plain ones.
foreach(z_layer ground grass)
  add_custom_command(OUTPUT ${z_terrain_tex}/terrain/${z_layer}.dds
    COMMAND ${CMAKE_COMMAND} -E make_directory ${z_terrain_tex}/terrain
    COMMAND $<TARGET_FILE:tex> convert ${z_terrain_src}/${z_layer}.tpat ${z_terrain_tex}/terrain/${z_layer}.dds --format xrgb
    DEPENDS tex ${z_terrain_src}/${z_layer}.tpat
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_terrain_tex}/terrain/${z_layer}.dds)
endforeach()

# Lightmap and map-picture effects, and the light-shape textures.
foreach(z_file lightgen.efx TerrainToTexture.efx)
  add_custom_command(OUTPUT ${Z_DEMO_DIR}/efx/${z_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/efx
    COMMAND ${CMAKE_COMMAND} -E copy ${z_terrain_src}/${z_file} ${Z_DEMO_DIR}/efx/${z_file}
    DEPENDS ${z_terrain_src}/${z_file}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${Z_DEMO_DIR}/efx/${z_file})
endforeach()
foreach(z_shape spot omni lava)
  add_custom_command(OUTPUT ${z_terrain_tex}/system/${z_shape}.dds
    COMMAND ${CMAKE_COMMAND} -E make_directory ${z_terrain_tex}/system
    COMMAND $<TARGET_FILE:tex> convert ${z_terrain_src}/${z_shape}.tpat ${z_terrain_tex}/system/${z_shape}.dds --format argb
    DEPENDS tex ${z_terrain_src}/${z_shape}.tpat
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_terrain_tex}/system/${z_shape}.dds)
endforeach()
