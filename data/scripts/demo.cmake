# Unit scripts of the demo units: the shared order entries and states in
# unit_orders.zs, unit_idle.zs and unit_states.zs, and each kind's own orders beside them,
# compiled by zsc into one module per unit kind ("Scripts\Units\<kind>.zco",
# the header value holding the kind number).
# The idle state (state 0) comes first of the states: unit_idle.zs, or the
# kind's own (z_idle_<kind>).
set(z_kind_Unit 0 unit_transform.zs vehicle_orders.zs)
set(z_kind_BuildRobot 1 build_robot_orders.zs)
set(z_idle_BuildRobot build_robot_idle.zs)
set(z_kind_Infantry 2 infantry_orders.zs)
set(z_kind_Supplier 4)
set(z_kind_Hacker 5 infantry_orders.zs hacker_orders.zs)
set(z_idle_Hacker hacker_idle.zs)
set(z_kind_Hero 6 infantry_orders.zs hero_orders.zs hero_states.zs)
set(z_kind_Agent 7 infantry_orders.zs hero_orders.zs hero_states.zs agent_orders.zs)
set(z_kind_LaserUnit 9 laser_orders.zs)
set(z_kind_Transporter 10 transporter_orders.zs)
foreach(z_kind_name IN ITEMS Unit BuildRobot Infantry Supplier Hacker Hero Agent LaserUnit Transporter)
  set(z_kind_list ${z_kind_${z_kind_name}})
  list(GET z_kind_list 0 z_kind_value)
  list(REMOVE_AT z_kind_list 0)
  set(z_idle unit_idle.zs)
  if(DEFINED z_idle_${z_kind_name})
    set(z_idle ${z_idle_${z_kind_name}})
  endif()
  set(z_kind_sources ${CMAKE_CURRENT_LIST_DIR}/unit_orders.zs ${CMAKE_CURRENT_LIST_DIR}/${z_idle}
                     ${CMAKE_CURRENT_LIST_DIR}/unit_states.zs)
  foreach(z_file IN LISTS z_kind_list)
    list(APPEND z_kind_sources ${CMAKE_CURRENT_LIST_DIR}/${z_file})
  endforeach()
  set(z_out ${Z_DEMO_DIR}/Scripts/Units/${z_kind_name}.zco)
  add_custom_command(OUTPUT ${z_out}
    COMMAND $<TARGET_FILE:zsc> ${z_kind_sources} -o ${z_out} --value ${z_kind_value}
    DEPENDS zsc ${z_kind_sources}
    COMMENT "Compiling the demo unit script ${z_kind_name}.zco"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_out})
endforeach()

# The fighter script (a vehicle's script, unit kind 0).
set(z_fighter_out ${Z_DEMO_DIR}/Scripts/Units/Fighter.zco)
add_custom_command(OUTPUT ${z_fighter_out}
  COMMAND $<TARGET_FILE:zsc> ${CMAKE_CURRENT_LIST_DIR}/unit_fight.zs -o ${z_fighter_out} --value 0
  DEPENDS zsc ${CMAKE_CURRENT_LIST_DIR}/unit_fight.zs
  COMMENT "Compiling the demo unit script Fighter.zco"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_fighter_out})

# The harvesters' script (unit kind 3).
set(z_harvester_out ${Z_DEMO_DIR}/Scripts/Units/Harvester.zco)
add_custom_command(OUTPUT ${z_harvester_out}
  COMMAND $<TARGET_FILE:zsc> ${CMAKE_CURRENT_LIST_DIR}/harvester.zs -o ${z_harvester_out} --value 3
  DEPENDS zsc ${CMAKE_CURRENT_LIST_DIR}/harvester.zs
  COMMENT "Compiling the demo unit script Harvester.zco"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_harvester_out})

# The planes' script (unit kind 8).
set(z_plane_out ${Z_DEMO_DIR}/Scripts/Units/Plane.zco)
add_custom_command(OUTPUT ${z_plane_out}
  COMMAND $<TARGET_FILE:zsc> ${CMAKE_CURRENT_LIST_DIR}/plane.zs -o ${z_plane_out} --value 8
  DEPENDS zsc ${CMAKE_CURRENT_LIST_DIR}/plane.zs
  COMMENT "Compiling the demo unit script Plane.zco"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_plane_out})

