// The briefing window: a scripted conversation over the game view, line by
// line, each with its speaker's face, text and voice. It does not pause the
// game; Escape skips to the next line and past the last one. Closing it
// tells the mission script through order 140.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "game/objects/param_database.h"
#include "ingame/windows/ingame_dialog.h"

class CAnimButtonControl;
class CSoundSample;

constexpr int32_t kBriefingTemplate = 15581;
enum : int32_t {
  BRIEFING_FACE_MODEL = 1036,
  BRIEFING_FACE = 1028,
  BRIEFING_TEXT = 1387,
};

// Line lengths without a voice, in 1/30 s: 3 per non-blank character,
// within 90..690; the pause after a voiced line.
int32_t BriefingTextDuration(const CWString& line);
constexpr int32_t kBriefingVoicePause = 15;

struct BriefingTextPart {
  CWString text;
  int32_t end = 0;  // 1/30 s from the line's start; INT32_MAX for the last part
};
// Cuts a line at its "<x=T>" time marks (T seconds, read independently of
// the locale); marks that do not read as a number stay in the text.
std::vector<BriefingTextPart> SplitBriefingText(const CWString& line);

class CBriefingDialog : public CIngameDialog {
 public:
  CBriefingDialog(const std::vector<ParamID>& heads, const std::vector<CWString>& lines,
                  const std::vector<CString>& voices, int32_t value);
  ~CBriefingDialog() override;
  int32_t GetWindowKind() override { return DIALOG_KIND_BRIEFING; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  // The next line, or closing past the last one (flag: send the end order).
  int32_t Skip(int32_t flag);
  int32_t GetCurrentLine() const { return m_line; }
  const std::vector<CWString>& GetLines() const { return m_lines; }
  int32_t GetCurrentPart() const { return m_part; }
  CSoundSample* GetVoice() const { return m_voice; }
  // One step of the window's timer (1/30 s clock value).
  void Step(uint32_t now);

 private:
  void OnOpen();
  void StartLine(int32_t n);
  int32_t NextLine();
  void ShowTextPart(int32_t k);
  void StartVoice();
  void StopVoice();
  void PickFaceAnimation();
  int32_t StepFaceAnimation();
  void UpdatePlacement();

  int32_t m_endOrder = 1, m_endExtra = 0, m_line = -1;
  std::vector<ParamID> m_heads;
  std::vector<CWString> m_lines;
  std::vector<CString> m_voices;
  CSoundSample* m_voice = nullptr;
  int32_t m_value = 0, m_duration = 0;
  const CParamRecord* m_head = nullptr;
  CAnimButtonControl* m_face = nullptr;
  std::vector<BriefingTextPart> m_parts;
  int32_t m_part = 0, m_elapsed = 0, m_faceRange = -1, m_faceFrame = 0, m_faceEnd = 0;
  uint32_t m_last = 0;
  int32_t m_waiting = 1, m_voiceLength = 0;
};

// Closes a shown briefing, then opens the new one (modal: it takes the
// exclusive input capture); returns it or null.
CBriefingDialog* OpenBriefingWindow(int32_t modal, const std::vector<ParamID>& heads,
                                    const std::vector<CWString>& lines, const std::vector<CString>& voices,
                                    int32_t value);
CBriefingDialog* PlayBriefingLine(int32_t modal, ParamID head, const CWString& line, const CString& voice,
                                  int32_t value);
// The briefing window while it is shown (the controller's overlay).
CBriefingDialog* GetBriefingOverlay();
void SetBriefingOverlay(CBriefingDialog* window);
// Skips the shown briefing (Escape: flag 1; a replayed order 140: flag 0).
// Returns 1 when a briefing was shown.
int32_t SkipBriefing(int32_t flag);
// Order 140 for the local player with the value's low 16 bits and the extra.
void SendBriefingEndOrder(int32_t value, int32_t extra);
