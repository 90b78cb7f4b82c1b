/*
 * Plays a scripted conversation one line at a time, driven by the window's timer. StartLine loads
 * a line's face, text parts and voice; Step then counts the line's time in m_elapsed, moves the
 * text from part to part, animates the face and calls NextLine when the time is over. Step and
 * Skip both advance through NextLine, and close the window when it returns 0. The close message
 * sends the end order from m_endOrder and m_endExtra, so Skip sets these before it closes. A
 * global overlay reference lets the free functions find the current window.
 */
#include "ingame/windows/briefing_dialog.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cwctype>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/game_sound.h"
#include "Core/Sound/sound_sample.h"
#include "engine/Misc/language.h"
#include "game/objects/command.h"
#include "game/objects/record_columns.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "ingame/describe/icon_builders.h"
#include "ingame/windows/ingame_services.h"
#include "ingame/windows/ingame_windows.h"
#include "ingame/windows/main_interface.h"
#include "ui/anim_button.h"
#include "ui/interface_settings.h"
#include "ui/window_manager.h"

namespace briefing_dialog_cpp {

UiRef<CBriefingDialog> g_overlay;

// "<x=" + a decimal number of seconds + ">": the number's end and value, or
// false. Only digits and one '.' are read, whatever the locale.
bool ReadMark(const std::u16string& s, size_t at, size_t* close, double* seconds) {
  // Starts after the three characters of "<x=". A scale of 0 means no point has been read yet;
  // after the point it is the weight of the next digit, so "1.5" reads 1 and then adds 5 * 0.1.
  size_t i = at + 3;
  double value = 0, scale = 0;
  bool digits = false;
  for (; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c >= u'0' && c <= u'9') {
      digits = true;
      if (scale == 0) value = value * 10 + (c - u'0');
      else value += (c - u'0') * scale, scale /= 10;
    } else if (c == u'.' && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
  }
  // At least one digit and a closing '>' are required, so "<x=>" and "<x=1.2.3>" both fail. The
  // outputs are written only on success.
  if (!digits || i >= s.size() || s[i] != u'>') return false;
  *close = i;
  *seconds = value;
  return true;
}

}  // namespace briefing_dialog_cpp

int32_t BriefingTextDuration(const CWString& line) {
  int32_t count = 0;
  for (const char16_t* p = line.c_str(); *p; ++p)
    if (!std::iswspace(wint_t(*p))) ++count;
  // 20 non-blank characters give 60 and are raised to 90 (3 s), 100 give 300 (10 s), and from 230
  // on the result stays at 690 (23 s).
  return std::clamp(int32_t(count * 3.0), 90, 690);
}

std::vector<BriefingTextPart> SplitBriefingText(const CWString& line) {
  const std::u16string s = line.c_str();
  std::vector<BriefingTextPart> parts;
  size_t from = 0, search = 0;
  for (;;) {
    const size_t at = s.find(u"<x=", search);
    if (at == std::u16string::npos) break;
    size_t close = 0;
    double seconds = 0;
    if (!briefing_dialog_cpp::ReadMark(s, at, &close, &seconds)) {
      // Only search moves on, not from, so the rejected mark remains inside the part being
      // collected.
      search = at + 3;
      continue;
    }
    // Times count from the start of the line, not from the previous mark: "Yes<x=2>No" shows "Yes"
    // until 60, then "No". The limit is tested before the cast because converting a double too
    // large for int32_t is undefined.
    const double ticks = seconds * 30;
    parts.push_back({CWString(s.substr(from, at - from).c_str()), ticks >= INT32_MAX ? INT32_MAX : int32_t(ticks)});
    from = search = close + 1;
  }
  // The rest after the last mark is added even when empty, so the result has at least one part.
  parts.push_back({CWString(s.substr(from).c_str()), INT32_MAX});
  return parts;
}

CBriefingDialog::CBriefingDialog(const std::vector<ParamID>& heads, const std::vector<CWString>& lines,
                                 const std::vector<CString>& voices, int32_t value)
    : m_heads(heads), m_lines(lines), m_voices(voices), m_value(value) {
  // Fits both lists to the number of lines, so that StartLine can index them by line. Missing
  // heads become 0 (no speaker) and missing voices empty.
  m_heads.resize(m_lines.size(), 0);
  m_voices.resize(m_lines.size());
}

CBriefingDialog::~CBriefingDialog() {
  if (m_voice) m_voice->Release();
}