# The demo benchmark campaign (file value 13: a campaign script) and the
# mission script of the world it loads.
set(z_campaign_out ${Z_DEMO_DIR}/Scripts/Campaigns/Benchmark/Demo.zco)
add_custom_command(OUTPUT ${z_campaign_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Scripts/Campaigns/Benchmark
  COMMAND $<TARGET_FILE:zsc> ${CMAKE_CURRENT_LIST_DIR}/benchmark_demo.zs -o ${z_campaign_out} --value 13
  DEPENDS zsc ${CMAKE_CURRENT_LIST_DIR}/benchmark_demo.zs
  COMMENT "Compiling the demo benchmark campaign Demo.zco"
  VERBATIM)
# The crowd benchmark campaign: eight computer players with 10,000 tanks
# (named to sort after Demo.zco, the benchmark page's first choice).
set(z_crowd_out ${Z_DEMO_DIR}/Scripts/Campaigns/Benchmark/ManyUnits.zco)
add_custom_command(OUTPUT ${z_crowd_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Scripts/Campaigns/Benchmark
  COMMAND $<TARGET_FILE:zsc> ${CMAKE_CURRENT_LIST_DIR}/benchmark_crowd.zs -o ${z_crowd_out} --value 13
  DEPENDS zsc ${CMAKE_CURRENT_LIST_DIR}/benchmark_crowd.zs
  COMMENT "Compiling the crowd benchmark campaign ManyUnits.zco"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_crowd_out})
# Its baseline, ManyUnitsBase.zco: the same players on the same map without the
# crowd (the mission copy DemoSkirmishCrowdBase.zco).
file(READ ${CMAKE_CURRENT_LIST_DIR}/benchmark_crowd.zs z_crowd_campaign)
set(z_crowd_base_campaign "${z_crowd_campaign}")
string(REPLACE "DemoSkirmishCrowd.zco" "DemoSkirmishCrowdBase.zco" z_crowd_base_campaign "${z_crowd_base_campaign}")
if(z_crowd_base_campaign STREQUAL z_crowd_campaign)
  message(FATAL_ERROR "benchmark_crowd.zs: the mission name its baseline's copy replaces is gone")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/benchmark_crowd_base.zs "${z_crowd_base_campaign}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/benchmark_crowd.zs)
set(z_crowd_base_out ${Z_DEMO_DIR}/Scripts/Campaigns/Benchmark/ManyUnitsBase.zco)
add_custom_command(OUTPUT ${z_crowd_base_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Scripts/Campaigns/Benchmark
  COMMAND $<TARGET_FILE:zsc> ${CMAKE_CURRENT_BINARY_DIR}/benchmark_crowd_base.zs -o ${z_crowd_base_out} --value 13
  DEPENDS zsc ${CMAKE_CURRENT_BINARY_DIR}/benchmark_crowd_base.zs
  COMMENT "Compiling the crowd benchmark's baseline campaign ManyUnitsBase.zco"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_crowd_base_out})
# The mission choice's campaign, started the same way as the benchmark's.
set(z_choice_out ${Z_DEMO_DIR}/Scripts/Campaigns/Benchmark/Choice.zco)
add_custom_command(OUTPUT ${z_choice_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Scripts/Campaigns/Benchmark
  COMMAND $<TARGET_FILE:zsc> ${CMAKE_CURRENT_LIST_DIR}/campaign_choice.zs -o ${z_choice_out} --value 13
  DEPENDS zsc ${CMAKE_CURRENT_LIST_DIR}/campaign_choice.zs
  COMMENT "Compiling the demo mission-choice campaign Choice.zco"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_choice_out})
# The benchmark's copy decides the game at END_TICK (DemoSkirmishTimed.zco)
# and sets up its game; the skirmish's copy, written here with END_TICK 0 and
# BENCHMARK 0, is decided only by elimination.
set(z_mission_timed_out ${Z_DEMO_DIR}/Scripts/Missions/DemoSkirmishTimed.zco)
add_custom_command(OUTPUT ${z_mission_timed_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Scripts/Missions
  COMMAND $<TARGET_FILE:zsc> ${CMAKE_CURRENT_LIST_DIR}/demo_mission.zs -o ${z_mission_timed_out}
  DEPENDS zsc ${CMAKE_CURRENT_LIST_DIR}/demo_mission.zs
  COMMENT "Compiling the demo mission script DemoSkirmishTimed.zco"
  VERBATIM)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/demo_mission.zs)
file(READ ${CMAKE_CURRENT_LIST_DIR}/demo_mission.zs z_mission_source)
set(z_mission_timed_source "${z_mission_source}")
# The crowd benchmark's copy: the benchmark's set-up with a crowd for each of
# the nine slots' computer players, decided only by elimination.
set(z_crowd_source "${z_mission_source}")
function(z_crowd_replace z_from z_to)
  string(FIND "${z_crowd_source}" "${z_from}" z_found)
  if(z_found EQUAL -1)
    message(FATAL_ERROR "demo_mission.zs: the line the crowd's copy replaces is gone: ${z_from}")
  endif()
  string(REPLACE "${z_from}" "${z_to}" z_crowd_source "${z_crowd_source}")
  set(z_crowd_source "${z_crowd_source}" PARENT_SCOPE)
endfunction()
z_crowd_replace("const END_TICK = 240;  // eight game seconds" "const END_TICK = 0;")
z_crowd_replace("const PLAYERS = 8;  // the skirmish slots" "const PLAYERS = 9;")
z_crowd_replace("const CROWD = 0;" "const CROWD = 1250;")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/demo_mission_crowd.zs "${z_crowd_source}")
string(REPLACE "const CROWD = 1250;" "const CROWD = 0;" z_crowd_base_source "${z_crowd_source}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/demo_mission_crowd_base.zs "${z_crowd_base_source}")
set(z_mission_crowd_base_out ${Z_DEMO_DIR}/Scripts/Missions/DemoSkirmishCrowdBase.zco)
add_custom_command(
  OUTPUT ${z_mission_crowd_base_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Scripts/Missions
  COMMAND $<TARGET_FILE:zsc> ${CMAKE_CURRENT_BINARY_DIR}/demo_mission_crowd_base.zs -o ${z_mission_crowd_base_out}
  DEPENDS zsc ${CMAKE_CURRENT_BINARY_DIR}/demo_mission_crowd_base.zs
  COMMENT "Compiling the demo mission script DemoSkirmishCrowdBase.zco"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_mission_crowd_base_out})
set(z_mission_crowd_out ${Z_DEMO_DIR}/Scripts/Missions/DemoSkirmishCrowd.zco)
add_custom_command(
  OUTPUT ${z_mission_crowd_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Scripts/Missions
  COMMAND $<TARGET_FILE:zsc> ${CMAKE_CURRENT_BINARY_DIR}/demo_mission_crowd.zs -o ${z_mission_crowd_out}
  DEPENDS zsc ${CMAKE_CURRENT_BINARY_DIR}/demo_mission_crowd.zs
  COMMENT "Compiling the demo mission script DemoSkirmishCrowd.zco"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_mission_crowd_out})
string(REPLACE "const END_TICK = 240;  // eight game seconds" "const END_TICK = 0;" z_mission_source "${z_mission_source}")
if(z_mission_source STREQUAL z_mission_timed_source)
  message(FATAL_ERROR "demo_mission.zs: the END_TICK line the skirmish's copy replaces is gone")
endif()
set(z_mission_untimed "${z_mission_source}")
string(REPLACE "const BENCHMARK = 1;" "const BENCHMARK = 0;" z_mission_source "${z_mission_source}")
if(z_mission_source STREQUAL z_mission_untimed)
  message(FATAL_ERROR "demo_mission.zs: the BENCHMARK line the skirmish's copy replaces is gone")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/demo_mission_skirmish.zs "${z_mission_source}")
