# The demo's camera tracks: readable descriptions built by tools/trc.
foreach(z_track intro)
  set(z_track_src ${CMAKE_CURRENT_LIST_DIR}/${z_track}.txt)
  set(z_track_out ${Z_DEMO_DIR}/CameraTracks/${z_track}.trc)
  add_custom_command(
    OUTPUT ${z_track_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/CameraTracks
    COMMAND $<TARGET_FILE:trc> build ${z_track_src} ${z_track_out}
    DEPENDS ${z_track_src} trc
    COMMENT "Camera track ${z_track}")
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_track_out})
endforeach()
