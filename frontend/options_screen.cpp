/*
 * Runs the options screen and its in-game window. Opening builds five tab pages, copies the
 * current record into m_options and fills the controls from it. Key bindings are edited directly
 * in m_options, while other controls are collected by Read when the user applies or resets. Gamma
 * and two volumes are previewed live, so cancelling must restore them from the current record.
 * Yes/no questions are answered later: the message box sets a member, and WMSG_TIMER picks it up.
 * Apply may ask first, then closes the window, stores the record and requests a display-mode
 * change if one is needed.
 */
#include "frontend/options_screen.h"
#include "frontend/chat_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/error.h"
#include "engine/Misc/language.h"
#include "engine/Misc/registry.h"
#include "engine/Misc/file_manager.h"
#include "frontend/options_keyboard.h"
#include "frontend/player_profile.h"
#include "game/session/game.h"
#include "Core/Sound/dxsound.h"
#include "Core/Sound/sound_settings.h"
#include "platform/input/vkey.h"
#include "ui/message_box.h"
#include "ui/window_manager.h"
#include "platform/window/window.h"
#include "ui/combo_box.h"
#include "ui/edit.h"
#include "ui/list_box.h"
#include "ui/scroll_bar.h"
#include "ui/tab_control.h"

namespace options_screen_cpp {

// These numbers also index m_pages, the page templates, the titles and the group table in Reset,
// so the order must agree in all of them.
enum : int32_t { kTabGraphics = 0, kTabInterface = 1, kTabKeyboard = 2, kTabSound = 3, kTabNetwork = 4 };

bool HasDevice() { return D3DInterface::DeviceIfAny() != nullptr; }

const int32_t kPageTemplates[5] = {OPTIONS_PAGE_GRAPHICS, OPTIONS_PAGE_INTERFACE, OPTIONS_PAGE_KEYBOARD,
                                   OPTIONS_PAGE_SOUND, OPTIONS_PAGE_NETWORK};
const char* const kTabTitles[5] = {"translateOptionsTabGraphics", "translateOptionsTabInterface",
                                   "translateOptionsTabKeyboard", "translateOptionsTabSound",
                                   "translateOptionsTabNetwork"};

// Graphics page controls.
enum : int32_t {
  // Some numbers occur on other pages too: 1276 is the red slider here and the channel switch on
  // the sound page, 1092 the terrain combo here and the port field on the network page. Look
  // controls up through PageControl with the page's tab number.
  kResolution = 1011, kWindowed = 1009, kGammaR = 1276, kGammaG = 1173, kGammaB = 1174, kGammaLink = 1277,
  kGammaGroup = 1432, kDetails = 1079, kMultisample = 1013, kTextures = 1083, kTerrain = 1092, kShadowQuality = 1082,
  kShadowDistance = 1084, kLodDistance = 1081, kParticles = 1085, kLowQuality = 1283, kWater = 1278,
  kLightInfluence = 1280, kLowShader = 1284, kTrails = 1281, kShadows = 1279, kObjectShadows = 1282,
  // The labels of the combos.
  kMultisampleLabel = 1086, kTexturesLabel = 1087, kTerrainLabel = 1093, kShadowQualityLabel = 1088,
  kShadowDistanceLabel = 1089, kLodDistanceLabel = 1090, kParticlesLabel = 1091,
};

// Combos of the graphics page with the record's field.
const struct {
  int32_t id;
  int32_t label;
  uint32_t offset;
  // Picks the close/medium/far texts in place of low/medium/high; the stored index is 0..2 in both
  // cases.
  bool distance;
} kQualityCombos[] = {
    {kTextures, kTexturesLabel, OPT_TEXTURE_DETAIL, false},
    {kTerrain, kTerrainLabel, OPT_TERRAIN_DETAIL, false},
    {kShadowQuality, kShadowQualityLabel, OPT_SHADOW_BUFFER, false},
    {kShadowDistance, kShadowDistanceLabel, OPT_SHADOW_RANGE, true},
    {kLodDistance, kLodDistanceLabel, OPT_MODEL_DETAIL, true},
    {kParticles, kParticlesLabel, OPT_PARTICLE_DETAIL, false},
};

// Boxes whose state is copied to and from the record unchanged, so Fill, Read and the preset
// preview can share one loop over this table.
const struct {
  int32_t id;
  uint32_t offset;
} kGraphicsChecks[] = {
    {kLowQuality, OPT_LOW_QUALITY}, {kWater, OPT_WATER_REFLECTIONS}, {kLightInfluence, OPT_RENDERER_SWITCH},
    {kLowShader, OPT_LOW_SHADER},   {kTrails, OPT_TRACK_MARKS},      {kShadows, OPT_SHADOWS},
    {kObjectShadows, OPT_OBJECT_SHADOWS},
};

// Interface page.
enum : int32_t {
  kMouseScroll = 9226, kKbdScroll = 9227, kSensitivity = 9228, kSensitivityLabel = 1049, kHardwareCursor = 9232,
  // kRmbRotate and kToolTips are missing from the table of boxes below because the record stores
  // their opposite; Fill and Read invert them by hand.
  kAutoSave = 1396, kAutoSaveMin = 9230, kConsoleSpeed = 9231, kRmbRotate = 9255, kToolTips = 9256,
  kReverseMouse = 9229, kRightClickMode = 9252, kEnableMouseScroll = 9246, kAutoZoom = 9247, kLockedCamera = 9245,
  kAutoSoldBuilding = 9248, kShowResearched = 9249, kRaceSymbols = 9251, kReplaySkirmish = 9253, kReplayNetwork = 9254,
  kTalkOnConsole = 9250,
};

const struct {
  int32_t id;
  uint32_t offset;
} kInterfaceChecks[] = {
    {kHardwareCursor, OPT_HARDWARE_CURSOR},     {kReverseMouse, OPT_REVERSE_MOUSE},
    {kRightClickMode, OPT_RIGHT_CLICK_MODE},    {kEnableMouseScroll, OPT_ENABLE_MOUSE_SCROLL},
    {kAutoZoom, OPT_AUTO_ZOOM},                 {kLockedCamera, OPT_LOCKED_CAMERA},
    {kAutoSoldBuilding, OPT_AUTO_SOLD_BUILDING}, {kShowResearched, OPT_SHOW_RESEARCHED},
    {kRaceSymbols, OPT_RACE_SYMBOLS},           {kReplaySkirmish, OPT_REPLAY_SKIRMISH},
    {kReplayNetwork, OPT_REPLAY_NETWORK},       {kAutoSave, OPT_AUTO_SAVE},
    {kTalkOnConsole, OPT_TALK_ON_CONSOLE},
};

// Sound page: sliders 0..255 and two switches.
enum : int32_t {
  // The six sliders go through kVolumes; the two switches at the end are handled separately.
  kGenericVolume = 1435, kMusicVolume = 1268, kFxVolume = 1269, kUnitsVolume = 1270, kMessagesVolume = 1271,
  kEnvironmentVolume = 1277, kPlayMusic = 1273, kSwapChannels = 1276,
};
const struct {
  int32_t id;
  uint32_t offset;
} kVolumes[] = {{kGenericVolume, OPT_GENERIC_VOLUME}, {kMusicVolume, OPT_MUSIC_VOLUME},
                {kFxVolume, OPT_FX_VOLUME},           {kUnitsVolume, OPT_UNITS_VOLUME},
                {kMessagesVolume, OPT_MESSAGES_VOLUME}, {kEnvironmentVolume, OPT_ENVIRONMENT_VOLUME}};

// Network page.
enum : int32_t {
  kUseVoice = 1436, kLogChat = 1439, kCustomPort = 1437, kPort = 1092, kUseNat = 1438, kNatAddress = 1093,
  kCodecs = 1008, kVoiceTest = 1010, kClearLogs = 1011, kCheckUpdates = 1012,
};
// Used when no port is stored and when the typed text is not a valid port.
constexpr int32_t kDefaultPort = 17771;

// Keyboard page: the shortcut names and, row by row beside them, the keys.
enum : int32_t { kBindings = 1335, kBindingKeys = 1307 };
// The in-game window (template 15555) answers with the standard OK and Cancel.

OptionsScreenHooks g_screenHooks;

// The live general and music volumes (previews and their restoring).
void SetLiveVolumes(int32_t generic, int32_t music) {
  // Changes the sound layer's variables but no options record, so the current record still has the
  // values to go back to.
  GenericVolume = generic;
  MusicVolume = music;
  SetMusicVolume(music);
}

bool NetworkGameRuns() { return CGame::m_bGameRunning && CGame::m_nGameState == GAME_STATE_NETWORK_GAME; }

// Gives null for a missing control as well as for one of another type, so callers need just one
// test.
CListBoxControl* List(CInterfaceControl* c) { return dynamic_cast<CListBoxControl*>(c); }

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
float ClampF(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// Drops the fraction before limiting to 0..100, so 27.9 becomes position 27.
int32_t Position(double p) { return Clamp(int32_t(std::trunc(p)), 0, 100); }

void SetCheck(CInterfaceControl* c, int32_t on) {
  if (c) c->SetCheck(on ? 1 : 0);
}
// `otherwise` stands in for a missing control. Read passes the record's own value here, so a page
// that could not be created leaves its fields as they were.
int32_t Checked(CInterfaceControl* c, int32_t otherwise) { return c ? c->IsChecked() : otherwise; }

// The range is set before the position, so the position is taken against the new limits.
void SetSlider(CInterfaceControl* c, int32_t lo, int32_t hi, int32_t pos) {
  if (auto* s = dynamic_cast<CSliderControl*>(c)) {
    s->SetRange(lo, hi, 1);
    s->SetPos(pos);
  }
}
int32_t SliderPos(CInterfaceControl* c, int32_t otherwise) {
  auto* s = dynamic_cast<CSliderControl*>(c);
  return s ? s->GetPos() : otherwise;
}

// Replaces the rows of the combo. A `selected` outside the rows, such as -1 for an empty list,
// makes no selection.
void FillCombo(CInterfaceControl* c, const std::vector<CWString>& rows, int32_t selected) {
  auto* combo = dynamic_cast<CComboBoxControl*>(c);
  if (!combo || !combo->GetList()) return;
  ResetComboBox(combo);
  combo->GetList()->AddStrings(rows);
  if (selected >= 0 && selected < int32_t(rows.size())) combo->SetCurSel(selected);
}
// Gives -1 both when nothing is selected and when the control is missing; callers treat the two
// alike.
int32_t ComboSel(CInterfaceControl* c) {
  auto* combo = dynamic_cast<CComboBoxControl*>(c);
  return combo && combo->GetList() ? combo->GetList()->GetSelectedIndex() : -1;
}

std::vector<CWString> Texts(std::initializer_list<const char*> keys) {
  std::vector<CWString> rows;
  for (const char* k : keys) rows.push_back(FrontEndText(k));
  return rows;
}

void EnableCtl(CInterfaceControl* c, bool on) {
  if (c) c->Enable(on ? 1 : 0);
}
void ShowCtl(CInterfaceControl* c, bool on) {
  if (c) c->Show(on ? 1 : 0);
}

// Falls back to English when the language data lacks the format text.
CWString AutosaveText(int32_t minutes) {
  if (!HasTranslation("translateOptionsAutosaveFormat")) return FormatWide(u"Autosave every %d min", minutes);
  return FormatTranslated("translateOptionsAutosaveFormat", minutes);
}

}  // namespace options_screen_cpp

using namespace options_screen_cpp;

int32_t ScrollToSlider(float v) { return Position((double(v) - 0.3) * 27.027027); }
float SliderToScroll(int32_t p) { return ClampF(float(p * 0.037 + 0.3), 0.3f, 4.0f); }
// Maps 0.4..4.0 onto 0..100 in steps of 0.036: 1.1 gives 19.4, so position 19, which converts back
// to 1.084.
int32_t SensitivityToSlider(float v) { return Position((double(v) - 0.4) * 27.777779); }
float SliderToSensitivity(int32_t p) { return ClampF(float(p * 0.036 + 0.4), 0.4f, 4.0f); }
// Maps 0.1..4.0 onto 0..100 in steps of 0.039: a gamma of 1.0 gives 23.08, so position 23, which
// converts back to 0.997.
int32_t GammaToSlider(float v) { return Position((double(v) - 0.1) * 25.641026); }
float SliderToGamma(int32_t p) { return ClampF(float(p * 0.039 + 0.1), 0.1f, 4.0f); }

// Reads the number at the start of the text and ignores what follows it: "8080x" gives 8080, while
// "70000" and "abc" give 17771.
int32_t ParseGamePort(const CWString& text) {
  int port = 0;
  if (std::sscanf(text.ToNarrow().c_str(), "%d", &port) != 1 || port < 1 || port > 65535) return kDefaultPort;
  return port;
}

void SetOptionsScreenHooks(const OptionsScreenHooks& hooks) { g_screenHooks = hooks; }
const OptionsScreenHooks& GetOptionsScreenHooks() { return g_screenHooks; }

int32_t DeleteNetworkChatLogs() { return ChatLogDeleteFiles(); }

CInterfaceWindow* CreateOptionsScreen() { return new COptionsScreen; }

COptionsScreen* OpenOptionsDialog() {
  auto* w = new COptionsScreen;
  // Set before the window opens, because the opening message asks InGame() to decide on pausing
  // and on the update button.
  w->SetInGame(1);
  if (!w->LoadTemplate(OPTIONS_INGAME, nullptr, 1, 0, nullptr) || !w->Open(InterfaceDefaultCallback, 0, 1, 0)) {
    w->Release();
    return nullptr;
  }
  // Drops the creation reference on success too, so the caller gets a pointer it doesn't own and
  // must not release.
  w->Release();
  LogWarning("front end: options window opened");
  return w;
}

// The screen's own buttons first, then the shown page: the pages reuse
// numbers, and the screen's own search finds the first page's control.
CInterfaceControl* COptionsScreen::GetControl(int32_t id) {
  CInterfaceControl* own = CScreen::GetControl(id);
  bool onPage = false;
  // A control counts as the screen's own when no page returns the same pointer for this number.
  for (size_t i = 0; own && !onPage && i < m_pages.size(); ++i) onPage = m_pages[i] && m_pages[i]->GetControl(id) == own;
  if (own && !onPage) return own;
  if (CInterfaceControl* shown = PageControl(CurrentTab(), id)) return shown;
  // Reached when the shown page lacks the number; the result is then a control of another page, or
  // null.
  return own;
}

// Needs both the flag set at creation and a running game, so the answer can change while the
// window is open if the game ends.
bool COptionsScreen::InGame() const { return m_inGame && CGame::m_bGameRunning; }

// Gives null for a bad index and for a page that could not be built, which lets the helpers above
// skip such pages quietly.
CInterfaceDialog* COptionsScreen::Page(int32_t index) const {
  return index >= 0 && size_t(index) < m_pages.size() ? m_pages[size_t(index)] : nullptr;
}

CInterfaceControl* COptionsScreen::PageControl(int32_t page, int32_t id) const {
  CInterfaceDialog* p = Page(page);
  return p ? p->GetControl(id) : nullptr;
}

int32_t COptionsScreen::CurrentTab() const {
  // Calls the base class search directly, because this class's GetControl asks CurrentTab and the
  // two would otherwise call each other without end.
  auto* tabs = dynamic_cast<CTabControl*>(const_cast<COptionsScreen*>(this)->CScreen::GetControl(OPTIONS_TABS));
  return tabs ? tabs->GetCurSel() : 0;
}

// Rebuilds m_modes and the combo together; row i of the combo is m_modes[i], which Apply relies
// on. It runs when the page is filled and again when the windowed box changes.
void COptionsScreen::FillResolutionList() {
  CInterfaceControl* combo = PageControl(kTabGraphics, kResolution);
  // The user's choice is read before m_modes is cleared and is looked up again in the new list.
  // Without a choice the size in use is taken.
  const int32_t chosen = ComboSel(combo);
  DisplayModeSize remembered{D3DInterface::GetScreenWidth(), D3DInterface::GetScreenHeight()};
  if (chosen >= 0 && size_t(chosen) < m_modes.size()) remembered = m_modes[size_t(chosen)];
  const int32_t windowed = Checked(PageControl(kTabGraphics, kWindowed), 1);
  int desktopW = 0, desktopH = 0;
  // With the desktop size unknown, a huge limit keeps the desktop from ruling out a mode.
  if (!Window_DesktopSize(&desktopW, &desktopH)) desktopW = desktopH = 1 << 30;
  if (GetDisplayModes().empty()) EnumerateDisplayModes();
  const int32_t n = BuildOfferedModes(!windowed, desktopW, desktopH);
  m_modes.clear();
  for (int32_t i = 0; i < n; ++i) {
    DisplayModeSize m{};
    GetOfferedModeSize(i, &m.width, &m.height);
    m_modes.push_back(m);
  }
  // The size in use stays offered (a window of any size, or nothing smaller
  // than the desktop), in its place by size: OK alone changes no mode.
  const bool listed = std::any_of(m_modes.begin(), m_modes.end(), [&](const DisplayModeSize& m) {
    return m.width == remembered.width && m.height == remembered.height;
  });
  // In full screen a missing size is added only if the list is empty; otherwise the last mode is
  // selected. In a window, 1280 x 720 is inserted before 1920 x 1080 in a list of 800 x 600, 1024
  // x 768 and 1920 x 1080.
  if (!listed && (windowed || m_modes.empty()) && remembered.width > 0 && remembered.height > 0) {
    auto at = std::find_if(m_modes.begin(), m_modes.end(), [&](const DisplayModeSize& m) {
      return m.width > remembered.width || (m.width == remembered.width && m.height > remembered.height);
    });
    m_modes.insert(windowed ? at : m_modes.end(), remembered);
  }
  std::vector<CWString> rows;
  // Falls back to the last row when the remembered size isn't in the list; for an empty list this
  // is -1, which selects nothing.
  int32_t selected = int32_t(m_modes.size()) - 1;
  for (int32_t i = 0; i < int32_t(m_modes.size()); ++i) {
    const DisplayModeSize m = m_modes[size_t(i)];
    rows.push_back(HasTranslation("translateOptionsResolutionFormat")
                       ? FormatTranslated("translateOptionsResolutionFormat", m.width, m.height)
                       : FormatWide(u"%d x %d", m.width, m.height));
    if (m.width == remembered.width && m.height == remembered.height) selected = i;
  }
  FillCombo(combo, rows, selected);
}

void COptionsScreen::FillMultisampleList(int32_t type) {
  // Remembers the wanted type, not the one found, so switching between window and full screen can
  // return to it when the new list has it.
  m_lastMultisample = type;
  const int32_t windowed = Checked(PageControl(kTabGraphics, kWindowed), 1);
  m_multisampleTypes = GetMultisampleTypes(!windowed);
  // Guarantees a row for type 0, so the combo has something to select even if the device reports
  // no types.
  if (m_multisampleTypes.empty()) m_multisampleTypes.push_back(0);
  std::vector<CWString> rows;
  int32_t selected = 0;
  for (size_t i = 0; i < m_multisampleTypes.size(); ++i) {
    const int32_t t = m_multisampleTypes[i];
    // Ends on the last offered type not above the wanted one: with 0, 2 and 4 offered, a wanted 3
    // selects 2.
    if (t <= type) selected = int32_t(i);
    const CString key = t == 0 ? CString("translateOptionsAANone")
                        : t == 1 ? CString("translateOptionsAANonMaskable")
                                 : FormatString("translateOptionsAA%d", t);
    rows.push_back(HasTranslation(key.c_str()) ? FrontEndText(key.c_str()) : FormatWide(u"%d", t));
  }
  FillCombo(PageControl(kTabGraphics, kMultisample), rows, selected);
}

// Opens the detail controls for the custom level and locks them otherwise. It reads the shadow and
// low-quality boxes, so those must be set before the call.
void COptionsScreen::EnableDetailControls(int32_t custom) {
  const bool shadows = Checked(PageControl(kTabGraphics, kShadows), 0);
  const bool lowQuality = Checked(PageControl(kTabGraphics, kLowQuality), 0);
  for (int32_t id : std::initializer_list<int32_t>{kMultisample, kMultisampleLabel, kTextures, kTexturesLabel, kTerrain,
                                                   kTerrainLabel, kLodDistance, kLodDistanceLabel, kParticles,
                                                   kParticlesLabel, kWater, kLowQuality, kLowShader, kLightInfluence, kTrails})
    EnableCtl(PageControl(kTabGraphics, id), custom);
  for (int32_t id : std::initializer_list<int32_t>{kShadowQuality, kShadowQualityLabel, kShadowDistance, kShadowDistanceLabel}) EnableCtl(PageControl(kTabGraphics, id), custom && shadows);
  // Low quality locks the shadow switch, and shadows per object need the shadow switch on as well.
  EnableCtl(PageControl(kTabGraphics, kShadows), custom && !lowQuality);
  EnableCtl(PageControl(kTabGraphics, kObjectShadows), custom && !lowQuality && shadows);
}

namespace options_screen_cpp {

CWString BindingKeyText(int32_t row, const CKeyBinding& b) {
  const KeyBindingTableHooks& t = GetKeyBindingTable();
  CWString text;
  // An unbound row, a missing hook and a refused key give the same empty text, whatever the hook
  // may have left in it.
  if (b.key == 0 || !t.keyText || !t.keyText(row, b.key, b.modifier, &text)) text = CWString();
  return text;
}

}  // namespace options_screen_cpp

// Builds both lists from the same array, so row i of the names, row i of the keys and binding i
// belong together. The other keyboard functions depend on this.
void COptionsScreen::FillKeyboardList() {
  CListBoxControl* names = List(PageControl(kTabKeyboard, kBindings));
  CListBoxControl* keys = List(PageControl(kTabKeyboard, kBindingKeys));
  const KeyBindingTableHooks& t = GetKeyBindingTable();
  std::vector<CWString> nameRows, keyRows;
  for (size_t i = 0; i < m_options.keyBindings.size(); ++i) {
    const int32_t row = int32_t(i);
    const char* label = t.name ? t.name(row) : nullptr;
    // The shortcut number is shown when the table has no label for the row.
    nameRows.push_back(label ? FrontEndText(label) : FormatWide(u"%d", m_options.keyBindings[i].shortcutId));
    keyRows.push_back(BindingKeyText(row, m_options.keyBindings[i]));
  }
  // While this is set SyncKeyLists returns at once, so notices sent during the rebuild neither
  // move the other list nor end a key wait.
  m_syncing = 1;
  for (auto [list, rows] : {std::pair{names, &nameRows}, std::pair{keys, &keyRows}}) {
    if (!list) continue;
    list->ResetContent();
    list->AddStrings(*rows);
  }
  m_syncing = 0;
  // Drops a pending wait directly, without EndKeyWait, since the rows have just been built anew.
  m_waitingForKey = 0;
  m_keyIndex = -1;
}

// Row `row` of the key list shows `text` again; selection and top row stay
// with the name list.
void COptionsScreen::FillKeyRow(int32_t row) {
  CListBoxControl* keys = List(PageControl(kTabKeyboard, kBindingKeys));
  CListBoxControl* names = List(PageControl(kTabKeyboard, kBindings));
  if (!keys || row < 0 || row >= keys->GetCount() || size_t(row) >= m_options.keyBindings.size()) return;
  m_syncing = 1;
  // The row is replaced by deleting and inserting it, which can disturb selection and scrolling;
  // both are therefore copied from the name list afterwards.
  keys->DeleteItem(row);
  keys->InsertItem(row, BindingKeyText(row, m_options.keyBindings[size_t(row)]), 0);
  if (names) {
    keys->SetCurSel(names->GetSelectedIndex());
    keys->SetTopIndexDirect(names->GetTopIndex());
  }
  m_syncing = 0;
}

// Brings the other list to the given selection and top row. INT32_MIN means that value is left
// alone, as when a list was scrolled without a new selection.
void COptionsScreen::SyncKeyLists(int32_t fromList, int32_t selection, int32_t top) {
  if (m_syncing) return;
  CListBoxControl* other = List(PageControl(kTabKeyboard, fromList == kBindings ? kBindingKeys : kBindings));
  m_syncing = 1;
  if (other) {
    // Sets a value only when it differs, so lists already in step are not touched.
    if (selection != INT32_MIN && other->GetSelectedIndex() != selection) other->SetCurSel(selection);
    if (top != INT32_MIN && other->GetTopIndex() != top) other->SetTopIndexDirect(top);
  }
  m_syncing = 0;
  // Choosing another row or scrolling gives up a pending key wait; the waiting row gets its key
  // text back.
  EndKeyWait();
}

void COptionsScreen::BeginKeyWait() {
  CListBoxControl* names = List(PageControl(kTabKeyboard, kBindings));
  CListBoxControl* keys = List(PageControl(kTabKeyboard, kBindingKeys));
  const int32_t row = names ? names->GetSelectedIndex() : -1;
  // Nothing happens without a selected row, so m_keyIndex is a valid binding index whenever the
  // wait is on.
  if (row < 0 || size_t(row) >= m_options.keyBindings.size()) return;
  m_waitingForKey = 1;
  m_keyIndex = row;
  if (!keys || row >= keys->GetCount()) return;
  m_syncing = 1;
  keys->DeleteItem(row);
  // The placeholder replaces the key text on screen while the binding itself stays as it is until
  // a key is accepted.
  keys->InsertItem(row, FrontEndText("translateKeyNone"), 0);
  keys->SetCurSel(row);
  keys->SetTopIndexDirect(names->GetTopIndex());
  m_syncing = 0;
}

void COptionsScreen::EndKeyWait() {
  if (!m_waitingForKey) return;
  // The row is kept aside because the state is cleared before the row is drawn again.
  const int32_t row = m_keyIndex;
  m_waitingForKey = 0;
  m_keyIndex = -1;
  // Set for each wait that ends, even when the binding is the same as before. Apply passes it on
  // to the settingsChanged hook.
  m_bindingsChanged = 1;
  FillKeyRow(row);
}

// Works in two states. While no wait is on, Return starts one and other keys jump to the row they
// are bound to. During a wait the key is bound to the waiting row. A result of 1 means the key was
// used up.
int32_t COptionsScreen::OnKeyboardPageKey(int32_t code) {
  const KeyBindingTableHooks& t = GetKeyBindingTable();
  // The bindings store this key number, while `code` is used just to recognise Return and
  // Backspace.
  const int32_t key = GetLastInterfaceKey();
  const int32_t modifier = t.heldModifier ? t.heldModifier() : 0;
  CListBoxControl* names = List(PageControl(kTabKeyboard, kBindings));
  if (!m_waitingForKey) {
    const int32_t selected = names ? names->GetSelectedIndex() : -1;
    if (code == VKEY_RETURN) {
      if (selected < 0) return 0;
      BeginKeyWait();
      return 1;
    }
    // The search begins after the selected row, so repeating a key walks through its rows: with
    // rows 2 and 5 bound to it, the selection goes from 2 to 5 and back to 2.
    const int32_t row = FindBoundRow(m_options.keyBindings, selected, key, modifier);
    if (row >= 0 && names) {
      names->SetCurSel(row);
      names->EnsureVisible(row);
      SyncKeyLists(kBindings, row, names->GetTopIndex());
    }
    // The key counts as used even if no row has it, so HandleMessage doesn't go on to its Escape
    // handling on this tab.
    return 1;
  }
  const int32_t row = m_keyIndex;
  // Backspace clears the binding in place of being bound.
  if (code == VKEY_BACK) {
    m_options.keyBindings[size_t(row)].key = 0;
    m_options.keyBindings[size_t(row)].modifier = 0;
    EndKeyWait();
    return 1;
  }
  std::vector<int32_t> unbound;
  // A key that can't be bound keeps the wait going. A refused key ends it like a bound one, and
  // the row then shows its old key again.
  if (BindKeyToRow(&m_options.keyBindings, row, key, modifier, &unbound) == BIND_KEEP_WAITING) return 1;
  // Rows that lost the key to a global shortcut must be redrawn, since the list holds its own copy
  // of the texts.
  for (int32_t other : unbound) FillKeyRow(other);
  EndKeyWait();
  return 1;
}

int32_t COptionsScreen::OnKeyUp(uint32_t key, uint32_t mods) {
  // During a wait the key goes straight to the message handler, ahead of what the base screen does
  // with keys, so it can be bound.
  if (m_waitingForKey && CurrentTab() == kTabKeyboard) {
    UiRef<CInterfaceWindow> keep(this);
    return HandleMessage(WMSG_KEYUP, 0, intptr_t(key));
  }
  return CScreen::OnKeyUp(key, mods);
}

void COptionsScreen::Fill() {
  const COptions& o = m_options;
  // Graphics.
  SetCheck(PageControl(kTabGraphics, kWindowed), HasDevice() ? !D3DInterface::GetScreenModeFlag() : 1);
  // The windowed box has to be set before this, because this list and the multisample list below
  // both read it.
  FillResolutionList();
  // Index 3 is the custom level; 0 to 2 are the presets.
  const int32_t level = Clamp(o.Int(OPT_DETAILS_LEVEL), 0, 3);
  FillCombo(PageControl(kTabGraphics, kDetails),
            Texts({"translateOptionsLevelLow", "translateOptionsLevelMedium", "translateOptionsLevelHigh",
                   "translateOptionsLevelCustom"}),
            level);
  FillMultisampleList(o.Int(OPT_MULTISAMPLE));
  for (const auto& q : kQualityCombos)
    FillCombo(PageControl(kTabGraphics, q.id),
              q.distance ? Texts({"translateOptionsDistanceClose", "translateOptionsDistanceMedium",
                                  "translateOptionsDistanceFar"})
                         : Texts({"translateOptionsLevelLow", "translateOptionsLevelMedium", "translateOptionsLevelHigh"}),
              Clamp(o.Int(q.offset), 0, 2));
  for (const auto& c : kGraphicsChecks) SetCheck(PageControl(kTabGraphics, c.id), o.Int(c.offset));
  // Comes after the boxes are set, since it reads two of them to decide what is locked.
  EnableDetailControls(level == 3);
  // Without a device that can change gamma the controls are still filled but can't be used.
  const bool gamma = HasDevice() && D3DInterface::CanSetGamma();
  for (int32_t id : std::initializer_list<int32_t>{kGammaGroup, kGammaR, kGammaG, kGammaB, kGammaLink}) EnableCtl(PageControl(kTabGraphics, id), gamma);
  SetSlider(PageControl(kTabGraphics, kGammaR), 0, 100, GammaToSlider(o.Float(OPT_GAMMA_R)));
  SetSlider(PageControl(kTabGraphics, kGammaG), 0, 100, GammaToSlider(o.Float(OPT_GAMMA_G)));
  SetSlider(PageControl(kTabGraphics, kGammaB), 0, 100, GammaToSlider(o.Float(OPT_GAMMA_B)));
  SetCheck(PageControl(kTabGraphics, kGammaLink), o.Int(OPT_GAMMA_LINK));
  // Interface.
  SetSlider(PageControl(kTabInterface, kMouseScroll), 0, 100, ScrollToSlider(o.Float(OPT_MOUSE_SCROLL)));
  SetSlider(PageControl(kTabInterface, kKbdScroll), 0, 100, ScrollToSlider(o.Float(OPT_KBD_SCROLL)));
  SetSlider(PageControl(kTabInterface, kSensitivity), 0, 100, SensitivityToSlider(o.Float(OPT_MOUSE_SENSITIVITY)));
  for (const auto& c : kInterfaceChecks) SetCheck(PageControl(kTabInterface, c.id), o.Int(c.offset));
  // The record stores "disabled" and the box shows "enabled", hence the inversion here and in
  // Read.
  SetCheck(PageControl(kTabInterface, kRmbRotate), !o.Int(OPT_NO_RMB_ROTATE));
  SetCheck(PageControl(kTabInterface, kToolTips), !o.Int(OPT_NO_TOOLTIPS));
  // A stored 0 is shown as 1 and a stored 60 as 30, so the slider stays in its range.
  SetSlider(PageControl(kTabInterface, kAutoSaveMin), 1, 30, Clamp(o.Int(OPT_AUTO_SAVE_MIN), 1, 30));
  SetSlider(PageControl(kTabInterface, kConsoleSpeed), 5, 200, Clamp(o.Int(OPT_CONSOLE_SCROLL), 5, 200));
  if (CInterfaceControl* c = PageControl(kTabInterface, kAutoSave)) c->SetText(AutosaveText(o.Int(OPT_AUTO_SAVE_MIN)));
  // Mouse sensitivity is shown only while the hardware cursor is off; OnPageCommand keeps this up
  // to date when the box changes.
  ShowCtl(PageControl(kTabInterface, kSensitivity), !o.Int(OPT_HARDWARE_CURSOR));
  ShowCtl(PageControl(kTabInterface, kSensitivityLabel), !o.Int(OPT_HARDWARE_CURSOR));
  // Keyboard.
  FillKeyboardList();
  // Sound.
  for (const auto& v : kVolumes) SetSlider(PageControl(kTabSound, v.id), 0, 255, Clamp(o.Int(v.offset), 0, 255));
  SetCheck(PageControl(kTabSound, kPlayMusic), o.Int(OPT_PLAY_MUSIC));
  SetCheck(PageControl(kTabSound, kSwapChannels), o.Int(OPT_SWAP_CHANNELS));
  // Network.
  SetCheck(PageControl(kTabNetwork, kUseVoice), o.Int(OPT_USE_NET_VOICE));
  SetCheck(PageControl(kTabNetwork, kLogChat), o.Int(OPT_LOG_NET_CHAT));
  // The port and the NAT resolver are kept in the settings store, not in the options record, so
  // they are read here and written in Apply.
  CRegistryKeyPair net("Network");
  const bool defaultPort = net.ReadDword("ZendarNet_UseDPDefaultGamePort", 1) != 0;
  const uint32_t port = net.ReadDword("ZendarNet_GamePort", kDefaultPort);
  const bool nat = net.ReadDword("ZendarNet_UseNATResolver", 0) != 0;
  CString address;
  net.QueryString("ZendarNet_NATResolverAddress", &address);
  SetCheck(PageControl(kTabNetwork, kCustomPort), !defaultPort);
  if (CInterfaceControl* c = PageControl(kTabNetwork, kPort)) c->SetText(FormatWide(u"%d", int32_t(port)));
  // The stored port is shown even when it isn't in use, but can be edited only with the custom
  // port switched on.
  EnableCtl(PageControl(kTabNetwork, kPort), !defaultPort);
  SetCheck(PageControl(kTabNetwork, kUseNat), nat);
  if (CInterfaceControl* c = PageControl(kTabNetwork, kNatAddress)) c->SetText(address.ToWide());
  EnableCtl(PageControl(kTabNetwork, kNatAddress), nat);
  if (Page(kTabNetwork)) FillVoiceCodecs();
  // The update check leaves for another screen, so it isn't offered during a game.
  ShowCtl(PageControl(kTabNetwork, kCheckUpdates), !InGame());
}

// Copies the controls into `o`. For a missing control the field mostly keeps the value it had, so
// the caller must pass a record that is already filled.
void COptionsScreen::Read(COptions* o) {
  // Graphics.
  if (HasDevice() && D3DInterface::CanSetGamma()) {
    o->SetFloat(OPT_GAMMA_R, SliderToGamma(SliderPos(PageControl(kTabGraphics, kGammaR), 0)));
    o->SetFloat(OPT_GAMMA_G, SliderToGamma(SliderPos(PageControl(kTabGraphics, kGammaG), 0)));
    o->SetFloat(OPT_GAMMA_B, SliderToGamma(SliderPos(PageControl(kTabGraphics, kGammaB), 0)));
    o->SetInt(OPT_GAMMA_LINK, Checked(PageControl(kTabGraphics, kGammaLink), 1));
  }
  if (const int32_t level = ComboSel(PageControl(kTabGraphics, kDetails)); level >= 0) o->SetInt(OPT_DETAILS_LEVEL, level);
  const int32_t ms = ComboSel(PageControl(kTabGraphics, kMultisample));
  // Translates the row into a multisample type through the list built with the combo; with no
  // valid row the type becomes 0.
  o->SetInt(OPT_MULTISAMPLE, ms >= 0 && size_t(ms) < m_multisampleTypes.size() ? m_multisampleTypes[size_t(ms)] : 0);
  for (const auto& q : kQualityCombos)
    if (const int32_t s = ComboSel(PageControl(kTabGraphics, q.id)); s >= 0) o->SetInt(q.offset, s);
  for (const auto& c : kGraphicsChecks) o->SetInt(c.offset, Checked(PageControl(kTabGraphics, c.id), o->Int(c.offset)));
  // Interface.
  o->SetFloat(OPT_MOUSE_SCROLL, SliderToScroll(SliderPos(PageControl(kTabInterface, kMouseScroll), ScrollToSlider(o->Float(OPT_MOUSE_SCROLL)))));
  // A value takes on the slider's step even if nobody moved it: 1.5 is shown at position 32 and
  // comes back as 1.484.
  o->SetFloat(OPT_KBD_SCROLL, SliderToScroll(SliderPos(PageControl(kTabInterface, kKbdScroll), ScrollToSlider(o->Float(OPT_KBD_SCROLL)))));
  o->SetFloat(OPT_MOUSE_SENSITIVITY,
              SliderToSensitivity(SliderPos(PageControl(kTabInterface, kSensitivity), SensitivityToSlider(o->Float(OPT_MOUSE_SENSITIVITY)))));
  for (const auto& c : kInterfaceChecks) o->SetInt(c.offset, Checked(PageControl(kTabInterface, c.id), o->Int(c.offset)));
  // The fallback is inverted too, so a missing box leaves the setting alone: a stored 1 gives the
  // fallback 0, which is stored as 1 again.
  o->SetInt(OPT_NO_RMB_ROTATE, !Checked(PageControl(kTabInterface, kRmbRotate), !o->Int(OPT_NO_RMB_ROTATE)));
  o->SetInt(OPT_NO_TOOLTIPS, !Checked(PageControl(kTabInterface, kToolTips), !o->Int(OPT_NO_TOOLTIPS)));
  o->SetInt(OPT_AUTO_SAVE_MIN, Clamp(SliderPos(PageControl(kTabInterface, kAutoSaveMin), o->Int(OPT_AUTO_SAVE_MIN)), 1, 30));
  o->SetInt(OPT_CONSOLE_SCROLL, Clamp(SliderPos(PageControl(kTabInterface, kConsoleSpeed), o->Int(OPT_CONSOLE_SCROLL)), 5, 200));
  // Keyboard: edited in place. Sound.
  o->keyBindings = m_options.keyBindings;
  for (const auto& v : kVolumes) o->SetInt(v.offset, Clamp(SliderPos(PageControl(kTabSound, v.id), o->Int(v.offset)), 0, 255));
  o->SetInt(OPT_PLAY_MUSIC, Checked(PageControl(kTabSound, kPlayMusic), o->Int(OPT_PLAY_MUSIC)));
  o->SetInt(OPT_SWAP_CHANNELS, Checked(PageControl(kTabSound, kSwapChannels), o->Int(OPT_SWAP_CHANNELS)));
  // Network.
  o->SetInt(OPT_USE_NET_VOICE, Checked(PageControl(kTabNetwork, kUseVoice), o->Int(OPT_USE_NET_VOICE)));
  o->SetInt(OPT_LOG_NET_CHAT, Checked(PageControl(kTabNetwork, kLogChat), o->Int(OPT_LOG_NET_CHAT)));
  // The 16 bytes of the codec's identifier fill the four voice words at offsets 264 to 276.
  // Without a selected codec they stay as they are.
  if (const int32_t c = ComboSel(PageControl(kTabNetwork, kCodecs)); c >= 0 && size_t(c) < m_codecs.size())
    std::memcpy(&o->words[OPT_VOICE_SETTINGS / 4], m_codecs[size_t(c)].guid, 16);
}

// Goes back to the current record, not m_options, because Reset writes new values into m_options
// before the user has accepted them.
void COptionsScreen::RestorePreviews() {
  const COptions& o = GetCurrentOptions();
  if (HasDevice() && D3DInterface::CanSetGamma())
    D3DInterface::SetGamma(o.Float(OPT_GAMMA_R), o.Float(OPT_GAMMA_G), o.Float(OPT_GAMMA_B));
  SetLiveVolumes(o.Int(OPT_GENERIC_VOLUME), o.Int(OPT_MUSIC_VOLUME));
}

void COptionsScreen::Cancel() {
  // Holds a reference so that leaving the screen or closing the window can't destroy it before
  // this function ends.
  UiRef<CInterfaceWindow> keep(this);
  RestorePreviews();
  // Outside a game the screen gives way to the main menu. In a game the window closes, and the
  // game menu comes back if it was asked for and the game still runs.
  if (!InGame()) {
    OpenScreen(SCREEN_MAIN_MENU, -1, 0, 0);
    return;
  }
  const int32_t reopen = m_reopenMenu;
  Close();
  const FrontEndHooks& hooks = GetFrontEndHooks();
  if (reopen && CGame::m_bGameRunning && hooks.openGameMenu) hooks.openGameMenu();
}

void COptionsScreen::Ask(const char* key) {
  // -1 means that no answer has come yet. The message box writes the pressed button here later,
  // and the timer branch of HandleMessage acts on it.
  m_applyAnswer = -1;
  ShowMessageBox(FrontEndText(key), MESSAGE_BOX_YES_NO, nullptr, &m_applyAnswer, nullptr, 0, 1, 1);
}

// May run twice for one click: in a game the first run can stop at a question, and after Yes the
// timer calls it again with m_applyConfirmed set. Nothing is stored before both questions are
// passed.
void COptionsScreen::Apply() {
  const int32_t sel = ComboSel(PageControl(kTabGraphics, kResolution));
  // Without a selected resolution nothing is applied and the window stays open.
  if (sel < 0 || size_t(sel) >= m_modes.size()) return;
  const DisplayModeSize mode = m_modes[size_t(sel)];
  const int32_t fullScreen = !Checked(PageControl(kTabGraphics, kWindowed), 1);
  const bool inGame = InGame();
  // One Yes covers both questions, because the second run skips them both.
  const bool ask = inGame && !m_applyConfirmed;
  const bool network = NetworkGameRuns();
  // A missing device counts as a change, so a mode is requested for it.
  const bool modeChanged = !HasDevice() || mode.width != D3DInterface::GetScreenWidth() ||
                           mode.height != D3DInterface::GetScreenHeight() ||
                           fullScreen != D3DInterface::GetScreenModeFlag();
  if (ask && modeChanged) {
    Ask(network ? "translateOptionsMessageSetResolutionInNetwork" : "translateOptionsMessageSetResolutionInGame");
    return;
  }
  // Works on a copy, so a question answered with No leaves m_options as it was.
  COptions o = m_options;
  Read(&o);
  // For the levels 0 to 2 the preset overrules whatever the detail controls show; level 3 keeps
  // what was read from them.
  if (o.Int(OPT_DETAILS_LEVEL) >= 0 && o.Int(OPT_DETAILS_LEVEL) <= 2) ApplyDetailPreset(o.Int(OPT_DETAILS_LEVEL), &o);
  GraphicsSettings g;
  g.multisample = o.Int(OPT_MULTISAMPLE);
  g.mipLevel = DetailIndexToEngine(o.Int(OPT_TEXTURE_DETAIL), false);
  g.terrainMipLevel = DetailIndexToEngine(o.Int(OPT_TERRAIN_DETAIL), false);
  g.shadowSize = DetailIndexToEngine(o.Int(OPT_SHADOW_BUFFER), true);
  g.perObjectShadows = o.Int(OPT_OBJECT_SHADOWS) != 0;
  g.lowQualityRenderer = o.Int(OPT_LOW_QUALITY) != 0;
  g.lowShaderVersion = o.Int(OPT_LOW_SHADER) != 0;
  // Compares with the stored settings for the chosen screen mode, so the question appears only if
  // one of these seven values differs.
  const GraphicsSettings before = LoadGraphicsSettings(fullScreen);
  const bool reinit = g.multisample != before.multisample || g.mipLevel != before.mipLevel ||
                      g.terrainMipLevel != before.terrainMipLevel || g.shadowSize != before.shadowSize ||
                      g.perObjectShadows != before.perObjectShadows ||
                      g.lowQualityRenderer != before.lowQualityRenderer || g.lowShaderVersion != before.lowShaderVersion;
  if (ask && reinit) {
    Ask(network ? "translateOptionsMessageSetDetailsMustReinitializeInNetwork"
                : "translateOptionsMessageSetDetailsMustReinitializeInGame");
    return;
  }
  m_options = o;
  // The game port and the NAT resolver.
  {
    CRegistryKeyPair net("Network");
    // Switching the custom port off changes just the flag; the port number stored earlier is kept
    // for the next time.
    if (Checked(PageControl(kTabNetwork, kCustomPort), 0)) {
      CWString text;
      if (Page(kTabNetwork)) Page(kTabNetwork)->GetControlText(kPort, &text);
      net.WriteDword("ZendarNet_UseDPDefaultGamePort", 0);
      net.WriteDword("ZendarNet_GamePort", uint32_t(ParseGamePort(text)));
    } else {
      net.WriteDword("ZendarNet_UseDPDefaultGamePort", 1);
    }
    if (Checked(PageControl(kTabNetwork, kUseNat), 0)) {
      net.WriteDword("ZendarNet_UseNATResolver", 1);
      CWString address;
      if (Page(kTabNetwork)) Page(kTabNetwork)->GetControlText(kNatAddress, &address);
      // An empty field keeps the stored address.
      if (!address.IsEmpty()) net.WriteString("ZendarNet_NATResolverAddress", address.ToNarrow().c_str());
    } else {
      net.WriteDword("ZendarNet_UseNATResolver", 0);
    }
  }
  // Close can drop the last reference to this window, and members are still read after it.
  UiRef<CInterfaceWindow> keep(this);
  const COptions applied = m_options;
  // Must be read before ApplyOptions, which replaces the current record.
  const int32_t tooltipsBefore = GetCurrentOptions().Int(OPT_NO_TOOLTIPS) != 0;
  Close();
  // Compares with the current record, passes on the changes, and stores and saves the result.
  ApplyOptions(applied, 1);
  SaveGraphicsSettings(g);
  LogWarning("front end: options applied (%d x %d%s)", mode.width, mode.height, fullScreen ? ", full screen" : "");
  if (inGame && g_screenHooks.settingsChanged)
    g_screenHooks.settingsChanged(m_bindingsChanged, tooltipsBefore != (GetCurrentOptions().Int(OPT_NO_TOOLTIPS) != 0));
  const FrontEndHooks& hooks = GetFrontEndHooks();
  // A mode request carries the screen to show afterwards, 0 during a game, so the main menu is
  // opened here only when no request was made.
  if ((modeChanged || reinit) && hooks.requestModeChange)
    hooks.requestModeChange(mode.width, mode.height, fullScreen, inGame ? 0 : SCREEN_MAIN_MENU);
  else if (!inGame)
    OpenScreen(SCREEN_MAIN_MENU, -1, 0, 0);
}

void COptionsScreen::FillVoiceCodecs() {
  // Nameless codecs are left out, and the combo is filled from the remaining ones in order, so a
  // combo row can be used as an index into m_codecs.
  m_codecs.clear();
  std::vector<VoiceCodecInfo> offered;
  if (g_screenHooks.voiceCodecs && g_screenHooks.voiceCodecs(&offered))
    for (VoiceCodecInfo& c : offered)
      if (!c.name.IsEmpty()) m_codecs.push_back(std::move(c));
  std::vector<CWString> rows;
  int32_t selected = -1, lowest = -1;
  for (size_t i = 0; i < m_codecs.size(); ++i) {
    rows.push_back(m_codecs[i].name);
    // Selects the first codec whose identifier equals the stored one.
    if (std::memcmp(m_codecs[i].guid, &m_options.words[OPT_VOICE_SETTINGS / 4], 16) == 0 && selected < 0)
      selected = int32_t(i);
    // If the stored codec isn't offered, the lowest bit rate is selected; on a tie the earlier row
    // wins. With no codecs at all this stays -1.
    if (lowest < 0 || m_codecs[i].maxBitRate < m_codecs[size_t(lowest)].maxBitRate) lowest = int32_t(i);
  }
  FillCombo(PageControl(kTabNetwork, kCodecs), rows, selected >= 0 ? selected : lowest);
}

void COptionsScreen::OnVoiceSwitch() {
  CInterfaceControl* box = PageControl(kTabNetwork, kUseVoice);
  // Switching voice off needs no check.
  if (!Checked(box, 0)) return;
  // Without a voice layer the state counts as not tested, so the box can't stay switched on.
  const int32_t state = g_screenHooks.voiceSetup ? g_screenHooks.voiceSetup(0) : kVoiceNotTested;
  if (state == kVoiceNotTested || state == kVoiceNotTestedOther) {
    ShowFrontEndMessage("translateOptionsMessageFirstTestNetVoice");
    SetCheck(box, 0);
  }
}

void COptionsScreen::StartVoiceTest() {
  if (NetworkGameRuns()) {
    ShowFrontEndMessage("translateOptionsMessageCantTestNetVoiceIngame");
    return;
  }
  // The test itself starts from the timer branch once the box has been answered with Yes.
  m_voiceTestAnswer = -1;
  ShowMessageBox(FrontEndText("translateOptionsMessageStartTestNetVoiceInfo"), MESSAGE_BOX_YES_NO, nullptr,
                 &m_voiceTestAnswer, nullptr, 0, 1, 1);
}

void COptionsScreen::Reset() {
  const int32_t tab = CurrentTab();
  // Collects the edits of the other pages first, because Fill rewrites the controls of all pages
  // and would lose them.
  Read(&m_options);
  const uint32_t groups[5] = {OPTIONS_GRAPHICS, OPTIONS_GAME, OPTIONS_KEYS, OPTIONS_SOUND, OPTIONS_NETWORK};
  // Resets the group of the shown tab alone. The 1 asks for the built-in graphics defaults in
  // place of the stored ones.
  ResetOptions(&m_options, 1, groups[Clamp(tab, 0, 4)]);
  Fill();
  // The reset values are seen and heard at once, as the sliders' are.
  if (HasDevice() && D3DInterface::CanSetGamma())
    D3DInterface::SetGamma(SliderToGamma(SliderPos(PageControl(kTabGraphics, kGammaR), 0)),
                           SliderToGamma(SliderPos(PageControl(kTabGraphics, kGammaG), 0)),
                           SliderToGamma(SliderPos(PageControl(kTabGraphics, kGammaB), 0)));
  SetLiveVolumes(m_options.Int(OPT_GENERIC_VOLUME), m_options.Int(OPT_MUSIC_VOLUME));
  // Set whichever tab was reset, since the keyboard page may have been among them.
  m_bindingsChanged = 1;
}

// Checks the tab along with the number because the pages reuse numbers: 1011 is the resolution
// combo on one page and the log button on another. A result of 0 leaves the command to the base
// class.
int32_t COptionsScreen::OnPageCommand(int32_t id) {
  const int32_t tab = CurrentTab();
  if (tab == kTabGraphics) {
    if (id == kWindowed) {
      // The offered modes and multisample types both depend on window or full screen, so both
      // lists are built again.
      FillResolutionList();
      FillMultisampleList(m_lastMultisample);
      return 1;
    }
    if (id == kShadows || id == kLowQuality) {
      // Row 3 is the custom level, the one that unlocks the detail controls.
      EnableDetailControls(ComboSel(PageControl(kTabGraphics, kDetails)) == 3);
      return 1;
    }
    // Linking takes effect when it is switched on: green and blue move to the position of red.
    // Switching it off leaves the sliders where they are.
    if (id == kGammaLink && Checked(PageControl(kTabGraphics, kGammaLink), 0)) {
      const int32_t p = SliderPos(PageControl(kTabGraphics, kGammaR), 0);
      SetSlider(PageControl(kTabGraphics, kGammaG), 0, 100, p);
      SetSlider(PageControl(kTabGraphics, kGammaB), 0, 100, p);
      return 1;
    }
  }
  if (tab == kTabInterface && id == kHardwareCursor) {
    const bool on = Checked(PageControl(kTabInterface, kHardwareCursor), 0);
    ShowCtl(PageControl(kTabInterface, kSensitivity), !on);
    ShowCtl(PageControl(kTabInterface, kSensitivityLabel), !on);
    return 1;
  }
  if (tab == kTabNetwork && id == kUseVoice) {
    OnVoiceSwitch();
    return 1;
  }
  if (tab == kTabNetwork && id == kVoiceTest) {
    StartVoiceTest();
    return 1;
  }
  if (tab == kTabNetwork && id == kClearLogs) {
    LogWarning("front end: %d network chat logs deleted", DeleteNetworkChatLogs());
    return 1;
  }
  if (tab == kTabNetwork && id == kCheckUpdates && !InGame()) {
    UiRef<CInterfaceWindow> keep(this);
    // Leaving this way discards the edits as Cancel does, so the previews must be undone here as
    // well.
    RestorePreviews();
    // Goes to the main menu if the update screen can't be opened.
    if (!OpenScreen(SCREEN_UPDATE_CHECK, -1, 0, 0)) OpenScreen(SCREEN_MAIN_MENU, -1, 0, 0);
    return 1;
  }
  if (tab == kTabNetwork && (id == kCustomPort || id == kUseNat)) {
    // Each of the two boxes unlocks the field it belongs to.
    EnableCtl(PageControl(kTabNetwork, id == kCustomPort ? kPort : kNatAddress), Checked(PageControl(kTabNetwork, id), 0));
    return 1;
  }
  return 0;
}

int32_t COptionsScreen::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const int32_t id = int32_t(wParam);
  switch (message) {
    case WMSG_OPEN: {
      // Pauses only a game that isn't networked and isn't paused yet, and remembers it, so closing
      // doesn't end a pause made elsewhere.
      if (InGame() && !NetworkGameRuns() && !CGame::IsPaused()) {
        CGame::SetPause(1);
        m_pausedByScreen = 1;
      }
      auto* tabs = dynamic_cast<CTabControl*>(CScreen::GetControl(OPTIONS_TABS));
      m_pages.clear();
      for (int32_t i = 0; i < 5; ++i) {
        auto* page = new CInterfaceDialog;
        if (tabs && page->CreateFromTemplate(kPageTemplates[i], 0, 0) &&
            tabs->InsertItem(i, page, FrontEndText(kTabTitles[i]), nullptr))
          m_pages.push_back(page);
        else
          m_pages.push_back(nullptr);
        // Drops the creation reference in both cases, so a page that was not inserted isn't left
        // behind.
        page->Release();
      }
      // Edits go to this copy; the current record stays as it was until Apply, and RestorePreviews
      // counts on that.
      m_options = GetCurrentOptions();
      Fill();
      if (tabs) tabs->SetCurSel(0);
      return CScreen::HandleMessage(message, wParam, lParam);
    }
    case WMSG_CLOSED:
      if (m_pausedByScreen && CGame::IsPaused()) CGame::SetPause(0);
      m_pausedByScreen = 0;
      break;
    case WMSG_COMMAND:
      if (id == CONTROL_OK || id == OPTIONS_ACCEPT) {
        Apply();
        return 1;
      }
      if (id == CONTROL_CANCEL || id == CONTROL_BACK) {
        Cancel();
        return 1;
      }
      if (id == OPTIONS_RESET) {
        Reset();
        return 1;
      }
      if (OnPageCommand(id)) return 1;
      break;
    case WMSG_COMBO_SELECTION:
      if (id == kDetails && CurrentTab() == kTabGraphics) {
        const int32_t level = ComboSel(PageControl(kTabGraphics, kDetails));
        if (level >= 0 && level <= 2) {
          // The preset is shown through a scratch copy, so m_options doesn't change just because a
          // level was looked at.
          COptions preset = m_options;
          ApplyDetailPreset(level, &preset);
          FillMultisampleList(preset.Int(OPT_MULTISAMPLE));
          for (const auto& q : kQualityCombos)
            if (auto* c = dynamic_cast<CComboBoxControl*>(PageControl(kTabGraphics, q.id)))
              c->SetCurSel(Clamp(preset.Int(q.offset), 0, 2));
          for (const auto& c : kGraphicsChecks) SetCheck(PageControl(kTabGraphics, c.id), preset.Int(c.offset));
        }
        // Choosing the custom level keeps the values shown last and unlocks them for editing.
        EnableDetailControls(level == 3);
        return 1;
      }
      if (id == kCodecs && CurrentTab() == kTabNetwork && NetworkGameRuns()) {
        const int32_t c = ComboSel(PageControl(kTabNetwork, kCodecs));
        // Warns only when the chosen codec differs from the one in the current record, and only
        // while a network game runs.
        if (c >= 0 && size_t(c) < m_codecs.size() &&
            std::memcmp(m_codecs[size_t(c)].guid, &GetCurrentOptions().words[OPT_VOICE_SETTINGS / 4], 16) != 0)
          ShowFrontEndMessage("translateOptionsMessageChangedCodec");
        return 1;
      }
      break;
    case WMSG_LIST_SELECTION:
    case WMSG_SCROLL_FINAL:  // list scrolled (or a slider moved)
      if ((id == kBindings || id == kBindingKeys) && CurrentTab() == kTabKeyboard) {
        if (CListBoxControl* list = List(PageControl(kTabKeyboard, id)))
          SyncKeyLists(id, message == WMSG_LIST_SELECTION ? list->GetSelectedIndex() : INT32_MIN, list->GetTopIndex());
        return 1;
      }
      // A selection in another list is left to the base class, while a finished slider move goes
      // on to the tracking code below.
      if (message == WMSG_LIST_SELECTION) break;
      [[fallthrough]];
    case WMSG_SCROLL_TRACKING: {  // a slider moved
      const int32_t tab = CurrentTab();
      if (tab == kTabGraphics && (id == kGammaR || id == kGammaG || id == kGammaB)) {
        const int32_t p = SliderPos(PageControl(kTabGraphics, id), 0);
        // With linked gamma the moved slider sets all three, so any of them can lead.
        if (Checked(PageControl(kTabGraphics, kGammaLink), 0))
          for (int32_t s : std::initializer_list<int32_t>{kGammaR, kGammaG, kGammaB}) SetSlider(PageControl(kTabGraphics, s), 0, 100, p);
        // Shows the new gamma at once without storing it; Cancel takes it back.
        if (HasDevice() && D3DInterface::CanSetGamma())
          D3DInterface::SetGamma(SliderToGamma(SliderPos(PageControl(kTabGraphics, kGammaR), 0)),
                                 SliderToGamma(SliderPos(PageControl(kTabGraphics, kGammaG), 0)),
                                 SliderToGamma(SliderPos(PageControl(kTabGraphics, kGammaB), 0)));
        return 1;
      }
      if (tab == kTabInterface && id == kAutoSaveMin) {
        if (CInterfaceControl* c = PageControl(kTabInterface, kAutoSave))
          c->SetText(AutosaveText(SliderPos(PageControl(kTabInterface, kAutoSaveMin), 5)));
        return 1;
      }
      // These two sliders are heard while they move; the other volumes change when the options are
      // applied.
      if (tab == kTabSound && (id == kGenericVolume || id == kMusicVolume)) {
        const COptions& o = GetCurrentOptions();
        SetLiveVolumes(SliderPos(PageControl(kTabSound, kGenericVolume), o.Int(OPT_GENERIC_VOLUME)),
                       SliderPos(PageControl(kTabSound, kMusicVolume), o.Int(OPT_MUSIC_VOLUME)));
        return 1;
      }
      break;
    }
    case WMSG_LBUTTONDBLCLK:
      if ((id == kBindings || id == kBindingKeys) && CurrentTab() == kTabKeyboard) {
        if (!m_waitingForKey) {
          // BeginKeyWait takes its row from the name list, so a double-click among the keys must
          // first move the name selection there.
          if (id == kBindingKeys) {
            CListBoxControl* keys = List(PageControl(kTabKeyboard, kBindingKeys));
            if (keys) SyncKeyLists(kBindingKeys, keys->GetSelectedIndex(), keys->GetTopIndex());
          }
          BeginKeyWait();
        }
        // A double-click during a wait is used up without starting another one.
        return 1;
      }
      break;
    case WMSG_KEYUP: {
      const int32_t code = int32_t(lParam & 0xFF);
      // The keyboard page sees the key first, since Return and Escape can be keys to bind there.
      if (CurrentTab() == kTabKeyboard && OnKeyboardPageKey(code)) return 1;
      // The screen and the in-game window use different button numbers, so the one that exists is
      // pressed.
      if (code == VKEY_RETURN) return HandleMessage(WMSG_COMMAND, GetControl(CONTROL_OK) ? int32_t(CONTROL_OK) : int32_t(OPTIONS_ACCEPT), 0);
      if (code == VKEY_ESCAPE) return HandleMessage(WMSG_COMMAND, GetControl(CONTROL_CANCEL) ? int32_t(CONTROL_CANCEL) : int32_t(CONTROL_BACK), 0);
      break;
    }
    case WMSG_TIMER:
      if (m_applyAnswer != -1) {
        const int32_t answer = m_applyAnswer;
        // Cleared before acting, so one answer is handled once even though the timer keeps coming.
        m_applyAnswer = -1;
        SetInputCapture(this, 0);
        if (answer == CONTROL_YES) {
          // Apply closes the window, and m_applyConfirmed is written after it, so the object must
          // be kept alive until then.
          UiRef<CInterfaceWindow> keep(this);
          m_applyConfirmed = 1;
          Apply();
          m_applyConfirmed = 0;
        }
        return 1;
      }
      if (m_voiceTestAnswer != -1) {
        const int32_t answer = m_voiceTestAnswer;
        // The same pattern as above, for the voice test question.
        m_voiceTestAnswer = -1;
        SetInputCapture(this, 0);
        if (answer == CONTROL_YES) {
          // An argument of 1 starts the test, while OnVoiceSwitch passes 0 to learn the state.
          if (g_screenHooks.voiceSetup) g_screenHooks.voiceSetup(1);
          else LogWarning("front end: no voice layer to test");
        }
        return 1;
      }
      break;
    default:
      break;
  }
  return CScreen::HandleMessage(message, wParam, lParam);
}
