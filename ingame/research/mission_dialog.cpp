/*
 * Shows the campaign's mission choice page and reports the row the player settles on.
 * OpenChooseMissionDialog creates the page, AddMissionChoice fills the page that holds the input
 * capture, and a selection message updates the text and picture through ShowSelected. The OK
 * command goes to Choose, which closes the page and then calls the sink with the row index. List
 * rows, descriptions, pictures and animations share one index, so AddMission has to extend them
 * together.
 */
#include "ingame/research/mission_dialog.h"

#include "engine/Misc/language.h"
#include "game/session/game.h"
#include "ingame/describe/icon_builders.h"
#include "ingame/research/game_dialogs.h"
#include "ingame/windows/ingame_services.h"
#include "platform/resources/resource_pack.h"
#include "ui/anim_button.h"
#include "ui/edit.h"
#include "ui/frame_style.h"
#include "ui/interface_settings.h"
#include "ui/list_box.h"
#include "ui/window_manager.h"

namespace mission_dialog_cpp {
// Not null at any time: SetMissionChosenSink puts the default back when it is given null, so
// Choose calls it unchecked.
void (*g_sink)(int32_t) = CGame::OnMissionChosen;

// The name comes from string resource 441. Characters from 0x80 up become '?', and a missing
// string gives an empty name, for which the caller passes null to LoadTemplate.
CString BackgroundName() {
  std::u16string text;
  CString name;
  if (!Resources_LoadString(441, &text)) return name;
  for (char16_t c : text) name += char(c < 0x80 ? c : '?');
  return name;
}

// Null when nothing holds the input or when the holder is another kind of window.
CChooseMissionDialog* InputHolder() {
  return dynamic_cast<CChooseMissionDialog*>(GetInputCapture(nullptr));
}
}  // namespace mission_dialog_cpp

void SetMissionChosenSink(void (*sink)(int32_t)) {
  mission_dialog_cpp::g_sink = sink ? sink : CGame::OnMissionChosen;
}

// The creation reference is dropped on both paths, so the caller gets a pointer it must not
// release.
CChooseMissionDialog* OpenChooseMissionDialog() {
  auto* dialog = new CChooseMissionDialog;
  const CString background = mission_dialog_cpp::BackgroundName();
  if (!dialog->LoadTemplate(kMissionChoiceTemplate, GetFrameStyle(0), 0, 0,
                            background.IsEmpty() ? nullptr : background.c_str()) ||
      !dialog->Open(InterfaceDefaultCallback, 0, 1, 1)) {
    dialog->Release();
    return nullptr;
  }
  dialog->Show(1);
  dialog->Release();
  return dialog;
}

void ReplaceMissionChoice() {
  if (CChooseMissionDialog* open = mission_dialog_cpp::InputHolder()) open->Close();
  OpenChooseMissionDialog();
}

void AddMissionChoice(const char* nameKey, const char* descriptionKey, const char* picture, int32_t animation) {
  if (CChooseMissionDialog* open = mission_dialog_cpp::InputHolder())
    open->AddMission(nameKey, descriptionKey, picture, animation);
}