int32_t CBriefingDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Holds the window through the message, since closing it drops the overlay's reference.
  UiRef<CInterfaceWindow> keep(this);
  switch (message) {
    case WMSG_OPEN: OnOpen(); break;
    case WMSG_CLOSED:
      StopVoice();
      if (GetBriefingOverlay() == this) SetBriefingOverlay(nullptr);
      // A briefing closed with the game's windows ends nothing in the game.
      if (m_endOrder && !IngameWindowsClosing()) SendBriefingEndOrder(m_value, m_endExtra);
      break;
    case WMSG_TIMER:
      Step(GetInterfaceClock());
      // Step may have closed the window.
      if (IsOpen()) UpdatePlacement();
      break;
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

void CBriefingDialog::OnOpen() {
  if (CInterfaceControl* model = GetControl(BRIEFING_FACE_MODEL)) {
    const RECT r = model->GetRect();
    // Rectangle and style are read before the template's control is removed; the animated button
    // takes its place with both.
    const CFrameStyle* style = model->GetFrameStyle();
    RemoveControl(this, BRIEFING_FACE_MODEL);
    m_face = MakeControl<CAnimButtonControl>(
        [&](CAnimButtonControl* c) { return c->CreateAnim(0x98010000, r, this, BRIEFING_FACE, style); });
  }
  if (CInterfaceControl* text = GetControl(BRIEFING_TEXT)) text->SetState(CSTATE_STATIC_NOWRAP, 1);
  // Text and voice of the first line wait for the first Step, so its time starts with the timer
  // and not with the opening.
  m_waiting = 1;
  UpdatePlacement();
  StartLine(0);
}

void CBriefingDialog::StartLine(int32_t n) {
  if (n < 0 || n >= int32_t(m_lines.size())) return;
  m_line = n;
  m_head = m_heads[size_t(n)] ? GetParamRecord(m_heads[size_t(n)]) : nullptr;
  if (m_face) {
    const char* picture = m_head && m_head->IsString(0) ? m_head->GetString(0) : nullptr;
    if (picture && *picture) {
      CIconItemArray items;
      const CParamRecord* animation =
          BuildIconItems(picture, m_head->GetInt(RV_PORTRAIT_FLAGS) & 0x20, m_head->GetInt(RV_PORTRAIT_ANIMATION), items, true);
      const CPlayer* local = CGame::GetLocalPlayer();
      const CGamePlayer* game = local ? local->GetGamePlayer() : nullptr;
      SetButtonIcon(m_face, items, animation, 1, game ? game->m_nTeam : 0);
    } else {
      m_face->ClearFrames();
    }
  }
  PickFaceAnimation();
  m_parts = SplitBriefingText(m_lines[size_t(n)]);
  if (m_voice) m_voice->Release();
  m_voice = m_voices[size_t(n)].IsEmpty() ? nullptr : GetSoundSample(m_voices[size_t(n)].c_str(), 1, 1);
  if (m_voice) {
    m_voiceLength = int32_t(m_voice->GetLengthSeconds() * 1000);
    // During a capture the voice is not played: its length becomes a plain duration (4000 ms gives
    // 120) and m_voiceLength is cleared, which keeps StartVoice silent and makes Step use
    // m_duration.
    if (GetIngameServices().isCaptureActive()) {
      m_duration = m_voiceLength * 30 / 1000;
      m_voiceLength = 0;
    }
  } else {
    m_voiceLength = 0;
    m_duration = BriefingTextDuration(m_lines[size_t(n)]);
  }
}

void CBriefingDialog::ShowTextPart(int32_t k) {
  m_part = k;
  CInterfaceControl* text = GetControl(BRIEFING_TEXT);
  if (!text) return;
  // An index outside the parts blanks the text; m_part keeps that index, and Step checks it before
  // use.
  if (k < 0 || k >= int32_t(m_parts.size())) {
    text->SetText(CWString());
    return;
  }
  const CWString shown = NewlinesToBreaks(m_parts[size_t(k)].text);
  text->SetText(FormatTranslated("translateBriefingFormat", shown.c_str()));
}

void CBriefingDialog::StartVoice() {
  if (m_voice && m_voiceLength > 0) PlaySound2D(m_voice, 4);
}

void CBriefingDialog::StopVoice() {
  if (m_voice) StopSoundsOfSample(m_voice);
}

void CBriefingDialog::PickFaceAnimation() {
  if (!m_head || !m_face) return;
  int32_t ranges[4], count = 0;
  // Collects the frame ranges whose first and last frame differ; equal ends mark a range as
  // unused. With none left the face stands still.
  for (int32_t r = 0; r < 4; ++r)
    if (m_head->GetInt(RV_PORTRAIT_FACE_FIRST0 + 2 * r) != m_head->GetInt(RV_PORTRAIT_FACE_LAST0 + 2 * r)) ranges[count++] = r;
  if (!count) return;
  m_faceRange = ranges[std::rand() % count];  // the face only: never the game's generator
  m_faceFrame = m_head->GetInt(RV_PORTRAIT_FACE_FIRST0 + 2 * m_faceRange);
  m_faceEnd = m_head->GetInt(RV_PORTRAIT_FACE_LAST0 + 2 * m_faceRange);
  m_face->SetItemFrame(0, m_faceFrame);
}

int32_t CBriefingDialog::StepFaceAnimation() {
  if (!m_face || m_faceRange < 0) return 0;
  // The last frame ends the range, and the 0 makes Step pick a new one. A range 4 to 6 shows 4
  // when picked, then 5 and 6. Frames only count up, so a range must run upwards.
  if (m_faceFrame == m_faceEnd) {
    m_faceRange = -1;
    return 0;
  }
  m_face->SetItemFrame(0, ++m_faceFrame);
  return 1;
}

void CBriefingDialog::Step(uint32_t now) {
  UiRef<CInterfaceWindow> keep(this);
  if (m_waiting) {
    ShowTextPart(0);
    StartVoice();
    m_waiting = 0;
    // One unit back, so the first step counts as 1 and passes the test for an unchanged clock
    // below.
    m_last = now - 1;
  }
  if (now == m_last) return;
  m_elapsed += int32_t(now - m_last);
  m_last = now;
  // The pause after a voiced line is the same after the last one.
  const bool over = m_voiceLength > 0
                        ? int64_t(m_elapsed) * 1000 / 30 >= m_voiceLength + int64_t(kBriefingVoicePause) * 1000 / 30
                        : m_elapsed >= m_duration;
  // While the game is paused the line's time runs on but the next line is held back; it follows on
  // the first step after the pause if the time is over by then.
  if (over && !CGame::IsPaused()) {
    if (!NextLine()) {
      Close();
      return;
    }
  }
  if (!StepFaceAnimation()) PickFaceAnimation();
  if (m_part >= 0 && m_part < int32_t(m_parts.size()) && m_elapsed >= m_parts[size_t(m_part)].end)
    ShowTextPart(m_part + 1);
}

int32_t CBriefingDialog::NextLine() {
  // The sounds are stopped through the sample, so this must come before its release.
  StopVoice();
  if (m_voice) m_voice->Release();
  m_voice = nullptr;
  if (m_line + 1 >= int32_t(m_lines.size())) return 0;
  StartLine(m_line + 1);
  m_elapsed = 0;
  m_last = GetInterfaceClock();
  // If the first Step has not run yet, it will show the text and start the voice of whichever line
  // is current then.
  if (!m_waiting) {
    ShowTextPart(0);
    StartVoice();
  }
  return 1;
}

int32_t CBriefingDialog::Skip(int32_t flag) {
  UiRef<CInterfaceWindow> keep(this);
  if (!NextLine()) {
    // Reached only past the last line; skipping an earlier line sends no order. The extra value 1
    // tells a skipped end from one that ran out, which sends 0.
    m_endOrder = flag;
    m_endExtra = 1;
    Close();
  }
  return 1;
}

void CBriefingDialog::UpdatePlacement() {
  int32_t x = ScaleInterfaceX(10), y = ScaleInterfaceX(10);
  if (CIngameInterface* main = GetMainInterface(); main && main->IsVisible()) {
    CInterfaceControl* anchor = main->GetControl(MAIN_MENU_BUTTON);
    // Sits below the menu button, or at the main window's top edge when that button is missing.
    // This runs on each timer message, so the window follows changes of the interface.
    y = (anchor ? anchor->GetRect().bottom : main->GetRect().top) + ScaleInterfaceX(10);
  }
  const RECT r = GetRect();
  x = AgentsPanelClearLeft(r.bottom, ScaleInterfaceX(10), x);
  if (r.left != x || r.top != y) MoveBy(x - r.left, y - r.top);
}

CBriefingDialog* OpenBriefingWindow(int32_t modal, const std::vector<ParamID>& heads,
                                    const std::vector<CWString>& lines, const std::vector<CString>& voices,
                                    int32_t value) {
  // The old briefing closes before the new one is registered, so its close handling cannot clear
  // the new overlay.
  if (CBriefingDialog* shown = GetBriefingOverlay(); shown && shown->IsOpen()) shown->Close();
  SetBriefingOverlay(nullptr);
  auto* window = static_cast<CBriefingDialog*>(
      OpenDialog(new CBriefingDialog(heads, lines, voices, value), kBriefingTemplate, 0, modal ? 1 : 0, 0, nullptr));
  if (!window) return nullptr;
  if (modal) SetInputCapture(window, 1);
  SetBriefingOverlay(window);
  return window;
}

CBriefingDialog* PlayBriefingLine(int32_t modal, ParamID head, const CWString& line, const CString& voice,
                                  int32_t value) {
  return OpenBriefingWindow(modal, {head}, {line}, {voice}, value);
}

CBriefingDialog* GetBriefingOverlay() { return briefing_dialog_cpp::g_overlay.get(); }

void SetBriefingOverlay(CBriefingDialog* window) {
  briefing_dialog_cpp::g_overlay = UiRef<CBriefingDialog>(window);
  GetIngameServices().briefingShown(window ? 1 : 0);
}

int32_t SkipBriefing(int32_t flag) {
  CBriefingDialog* shown = GetBriefingOverlay();
  if (!shown || !shown->IsOpen()) return 0;
  shown->Skip(flag);
  // Drops the reference if the window closed but is still registered.
  if (GetBriefingOverlay() && !GetBriefingOverlay()->IsOpen()) SetBriefingOverlay(nullptr);
  return 1;
}

void SendBriefingEndOrder(int32_t value, int32_t extra) {
  auto* command = new CCommand(eCommandPlayerScriptA);
  command->m_nValues[0] = uint16_t(CGame::m_nLocalPlayer);
  // Only the low 16 bits survive: 65537 is sent as 1.
  command->m_nValues[1] = uint16_t(value);
  command->m_nValues[2] = uint16_t(extra);
  GetIngameServices().issueCommand(command);
  command->Release();
}
