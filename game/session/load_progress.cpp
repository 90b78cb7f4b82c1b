/*
 * Turns named, weighted stages into a progress fraction and calls the installed redraw function
 * whenever the title or the progress changes. Adding stages draws nothing.
 */
#include "game/session/load_progress.h"

namespace load_progress {
LoadProgressRedrawFn g_redraw = nullptr;
}  // namespace load_progress

void SetLoadProgressRedraw(LoadProgressRedrawFn redraw) { load_progress::g_redraw = redraw; }

const CLoadProgress::Stage* CLoadProgress::Find(const char* name) const {
  for (const Stage& stage : m_Stages)
    if (EqualStringNoCase(stage.name, name ? name : "")) return &stage;
  return nullptr;
}

void CLoadProgress::AddStage(const char* name, float weight) {
  Stage* stage = const_cast<Stage*>(Find(name));
  if (!stage) {
    m_Stages.push_back({CString(name ? name : ""), 0.0f});
    stage = &m_Stages.back();
  }
  // Adding a known stage replaces its weight but not its share of the total: 3.0 and then 2.0
  // leave weight 2.0 and total 5.0.
  stage->weight = weight;
  m_fTotal += weight;
}

void CLoadProgress::CompleteStage(const char* name) {
  const Stage* stage = Find(name);
  if (!stage) return;
  // Completing a stage twice advances twice, hence the limit below.
  if (m_fTotal > 0.0f) m_fProgress += stage->weight / m_fTotal;
  if (m_fProgress > 1.0f) m_fProgress = 1.0f;
  Redraw();
}

void CLoadProgress::SetTitle(const CWString& title) {
  m_strTitle = title;
  Redraw();
}

float CLoadProgress::GetStageWeight(const char* name) const {
  const Stage* stage = Find(name);
  return stage ? stage->weight : -1.0f;
}

void CLoadProgress::Redraw() {
  if (load_progress::g_redraw) load_progress::g_redraw(*this);
}
