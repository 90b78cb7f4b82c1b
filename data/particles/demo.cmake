# Demo particle effects, written from the readable descriptions beside this
# file by tools/prt into Particles/ of the demo data folder.
set(z_prt_src ${CMAKE_CURRENT_LIST_DIR})
set(z_prt_out ${Z_DEMO_DIR}/Particles)

foreach(name smoke damage_smoke fire sparks dust placement_ring range_ring supply_outline supply_own inside_marker teleport_marker hero_marker armed_marker side_marker flash explosion trail)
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

# Frame effects of the interface scheme: Particles/Interface/<Name>.prt.
foreach(entry "menu_emblem:MenuEmblem")
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 file)
  set(out ${z_prt_out}/Interface/${file}.prt)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${z_prt_out}/Interface
    COMMAND $<TARGET_FILE:prt> write ${z_prt_src}/${name}.txt ${out}
    DEPENDS prt ${z_prt_src}/${name}.txt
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

# The game cursors: Particles/Interface/Cursors/Cursor<N>.prt, N the cursor
# number the game control and the placement choose, each from one of the
# pictures in cursors/ (docs/game-view.md lists them); 60..83 are the click
# markers of the orders, played once where the order was clicked.
set(z_cursor_pictures
  0:pointer 1:pointer 2:move 3:pointer 4:pointer 5:select 6:pointer 7:move 8:forbidden 9:attack 10:place
  11:select 12:enter 13:order 14:order 15:order 16:order 17:order 18:order 19:order 20:order 21:order
  22:order 23:order 24:order 25:order 26:order 27:order 28:order 29:order 50:badge 51:badge
  60:click 61:click 62:click 63:click 64:click 65:click 66:click 67:click 68:click 69:click 70:click 71:click
  72:click 73:click 74:click 75:click 76:click 77:click 78:click 79:click 80:click 81:click 82:click 83:click)
foreach(pair ${z_cursor_pictures})
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 n)
  list(GET pair 1 picture)
  set(out ${z_prt_out}/Interface/Cursors/Cursor${n}.prt)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${z_prt_out}/Interface/Cursors
    COMMAND $<TARGET_FILE:prt> write ${z_prt_src}/cursors/${picture}.txt ${out}
    DEPENDS prt ${z_prt_src}/cursors/${picture}.txt
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${out})
endforeach()
