# The demo parameters file: two races, each with a tank and a build robot,
# built by tools/par from the text beside this file.
set(z_par_src ${CMAKE_CURRENT_LIST_DIR}/demo_par.txt)
set(z_par_out ${Z_DEMO_DIR}/Parameters/Zendar4410.par)
add_custom_command(OUTPUT ${z_par_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Parameters
  COMMAND $<TARGET_FILE:par> build ${z_par_src} ${z_par_out}
  DEPENDS par ${z_par_src}
  COMMENT "Parameters Zendar4410.par"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_par_out})
