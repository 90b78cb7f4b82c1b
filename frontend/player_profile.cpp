#include "frontend/player_profile.h"

#include "engine/Misc/language.h"

namespace player_profile_cpp {

PlayerProfile& Current() {
  static PlayerProfile profile;
  return profile;
}
bool g_chosen = false;

}  // namespace player_profile_cpp

using namespace player_profile_cpp;

const PlayerProfile& GetCurrentProfile() {
  if (!g_chosen) {
    PlayerProfile& p = Current();
    if (!TranslateKey(p.playerName, "translateDefaultPlayerName")) p.playerName = CWString(u"Player");
  }
  return Current();
}

void SetCurrentProfile(const PlayerProfile& profile) {
  Current() = profile;
  g_chosen = true;
}

void ResetCurrentProfile() {
  Current() = PlayerProfile();
  g_chosen = false;
}
