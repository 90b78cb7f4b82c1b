# Demo textures, drawn from the pattern descriptions beside this file by tools/tex.
set(z_tex_src ${CMAKE_CURRENT_LIST_DIR})
set(z_tex_out ${Z_DEMO_DIR}/textures)

function(z_demo_texture out in)
  add_custom_command(OUTPUT ${z_tex_out}/${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${z_tex_out}/system ${z_tex_out}/demo
    COMMAND $<TARGET_FILE:tex> convert ${z_tex_src}/${in} ${z_tex_out}/${out} ${ARGN}
    DEPENDS tex ${z_tex_src}/${in}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_tex_out}/${out})
endfunction()

z_demo_texture(system/defaulttexture.dds system/defaulttexture.tpat --format dxt1)
z_demo_texture(demo/grass.dds demo/grass.tpat --format dxt1)
z_demo_texture(demo/marker.dds demo/marker.tpat --format dxt5)
# The side markers' badge (data/particles/side_marker.txt).
z_demo_texture(demo/side_marker.dds demo/side_marker.tpat --format dxt5)
# The marks of the range ring chain (data/particles/range_ring.txt).
z_demo_texture(demo/chain.dds demo/chain.tpat --format dxt5)
# The flames and the smoke of the demo effects (data/particles/).
z_demo_texture(demo/fire.dds demo/fire.tpat --format dxt5)
z_demo_texture(demo/smoke.dds demo/smoke.tpat --format dxt5)

set(z_cube_faces)
foreach(face px nx py ny pz nz)
  list(APPEND z_cube_faces ${z_tex_src}/system/defaultcube_${face}.tpat)
endforeach()
add_custom_command(OUTPUT ${z_tex_out}/system/defaultcube.dds
  COMMAND ${CMAKE_COMMAND} -E make_directory ${z_tex_out}/system
  COMMAND $<TARGET_FILE:tex> cube ${z_tex_out}/system/defaultcube.dds ${z_cube_faces} --format dxt1
  DEPENDS tex ${z_cube_faces}
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_tex_out}/system/defaultcube.dds)

# The renderer's volume noise.
add_custom_command(OUTPUT ${z_tex_out}/system/volumenoise.dds
  COMMAND ${CMAKE_COMMAND} -E make_directory ${z_tex_out}/system
  COMMAND $<TARGET_FILE:tex> noise3d ${z_tex_out}/system/volumenoise.dds 32
  DEPENDS tex
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_tex_out}/system/volumenoise.dds)

# The default ground of a level's texture set ("terrains/default.dds").
add_custom_command(OUTPUT ${z_tex_out}/terrains/default.dds
  COMMAND ${CMAKE_COMMAND} -E make_directory ${z_tex_out}/terrains
  COMMAND $<TARGET_FILE:tex> convert ${z_tex_src}/../terrain/ground.tpat ${z_tex_out}/terrains/default.dds --format dxt1
  DEPENDS tex ${z_tex_src}/../terrain/ground.tpat
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_tex_out}/terrains/default.dds)

# A picture in another file form: tex png|tga <source> <output below textures/>.
function(z_demo_picture kind out in)
  get_filename_component(dir ${z_tex_out}/${out} DIRECTORY)
  add_custom_command(OUTPUT ${z_tex_out}/${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND $<TARGET_FILE:tex> ${kind} ${z_tex_src}/${in} ${z_tex_out}/${out}
    DEPENDS tex ${z_tex_src}/${in}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_tex_out}/${out})
endfunction()

# The renderer's radial mask and spot-light pool.
z_demo_picture(png system/radial512.png system/radial.tpat)
z_demo_texture(SpotLight.dds ../terrain/spot.tpat --format argb)

# The material manager's eight destruction maps.
foreach(z_i 00 01 02 03 04 05 06 07)
  add_custom_command(OUTPUT ${z_tex_out}/Destruction/destruction_${z_i}.dds
    COMMAND ${CMAKE_COMMAND} -E make_directory ${z_tex_out}/Destruction
    COMMAND $<TARGET_FILE:tex> convert ${z_tex_src}/destruction/destruction.tpat
            ${z_tex_out}/Destruction/destruction_${z_i}.dds --format dxt5
    DEPENDS tex ${z_tex_src}/destruction/destruction.tpat
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_tex_out}/Destruction/destruction_${z_i}.dds)
endforeach()

# The selection marks and off-screen arrows of the console-text layer.
foreach(z_pair Single:ring Normal:ring Single_small:ring Normal_small:ring Water:ring_water
               SingleWater:ring_water UpArrow:arrow_up DownArrow:arrow_down LeftArrow:arrow_left
               RightArrow:arrow_right Camera_mark:camera_mark)
  string(REPLACE ":" ";" z_pair ${z_pair})
  list(GET z_pair 0 z_name)
  list(GET z_pair 1 z_source)
  z_demo_picture(tga Selections/${z_name}.tga selections/${z_source}.tpat)
endforeach()

# The pixel-shader test's textures.
z_demo_texture(BENCHMARK_base.dds benchmark/base.tpat --format dxt1)
z_demo_texture(BENCHMARK_bump.dds benchmark/bump.tpat)

# The game cursors' pictures (32-bit, no mip levels: the hardware cursor
# reads their pixels).
foreach(name pointer move forbidden attack place select enter order badge)
  add_custom_command(OUTPUT ${z_tex_out}/cursors/${name}.dds
    COMMAND ${CMAKE_COMMAND} -E make_directory ${z_tex_out}/cursors
    COMMAND $<TARGET_FILE:tex> convert ${z_tex_src}/cursors/${name}.tpat ${z_tex_out}/cursors/${name}.dds --format argb --no-mips
    DEPENDS tex ${z_tex_src}/cursors/${name}.tpat
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_tex_out}/cursors/${name}.dds)
endforeach()