set(z_mission_out ${Z_DEMO_DIR}/Scripts/Missions/DemoSkirmish.zco)
add_custom_command(OUTPUT ${z_mission_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Scripts/Missions
  COMMAND $<TARGET_FILE:zsc> ${CMAKE_CURRENT_BINARY_DIR}/demo_mission_skirmish.zs -o ${z_mission_out}
  DEPENDS zsc ${CMAKE_CURRENT_BINARY_DIR}/demo_mission_skirmish.zs
  COMMENT "Compiling the demo mission script DemoSkirmish.zco"
  VERBATIM)
# The campaign's copy: the skirmish's, opening with the flight over the first
# base and giving the players their start stock.
string(REPLACE "const INTRO = 0;  // the opening flight" "const INTRO = 1;" z_mission_campaign_source "${z_mission_source}")
if(z_mission_campaign_source STREQUAL z_mission_source)
  message(FATAL_ERROR "demo_mission.zs: the INTRO line the campaign's copy replaces is gone")
endif()
# A campaign has no game type to stock its players: the mission does.
set(z_mission_unstocked "${z_mission_campaign_source}")
string(REPLACE "const START_STOCK = 0;" "const START_STOCK = 1000;" z_mission_campaign_source "${z_mission_campaign_source}")
if(z_mission_campaign_source STREQUAL z_mission_unstocked)
  message(FATAL_ERROR "demo_mission.zs: the START_STOCK line the campaign's copy replaces is gone")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/demo_mission_campaign.zs "${z_mission_campaign_source}")
