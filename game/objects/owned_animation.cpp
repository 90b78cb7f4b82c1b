// The model animation of owned objects: the day-night rule and the mode.
#include "engine/Misc/int_math.h"
#include "game/objects/owned.h"

namespace owned_animation {

// Both bits must be set, so the masked state is compared with the whole constant; a nonzero test
// would accept either bit alone.
constexpr uint32_t kAutoAnimated = ACTIVE_ANIM_AUTO | ACTIVE_HAS_ANIMATION;

CObjectWorld::CDayPhase PhaseOf(CObjectWorld* world) { return world ? world->GetDayPhaseFlags() : CObjectWorld::CDayPhase(); }

}  // namespace owned_animation

int32_t CActive::AdvanceAnimation() {
  const int32_t result = CStoreable::AdvanceAnimation();
  if ((m_nState & owned_animation::kAutoAnimated) != owned_animation::kAutoAnimated || !m_pWorld) return result;
  const CObjectWorld::CDayPhase phase = m_pWorld->GetDayPhaseFlags();
  // The index depends only on the cell and the parameter ID, so a standing object gets the same p
  // on each call and switches once transition passes it, not by a new draw each time. Cell (100,
  // 200) with ID 5 gives 305 & 0xFF = 49.
  const uint32_t index = (static_cast<uint32_t>(CellX()) + static_cast<uint32_t>(CellY()) + m_nParamID) & 0xFF;
  const int32_t p = g_RandomTable[index];
  const bool running = (m_nState & ACTIVE_ANIM_RUNNING) != 0;
  if (phase.dawn) {
    if (running && p < phase.transition) SetVisualAnimated(0);
  } else if (phase.dusk) {
    if (!running && p < phase.transition) SetVisualAnimated(1);
  } else if (phase.night) {
    if (!running) SetVisualAnimated(1);
  } else if (phase.day) {
    if (running) SetVisualAnimated(0);
  }
  return result;
}

void CActive::SetVisualAnimated(int32_t on) {
  if (on)
    m_nState |= ACTIVE_ANIM_RUNNING;
  else
    m_nState &= ~static_cast<uint32_t>(ACTIVE_ANIM_RUNNING);
  // The state bit is already set here, so a cloaked object counts as running while its visual and
  // parts stay untouched; switching off still reaches them.
  if (on && IsCloakEffective()) return;
  CStoreable::SetVisualAnimated(on);
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
    if (m_Parts[i]) m_Parts[i]->SetVisualAnimated(on);
}

void CActive::SetAnimationMode(int32_t mode) {
  m_nState = (m_nState & ~static_cast<uint32_t>(ACTIVE_ANIM_MODE)) | (static_cast<uint32_t>(mode) & ACTIVE_ANIM_MODE);
  if (!(m_nState & ACTIVE_HAS_ANIMATION)) return;
  const bool running = (m_nState & ACTIVE_ANIM_RUNNING) != 0;
  if (!(mode & ACTIVE_ANIM_AUTO)) {
    if (running) SetVisualAnimated(0);
    return;
  }
  // Dusk is treated like night here, without the per-object threshold of AdvanceAnimation; dawn
  // alone changes nothing.
  const CObjectWorld::CDayPhase phase = owned_animation::PhaseOf(m_pWorld);
  if (!running && (phase.night || phase.dusk))
    SetVisualAnimated(1);
  else if (running && phase.day && !phase.dusk)
    SetVisualAnimated(0);
}
