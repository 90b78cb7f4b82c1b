/*
 * Runs the page on which a player profile is picked, typed in or deleted. Opening it reads the
 * profiles from disk and may go straight on to the main menu with the last player. Otherwise the
 * rows of the list and m_profiles share their index, and loading or deleting a row depends on
 * that. Deletion is asked in a message box, whose answer lands in m_deleteAnswer and is acted on
 * at a later timer message.
 */
#include "frontend/profiles_screen.h"

#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"
#include "game/saves/saves.h"
#include "ui/edit.h"
#include "ui/list_box.h"
#include "ui/message_box.h"

namespace profiles_screen_cpp {

bool g_warned = false;
int32_t (*g_pageSpaceCheck)(uint32_t) = nullptr;

int32_t HasFreeSpace(uint32_t megabytes) {
  return g_pageSpaceCheck ? g_pageSpaceCheck(megabytes) : CGameSaves::CheckFreeDiskSpace(megabytes);
}

void ShowDiskSpaceMessage() {
  const CWString text =
      FormatTranslated("translateMessageNotEnoughDiskSpaceInfo", CFileManager::GetOutputDir().ToWide().c_str());
  ShowMessageBox(text, MESSAGE_BOX_OK, nullptr, nullptr, nullptr, 0, 1, 1);
}

// Something besides blanks and tabs, and no rich-text tag opener.
bool IsAcceptableName(const CWString& name) {
  bool visible = false;
  for (int32_t i = 0; i < name.GetLength(); ++i) {
    const char16_t c = name[i];
    if (c == u'<') return false;
    if (c != u' ' && c != u'\t') visible = true;
  }
  return visible;
}

}  // namespace profiles_screen_cpp

using namespace profiles_screen_cpp;

CInterfaceWindow* CreatePlayerProfilesScreen() { return new CPlayerProfilesScreen; }

void SetProfilesScreenSpaceCheck(int32_t (*check)(uint32_t)) { g_pageSpaceCheck = check; }

void WarnLowDiskSpace() {
  // Marked as done before the test, so the disk is checked once per run, whether or not a warning
  // was due.
  if (g_warned) return;
  g_warned = true;
  if (!HasFreeSpace(10)) ShowDiskSpaceMessage();
}

void CPlayerProfilesScreen::FillList() {
  auto* list = dynamic_cast<CListBoxControl*>(GetControl(PROFILES_LIST));
  if (!list) return;
  list->ResetContent();
  std::vector<CWString> names;
  for (const ProfileEntry& e : m_profiles) names.push_back(e.playerName);
  list->AddStrings(names);
  const CWString last = GetLastPlayerName().ToWide();
  // Row 0 is chosen when the last player is not in the list.
  int32_t row = 0;
  for (size_t i = 0; i < m_profiles.size(); ++i) {
    if (m_profiles[i].playerName == last) {
      row = int32_t(i);
      break;
    }
  }
  if (!names.empty()) {
    list->SetCurSel(row);
    list->EnsureVisible(row);
  }
}

void CPlayerProfilesScreen::EnterMainMenu() {
  OpenScreen(SCREEN_MAIN_MENU, -1, 0, 0);
  WarnLowDiskSpace();
}

int32_t CPlayerProfilesScreen::Enter() {
  CWString name;
  GetControlText(PROFILES_NAME, &name);
  // A typed name goes before the selected row. An existing profile with exactly that name is
  // loaded before the name is judged, so the rules for new names do not lock it out.
  if (!name.IsEmpty()) {
    for (const ProfileEntry& e : m_profiles) {
      if (e.playerName == name) {
        if (LoadProfile(e.path.c_str())) EnterMainMenu();
        return 1;
      }
    }
    if (!IsAcceptableName(name)) {
      ShowFrontEndMessage("translateInvalidCharactersInName");
      return 1;
    }
    // CreateProfile would also fail on a full disk, but its 0 is reported below as an invalid
    // name. Testing first gives the player the right message.
    if (!HasFreeSpace(1)) {
      ShowDiskSpaceMessage();
      return 1;
    }
    if (CreateProfile(name)) EnterMainMenu();
    else ShowFrontEndMessage("translateInvalidCharactersInName");
    return 1;
  }
  auto* list = dynamic_cast<CListBoxControl*>(GetControl(PROFILES_LIST));
  const int32_t row = list ? list->GetSelectedIndex() : -1;
  if (row >= 0 && size_t(row) < m_profiles.size() && LoadProfile(m_profiles[size_t(row)].path.c_str()))
    EnterMainMenu();
  return 1;
}

int32_t CPlayerProfilesScreen::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const int32_t id = int32_t(wParam);
  if (message == WMSG_OPEN) {
    ListProfiles(&m_profiles);
    // An lParam other than 0 shows the list even when the setting is on. After a successful load
    // the main menu is already open, so the base class is not called.
    if (ReadInterfaceSetting("EnterLastPlayer", 0) && lParam == 0 && SelectLastProfile()) {
      EnterMainMenu();
      return 0;
    }
    FillList();
    return CScreen::HandleMessage(message, wParam, lParam);
  }
  if ((message == WMSG_COMMAND && id == PROFILES_ENTER) || (message == WMSG_LBUTTONDBLCLK && id == PROFILES_LIST) ||
      (message == EDIT_NOTIFY_ENTER && id == PROFILES_NAME && lParam == 1))
    return Enter();
  if (message == WMSG_COMMAND && id == PROFILES_DELETE) {
    auto* list = dynamic_cast<CListBoxControl*>(GetControl(PROFILES_LIST));
    if (list && list->GetSelectedIndex() >= 0) {
      // -1 stands for "no answer yet". The timer branch acts on any other value, so it must be
      // reset before the box opens.
      m_deleteAnswer = -1;
      ShowMessageBox(FrontEndText("translatePlayerDeletionQuestion"), MESSAGE_BOX_YES_NO, nullptr, &m_deleteAnswer, nullptr, 0,
                     1, 1);
    }
    return 1;
  }
  if (message == WMSG_TIMER && m_deleteAnswer != -1) {
    auto* list = dynamic_cast<CListBoxControl*>(GetControl(PROFILES_LIST));
    // The row is read again now, as the selection may have changed since the question.
    const int32_t row = list ? list->GetSelectedIndex() : -1;
    if (m_deleteAnswer == CONTROL_YES && row >= 0 && size_t(row) < m_profiles.size() &&
        DeleteProfile(m_profiles[size_t(row)].path.c_str())) {
      // The current profile keeps its path; it is saved nowhere until
      // another one is chosen.
      if (CurrentProfile().path == m_profiles[size_t(row)].path) CurrentProfile().path.Clear();
      // The entry and its row go together, or every later row would name the wrong profile.
      m_profiles.erase(m_profiles.begin() + row);
      list->DeleteItem(row);
    }
    m_deleteAnswer = -1;
    return 1;
  }
  return CScreen::HandleMessage(message, wParam, lParam);
}
