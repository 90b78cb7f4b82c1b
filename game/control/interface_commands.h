// Interface commands: the shortcut ids 453..549 of the keyboard table (every
// other shortcut id is a unit order type). 493..495 and 544 also travel as
// orders in a network game, and 543 only as an order.
#pragma once

#include <cstdint>

enum EInterfaceCommand : int32_t {
  eShortcutCameraLeft = 453,
  eShortcutCameraRight = 454,
  eShortcutCameraUp = 455,
  eShortcutCameraDown = 456,
  eShortcutCameraZoomIn = 457,
  eShortcutCameraZoomOut = 458,
  eShortcutCameraAngleUp = 459,
  eShortcutCameraAngleDown = 460,
  eShortcutCameraRotateLeft = 461,
  eShortcutCameraRotateRight = 462,
  eShortcutCameraShowNorth = 463,
  eShortcutCameraScrollToObject = 464,
  eShortcutShowLastTalkEvent = 465,
  eShortcutCameraSetFPPMode = 466,
  eShortcutCameraSetPIPMode = 467,
  eShortcutCameraSetPIPFPPMode = 468,
  eShortcutCameraSetPIPObject = 469,
  eShortcutSetFollowCameraOnUnit = 470,
  eShortcutCameraGoToNextUnit = 471,
  eShortcutMenu = 472,
  eShortcutGoals = 473,
  eShortcutMoneyConfig = 474,
  eShortcutSave = 475,
  eShortcutLoad = 476,
  eShortcutConstructor = 477,
  eShortcutResearchTree = 478,
  eShortcutBuildingUpgrades = 479,  // no key row; tests the permission only
  eShortcutBuildingsPanel = 480,
  eShortcutAllianceConfig = 481,
  eShortcutStartDefineBuildPackage = 482,
  eShortcutShowMap = 483,
  eShortcutShowCommands = 484,
  eShortcutShowChatInput = 485,
  eShortcutShowChatDialog = 486,
  eShortcutRecord = 487,
  eShortcutQuickRecord = 488,
  eShortcutRepeatRecord = 489,
  eShortcutExecuteRecord = 490,
  eShortcutQuickSave = 491,
  eShortcutPause = 492,
  eShortcutSpeedUp = 493,
  eShortcutSpeedDown = 494,
  eShortcutSpeedDefault = 495,
  eShortcutStepGameAhead = 496,
  eShortcutNextAngle = 497,
  eShortcutCreateGroup1 = 498,         // .. 507
  eShortcutSelectGroup1 = 508,         // .. 517
  eShortcutAddSelToGroup1 = 518,       // .. 527
  eShortcutRemoveSelFromGroup1 = 528,  // .. 537
  eShortcutSelectAllVisibleUnits = 538,
  eShortcutSelectAllVisibleMilitaryUnits = 539,
  eShortcutSelectAllVisibleAirUnits = 540,
  eShortcutSelectAllVisibleInfantryUnits = 541,
  eShortcutSelectNextTheSameVisibleUnit = 542,
  eShortcutVoiceMute = 543,  // no key action; as an order it mutes a player's voice
  eShortcutSendMapSignToAllies = 544,
  eShortcutTransformUnitShortcut1 = 545,
  eShortcutTransformUnitShortcut2 = 546,
  eShortcutTransformUnitShortcut3 = 547,
  eShortcutTransformUnitShortcut4 = 548,  // no key row
  eShortcutSwitchBuildShortcuts = 549,
  eInterfaceCommandLast = 550,  // the ids a key sends to the shortcut dispatcher end here
};
