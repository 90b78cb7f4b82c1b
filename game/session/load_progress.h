// The load-progress object shown while a game or campaign is set up: a title
// and named stages with weights; completing a stage advances the progress by
// its share of the total. The in-game interface draws it (SessionHooks).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "engine/Misc/refobject.h"

class CLoadProgress : public CRefObjectUnsaved {
 public:
  CLoadProgress(int32_t flag, int32_t background) : m_nFlag(flag), m_nBackground(background) {}

  // Adds the stage when its name (without regard to case) is new and sets its
  // weight; the weight counts into the total every time.
  void AddStage(const char* name, float weight);
  // Advances by the stage's weight over the total (at most 1.0) and redraws;
  // an unknown stage does nothing.
  void CompleteStage(const char* name);
  void SetTitle(const CWString& title);

  int32_t GetFlag() const { return m_nFlag; }
  int32_t GetBackground() const { return m_nBackground; }
  const CWString& GetTitle() const { return m_strTitle; }
  float GetProgress() const { return m_fProgress; }
  float GetTotal() const { return m_fTotal; }
  int32_t GetStageCount() const { return int32_t(m_Stages.size()); }
  // The stage's weight, or -1 when there is no such stage.
  float GetStageWeight(const char* name) const;

 private:
  struct Stage {
    CString name;
    float weight = 0.0f;
  };
  const Stage* Find(const char* name) const;
  void Redraw();

  int32_t m_nFlag;
  int32_t m_nBackground;
  CWString m_strTitle;
  std::vector<Stage> m_Stages;
  float m_fTotal = 0.0f;
  float m_fProgress = 0.0f;
};

// How the interface draws the object; null: nothing is drawn (headless).
using LoadProgressRedrawFn = void (*)(const CLoadProgress& progress);
void SetLoadProgressRedraw(LoadProgressRedrawFn redraw);