set(z_mission_campaign_out ${Z_DEMO_DIR}/Scripts/Missions/DemoCampaign.zco)
add_custom_command(OUTPUT ${z_mission_campaign_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Scripts/Missions
  COMMAND $<TARGET_FILE:zsc> ${CMAKE_CURRENT_BINARY_DIR}/demo_mission_campaign.zs -o ${z_mission_campaign_out}
  DEPENDS zsc ${CMAKE_CURRENT_BINARY_DIR}/demo_mission_campaign.zs
  COMMENT "Compiling the demo mission script DemoCampaign.zco"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_campaign_out} ${z_mission_timed_out} ${z_mission_out}
  ${z_mission_campaign_out})

# The skirmish screen's game type (file value 12) and computer player (file
# value 11); the game type's GUID goes into Scripts\gamescripts.txt, the list
# of the game types that come with the game.
set(z_gametype_out ${Z_DEMO_DIR}/Scripts/Gametypes/Skirmish/Demo.zco)
set(z_gamescripts_out ${Z_DEMO_DIR}/Scripts/gamescripts.txt)
add_custom_command(OUTPUT ${z_gametype_out} ${z_gamescripts_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Scripts/Gametypes/Skirmish
  COMMAND $<TARGET_FILE:zsc> ${CMAKE_CURRENT_LIST_DIR}/gametype_demo.zs -o ${z_gametype_out} --value 12
    --name translateGameTypeDemo --guid-out ${z_gamescripts_out}
  DEPENDS zsc ${CMAKE_CURRENT_LIST_DIR}/gametype_demo.zs
  COMMENT "Compiling the demo game type Demo.zco"
  VERBATIM)
# The same rules as the network set-up's game type (another file name: its
# own GUID).
set(z_net_gametype_out ${Z_DEMO_DIR}/Scripts/Gametypes/Network/NetDemo.zco)
add_custom_command(OUTPUT ${z_net_gametype_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Scripts/Gametypes/Network
  COMMAND $<TARGET_FILE:zsc> ${CMAKE_CURRENT_LIST_DIR}/gametype_demo.zs -o ${z_net_gametype_out} --value 12
    --name translateGameTypeDemo
  DEPENDS zsc ${CMAKE_CURRENT_LIST_DIR}/gametype_demo.zs
  COMMENT "Compiling the demo network game type NetDemo.zco"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_net_gametype_out})
set(z_computer_out ${Z_DEMO_DIR}/Scripts/AIPlayers/Demo.zco)
add_custom_command(OUTPUT ${z_computer_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Scripts/AIPlayers
  COMMAND $<TARGET_FILE:zsc> ${CMAKE_CURRENT_LIST_DIR}/computer_demo.zs -o ${z_computer_out} --value 11
    --name translateComputerPlayerDemo
  DEPENDS zsc ${CMAKE_CURRENT_LIST_DIR}/computer_demo.zs
  COMMENT "Compiling the demo computer player Demo.zco"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_gametype_out} ${z_gamescripts_out} ${z_computer_out})

# The campaign choice's demo campaigns (file value 13), one per race folder;
# the header name is the campaign's title key.
foreach(z_campaign_pair "North;campaign_demo;translateCampaignDemo;Demo" "South;campaign_demo_sequel;translateCampaignDemoSequel;Sequel")
  list(GET z_campaign_pair 0 z_campaign_race)
  list(GET z_campaign_pair 1 z_campaign_source)
  list(GET z_campaign_pair 2 z_campaign_name)
  list(GET z_campaign_pair 3 z_campaign_file)
  set(z_race_campaign_out ${Z_DEMO_DIR}/Scripts/Campaigns/${z_campaign_race}/${z_campaign_file}.zco)
  add_custom_command(OUTPUT ${z_race_campaign_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Scripts/Campaigns/${z_campaign_race}
    COMMAND $<TARGET_FILE:zsc> ${CMAKE_CURRENT_LIST_DIR}/${z_campaign_source}.zs -o ${z_race_campaign_out} --value 13
      --name ${z_campaign_name}
    DEPENDS zsc ${CMAKE_CURRENT_LIST_DIR}/${z_campaign_source}.zs
    COMMENT "Compiling the demo campaign ${z_campaign_race}/${z_campaign_file}.zco"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_race_campaign_out})
endforeach()

# The texts of the demo mission (goals and its briefing line).
set(z_mission_lan ${Z_DEMO_DIR}/Language/Mission.lan)
add_custom_command(OUTPUT ${z_mission_lan}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z_DEMO_DIR}/Language
  COMMAND $<TARGET_FILE:lan> ${CMAKE_CURRENT_LIST_DIR}/mission.lang ${z_mission_lan}
  DEPENDS lan ${CMAKE_CURRENT_LIST_DIR}/mission.lang
  COMMENT "Writing the demo mission's texts Mission.lan"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY Z_DEMO_OUTPUTS ${z_mission_lan})
