# The statistics report template: a plain text file the game reads as it
# stands, copied into the demo tree.
set(z_statistics_report_src ${CMAKE_CURRENT_LIST_DIR}/Report.txt)
set(z_statistics_report_out ${Z_DEMO_DIR}/Statistics/Report.txt)
add_custom_command(
  OUTPUT ${z_statistics_report_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Statistics
  COMMAND ${CMAKE_COMMAND} -E copy ${z_statistics_report_src} ${z_statistics_report_out}
  DEPENDS ${z_statistics_report_src}
  COMMENT "Statistics report template")
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_statistics_report_out})
