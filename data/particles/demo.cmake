# Demo particle effects, written from the readable descriptions beside this
# file by tools/prt into Particles/ of the demo data folder.
set(z_prt_src ${CMAKE_CURRENT_LIST_DIR})
set(z_prt_out ${Z_DEMO_DIR}/Particles)

foreach(name smoke fire sparks dust placement_ring flash explosion trail)
  add_custom_command(OUTPUT ${z_prt_out}/${name}.prt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${z_prt_out}
    COMMAND $<TARGET_FILE:prt> write ${z_prt_src}/${name}.txt ${z_prt_out}/${name}.prt
    DEPENDS prt ${z_prt_src}/${name}.txt
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_prt_out}/${name}.prt)
endforeach()

# The minimap's signs: Particles/Interface/MapSigns/MapSign<N>.prt.
foreach(n 0)
  set(out ${z_prt_out}/Interface/MapSigns/MapSign${n}.prt)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${z_prt_out}/Interface/MapSigns
    COMMAND $<TARGET_FILE:prt> write ${z_prt_src}/map_sign${n}.txt ${out}
    DEPENDS prt ${z_prt_src}/map_sign${n}.txt
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${out})
endforeach()

# The particle programs go beside the other effects.
foreach(name Particles.efx simple_with_light_and_alpha_addittive.efx terrain_mapped_bump.efx)
  add_custom_command(OUTPUT ${Z_DEMO_DIR}/efx/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/efx
    COMMAND ${CMAKE_COMMAND} -E copy ${z_prt_src}/${name} ${Z_DEMO_DIR}/efx/${name}
    DEPENDS ${z_prt_src}/${name}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${Z_DEMO_DIR}/efx/${name})
endforeach()
