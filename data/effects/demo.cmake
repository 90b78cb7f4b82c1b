# Demo effect files: our own effects in the format of docs/effect-files.md,
# copied into efx/ of the demo data folder. Built-in effect names without a
# file here fall back to ccolor.efx.
set(z_efx_src ${CMAKE_CURRENT_LIST_DIR})
set(z_efx_out ${Z_DEMO_DIR}/efx)

foreach(name common.fxh ccolor.efx simple.efx simple_with_light.efx simple_with_light_and_alpha.efx
             light_add.efx hwSkin.efx sidecolor_bump.efx terramark.efx watermark.efx BENCHMARK_shader.efx)
  add_custom_command(OUTPUT ${z_efx_out}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${z_efx_out}
    COMMAND ${CMAKE_COMMAND} -E copy ${z_efx_src}/${name} ${z_efx_out}/${name}
    DEPENDS ${z_efx_src}/${name}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_efx_out}/${name})
endforeach()