int32_t CChooseMissionDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Keeps the page alive until the base handler has returned, even if Choose closes it on the way.
  UiRef<CInterfaceWindow> keep(this);
  switch (message) {
    case WMSG_COMMAND:
      if (wParam == CONTROL_OK) {
        Choose();
        return 1;
      }
      if (wParam == MISSION_END) {
        const IngameServices& s = GetIngameServices();
        if (s.askEndGame) s.askEndGame();
      }
      break;
    case WMSG_OPEN: OnOpen(); break;
    case WMSG_CLOSED: m_pause.Closed(); break;
    case WMSG_LIST_SELECTION: ShowSelected(); break;
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

// Moves the lower controls down by the gap between the template's bottom and the interface's
// bottom: with a bottom of 600 on a height of 768 they move by 168.
void CChooseMissionDialog::OnOpen() {
  m_pause.Opened();
  const RECT me = GetRect();
  const int32_t down = GetInterfaceHeight() - me.bottom;
  for (int32_t id : {int32_t(MISSION_CAPTION), int32_t(MISSION_LIST), 1, int32_t(MISSION_END), int32_t(MISSION_TEXT)})
    if (CInterfaceControl* c = GetControl(id)) {
      RECT r = c->GetRect();
      r.top += down, r.bottom += down;
      c->SetRect(r, c->GetFrameStyle());
    }
  // A read-only multi-line text scrolls by dragging with the right or middle button.
  CInterfaceControl* picture = GetControl(MISSION_PICTURE);
  if (!picture) return;
  RECT r = picture->GetRect();
  const CFrameStyle* style = picture->GetFrameStyle();
  // The picture keeps its margins but measures them from the interface's edges: a window at
  // 100..900 on a width of 1024 turns 110..890 into 10..1014.
  r = RECT{r.left - me.left, r.top - me.top, r.right + GetInterfaceWidth() - me.right,
           r.bottom + GetInterfaceHeight() - me.bottom};
  picture->Destroy();
  if (style && style->fixedWidth > 0) {
    // A style with a fixed size is centred in that space: width 512 in 10..1014 gives 256..768.
    const int32_t w = style->fixedWidth, h = style->fixedHeight;
    r.left += (r.right - w - r.left) / 2;
    r.top += (r.bottom - h - r.top) / 2;
    r.right = r.left + w, r.bottom = r.top + h;
  }
  MakeControl<CAnimButtonControl>(
      [&](CAnimButtonControl* c) { return c->CreateAnim(0x98010000, r, this, MISSION_PICTURE, style); });
}

void CChooseMissionDialog::AddMission(const char* nameKey, const char* descriptionKey, const char* picture,
                                      int32_t animation) {
  CWString name, description;
  if (nameKey && *nameKey) Translate(name, nameKey);
  if (descriptionKey && *descriptionKey) Translate(description, descriptionKey);
  auto* list = dynamic_cast<CListBoxControl*>(GetControl(MISSION_LIST));
  if (list) list->InsertItem(list->GetCount(), name, 0);
  m_descriptions.push_back(description);
  m_pictures.push_back(CString(picture ? picture : ""));
  m_animations.push_back(animation);
  // The first mission is selected at once, so the page does not stay blank until a click.
  if (m_descriptions.size() == 1 && list) {
    list->SetCurSel(0);
    ShowSelected();
  }
}

void CChooseMissionDialog::ShowSelected() {
  auto* list = dynamic_cast<CListBoxControl*>(GetControl(MISSION_LIST));
  if (!list) return;
  const int32_t index = list->GetSelectedIndex();
  // Skipping the row already shown makes repeated selection messages harmless.
  if (index < 0 || index >= int32_t(m_descriptions.size()) || index == m_shown) return;
  m_shown = index;
  if (CInterfaceControl* text = GetControl(MISSION_TEXT))
    text->SetText(FormatTranslated("translateChooseMissionDescriptionFormat", m_descriptions[size_t(index)].c_str()));
  auto* button = dynamic_cast<CAnimButtonControl*>(GetControl(MISSION_PICTURE));
  if (!button) return;
  const CString& name = m_pictures[size_t(index)];
  if (name.IsEmpty()) {
    button->ClearFrames();
    return;
  }
  CIconItemArray icon;
  const CParamRecord* record = BuildIconItems(name.c_str(), 1, m_animations[size_t(index)], icon, true);
  if (!record) return;
  SetButtonIcon(button, icon, record, 1, LocalTeamNumber());
}

void CChooseMissionDialog::Choose() {
  auto* list = dynamic_cast<CListBoxControl*>(GetControl(MISSION_LIST));
  const int32_t index = list ? list->GetSelectedIndex() : -1;
  if (index < 0 || index >= int32_t(m_descriptions.size())) return;
  // Close may drop the last other reference. The index is read before it, and the sink runs after
  // it, when the page is already closed.
  UiRef<CInterfaceWindow> keep(this);
  Close();
  mission_dialog_cpp::g_sink(index);
}
