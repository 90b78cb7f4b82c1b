# Materials of the generated models: the ground-stamp material files
# (checked and rewritten by tools/texparser) and the colour and 3D-text
# shader programs, written into material/ of the demo data folder.
set(z_mat_src ${CMAKE_CURRENT_LIST_DIR})
set(z_mat_out ${Z_DEMO_DIR}/material)

foreach(name terramark watermark)
  add_custom_command(OUTPUT ${z_mat_out}/${name}.material
    COMMAND ${CMAKE_COMMAND} -E make_directory ${z_mat_out}
    COMMAND $<TARGET_FILE:texparser> totext ${z_mat_src}/${name}.txt ${z_mat_out}/${name}.material
    DEPENDS texparser ${z_mat_src}/${name}.txt
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_mat_out}/${name}.material)
endforeach()

foreach(name Color/Color.vsh Color/Color.psh Fonts/Fonts.vsh Fonts/Fonts.psh)
  get_filename_component(z_dir ${z_mat_out}/${name} DIRECTORY)
  add_custom_command(OUTPUT ${z_mat_out}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${z_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${z_mat_src}/${name} ${z_mat_out}/${name}
    DEPENDS ${z_mat_src}/${name}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_mat_out}/${name})
endforeach()
