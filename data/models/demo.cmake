# Demo models, written from the readable descriptions beside this file by
# tools/model into Models/ of the demo data folder.
set(z_model_src ${CMAKE_CURRENT_LIST_DIR})
set(z_model_out ${Z_DEMO_DIR}/Models)

foreach(entry "crate:crate.std" "arm:arm.skn;arm.key;arm.skn.fstate" "rotor:rotor.kfr;rotor.key"
              "wedge:wedge.std;wedge.std.fstate" "tank:tank.std" "turret:turret.kfr;turret.key" "buildrobot:buildrobot.std"
              "harvester:harvester.std" "infantry:infantry.kfr;infantry.key" "hall:hall.std" "powerplant:powerplant.std"
              "wall:wall.std" "wall_end:wall_end.std" "wall_straight:wall_straight.std"
              "wall_corner:wall_corner.std" "wall_tee:wall_tee.std" "wall_cross:wall_cross.std"
              "missile:missile.std" "xxdefault:XXDefault.std" "ore:ore.std"
              "crystal:crystal.std" "vent:vent.std" "beacon:beacon.std" "repaircrate:repaircrate.std" "gate:gate.std"
              "boulder:boulder.std" "hero:hero.kfr;hero.key" "guardpost:guardpost.std" "airfield:airfield.std" "jet:jet.std"
              "silo:silo.std" "teleporter:teleporter.std" "armedpost:armedpost.std" "armedlaserpost:armedlaserpost.std"
              "ordermarker:ordermarker.std"
              "cellmarker:cellmarker.std" "slotmarker:slotmarker.std"
              "supplier:supplier.std" "transporter:transporter.std" "hacker:hacker.kfr;hacker.key" "laser:laser.std"
              "laserpad:laserpad.std" "cloner:cloner.std" "twin:twin.std" "copula:copula.std"
              "landmine:landmine.std" "powerhub:powerhub.std" "powercell:powercell.std"
              "mainbase:mainbase.std" "connector:connector.std" "multiconnector:multiconnector.std"
              "plugtower:plugtower.std"
              "trooper:trooper.kfr;trooper.key" "trooper_rifle:trooper_rifle.std"
              "booster:booster.std" "powermast:powermast.std" "barrier:barrier.std" "bombpit:bombpit.std"
              "crawler:crawler.std" "garage:garage.std"
              "launcher:launcher.kfr;launcher.key" "antimissile:antimissile.kfr;antimissile.key"
              "decoylauncher:decoylauncher.kfr;decoylauncher.key" "armourplate:armourplate.std"
              "relicgun:relicgun.std" "reliccrate:reliccrate.std" "stackbase:stackbase.std"
              "powerstorey:powerstorey.std"
              "airtransporter:airtransporter.std"
              "station:station.std" "exitbay:exitbay.std" "chrysalis:chrysalis.std" "spire:spire.std")
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 name)
  list(REMOVE_AT parts 0)
  set(outputs)
  foreach(file IN LISTS parts)
    list(APPEND outputs ${z_model_out}/${file})
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${z_model_out}
    COMMAND $<TARGET_FILE:model> build ${z_model_src}/${name}.txt ${z_model_out}
    DEPENDS model ${z_model_src}/${name}.txt
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${outputs})
endforeach()

# The pixel-shader test's mesh.
add_custom_command(OUTPUT ${z_model_out}/BENCHMARK_mesh.xxx
  COMMAND ${CMAKE_COMMAND} -E make_directory ${z_model_out}
  COMMAND $<TARGET_FILE:model> benchmesh ${z_model_out}
  DEPENDS model
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_model_out}/BENCHMARK_mesh.xxx)
