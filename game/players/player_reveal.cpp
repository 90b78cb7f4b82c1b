// Revealing points: where a player's sensors show what lies beyond its
// sight. The buildings layer says which objects reveal and how far.
#include "game/objects/storeable.h"
#include "game/players/player.h"
#include "game/players/player_services.h"

int32_t FindRevealingPoint(const std::vector<RevealingPoint>& points, int32_t x, int32_t y) {
  for (size_t i = 0; i < points.size(); ++i)
    if (GameDistance(x - int32_t(points[i].x), y - int32_t(points[i].y)) < int32_t(points[i].radius))
      return static_cast<int32_t>(i);
  return -1;
}

void CPlayer::GetRevealingPoints(std::vector<RevealingPoint>* out) const {
  if (!out) return;
  out->clear();
  const CPlayerServices& s = GetPlayerServices();
  if (!s.revealingPoint) return;
  for (const std::vector<CActive*>* list : {&m_arrUnits, &m_arrBuildings})
    for (CActive* object : *list) {
      RevealingPoint point;
      if (object && s.revealingPoint(object, &point)) out->push_back(point);
    }
}
