// Animated signs at the world's map markers on the minimap: sign N is the
// interface effect "Particles\Interface\MapSigns\MapSign<N>.prt". A
// permanent marker (negative lifetime) shows the looping sign of phase
// id mod 4 (four instances, a quarter cycle apart); a marker with a
// lifetime plays its sign once. The world's marker list is game state, so
// the map only remembers which timed markers it has started and never
// changes the list.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class c_PARTICLE_EFFECT;
class c_PARTICLE_INSTANCE;
class CWorld;
struct CMapMarker;

class CMinimapSigns {
 public:
  CMinimapSigns() = default;
  ~CMinimapSigns();
  CMinimapSigns(const CMinimapSigns&) = delete;
  CMinimapSigns& operator=(const CMinimapSigns&) = delete;

  // Loads every "MapSign<N>.prt" (N 0 or more) of the sign folder.
  void Load();
  // Adds sign n from a template (the caller's reference is taken); false
  // when the effect makes no instance.
  bool AddSign(int32_t n, c_PARTICLE_EFFECT* effect);
  void Release();
  bool HasSign(int32_t n) const { return m_signs.count(n) != 0; }
  size_t SignCount() const { return m_signs.size(); }

  // A frame: starts the timed markers not started before whose sign is
  // loaded (visible: whether their cell shows on the map), then draws the
  // permanent markers and the running timed signs at the screen points
  // toScreen gives (false: not on the map). Returns the signs drawn.
  using ToScreen = bool (*)(void* context, int32_t cellX, int32_t cellY, int32_t* x, int32_t* y);
  void Collect(const CWorld* world, const std::vector<CMapMarker>& markers, ToScreen toScreen, void* context);
  int32_t Draw(const std::vector<CMapMarker>& markers, ToScreen toScreen, void* context);
  // Steps the signs drawn in the last frame and the timed ones, one step a
  // clock unit since the last, at most three; a timed sign goes when its
  // effect ends or after two of its cycles.
  void Animate(uint32_t now);

  size_t RunningOneShots() const { return m_oneShots.size(); }
  int32_t LastDrawn() const { return m_lastDrawn; }
  // Live particles of every instance (the run's report).
  int32_t LiveParticles() const;
  bool Started(int32_t markerId) const { return m_started.count(markerId) != 0; }

  // Draws an instance at a screen point (tests count the calls; the
  // default draws the particles as screen quads).
  using DrawAt = void (*)(c_PARTICLE_EFFECT* effect, c_PARTICLE_INSTANCE* instance, float x, float y);
  static void SetDrawAt(DrawAt draw);

 private:
  struct Sign {
    c_PARTICLE_EFFECT* effect = nullptr;
    c_PARTICLE_INSTANCE* loops[4] = {};
    bool inUse = false;
  };
  struct OneShot {
    c_PARTICLE_INSTANCE* instance = nullptr;
    int32_t sign = 0, x = 0, y = 0;
    int32_t stepsLeft = 0;  // two cycles of the effect, also for a looping one
  };
  std::map<int32_t, Sign> m_signs;
  std::vector<OneShot> m_oneShots;
  std::set<int32_t> m_started;  // timed markers already played
  const CWorld* m_startedWorld = nullptr;
  uint32_t m_lastStep = 0;
  bool m_stepped = false;
  int32_t m_lastDrawn = 0;
};
