# The demo movie: a generated test pattern with a tone, written by the movie
# tool ("Movies\demo.avi").
set(z_out ${Z_DEMO_DIR}/Movies/demo.avi)
add_custom_command(OUTPUT ${z_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Movies
  COMMAND $<TARGET_FILE:movie> ${z_out} --size 320x240 --fps 15 --frames 45 --audio-rate 22050
  DEPENDS movie
  COMMENT "Writing the demo movie demo.avi"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_out})

# The intro the front end plays at start ("Video\\Intro0.avi"): two seconds
# of the same pattern.
set(z_intro_out ${Z_DEMO_DIR}/Video/Intro0.avi)
add_custom_command(OUTPUT ${z_intro_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Video
  COMMAND $<TARGET_FILE:movie> ${z_intro_out} --size 320x240 --fps 15 --frames 30 --audio-rate 22050
  DEPENDS movie
  COMMENT "Writing the demo intro Intro0.avi"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_intro_out})
