// Queries of a TexParser file as the game's loaders make them: keys of
// every type at the top, then nested blocks by token.
#pragma once

#include <memory>

#include "engine/Parser/texparser.h"

namespace texparserfuzz {

inline void Walk(TexParser* p, int depth) {
  int32_t i;
  float f[16];
  char text[64];
  uint8_t bytes[32];
  p->GetInt("Count", &i, 0);
  p->GetBool("Enabled", &i, 0);
  p->GetFloat("Scale", f, 0);
  p->GetString("Name", text, sizeof text, 0);
  p->GetVector("Position", f, 0);
  p->GetMatrix("Transform", f, 0);
  p->GetData("Data", bytes, sizeof bytes, 0);
  if (depth >= 3) return;
  for (int32_t id = 0; id < 4; ++id) {
    if (!p->HasBlock(id)) continue;
    if (p->EnterBlock(id)) {
      Walk(p, depth + 1);
      p->LeaveBlock();
    }
  }
}

}  // namespace texparserfuzz
