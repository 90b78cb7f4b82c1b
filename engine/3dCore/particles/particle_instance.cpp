// Instance lifecycle, per-frame update and emission, birth on the emitter
// shapes, and ageing and motion of particles.
#include "engine/3dCore/particles/particle_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/Math/det_math.h"
#include "engine/Misc/int_math.h"

// Plays one instance of a particle effect, from binding its tracks to removing its last particle.
// Start creates an emitter instance for each usable track and Bind loads it from the template;
// after that Update walks the emitters once per frame. EmitterStep advances an emitter's cursors,
// places it on its path and turns the emission rate into births, which become particles or further
// child emitters, and then ages the particles. Emitters and particles point into the
// reference-counted effect, so replacing the effect means repointing or dropping them. Spawning
// children can reallocate the emitter array, so code running across a spawn works by index.
int32_t ParticleWindX = 0, ParticleWindY = 0;

namespace particle_instance {

// Accepts a 256 by 256 cell map with everything above height zero. StepParticle passes x and y
// already divided by 256, but z at full resolution.
int DefaultGroundTest(int32_t x, int32_t y, int32_t z) { return x >= 0 && x < 256 && y >= 0 && y < 256 && z > 0; }
void DefaultGroundHeight(uint16_t* point, int32_t) { point[2] = 0; }
int DefaultTrackFilter(const c_PARTICLE_TRACK* t) { return t->HitMaskOnly == 0 && t->Hidden == 0; }
ParticleGroundTestFn g_GroundTest = DefaultGroundTest;
ParticleGroundHeightFn g_GroundHeight = DefaultGroundHeight;
// Serves as a repeat count that RepeatsDone does not reach in practice; IsOver compares against it
// to skip endless emitters.
constexpr int32_t kForever = 2147483647;
constexpr int32_t kMaxBirthsPerFrame = 1 << 20;
// Child emitter instances of one instance; more are not made.
constexpr size_t kMaxEmitterInstances = 65536;

// Angles use 256 units per turn, and the mask wraps values outside one turn: 300 becomes 44 and -1
// becomes 255.
uint8_t Angle(float a) { return static_cast<uint8_t>(ParticleTrunc(a) & 255); }

// Start uses this both to count tracks and to fill the array, so the two passes agree on the
// number of emitters. The filter runs after the usability test has accepted the index.
bool Makes(const c_PARTICLE_EFFECT* e, int32_t track) {
  return e->IsTrackUsable(track) && ParticleTrackFilter(e->Tracks[static_cast<size_t>(track)].get());
}

// A (value, spread) pair of emitter tables with weight w.
float EmitterPair(const c_PARTICLE_EMITTER* e, int k, int32_t i, float w, int noRandom) {
  // Table k holds the value and table k + 1 the spread. A value of 10 with spread 4 and weight 0.5
  // gives 12, or 10 when the NoRandom flag is set.
  float v = e->Table(k, i);
  if (!e->NoRandom[noRandom]) v += w * e->Table(k + 1, i);
  return v;
}

// Works like EmitterPair, but samples the curves by the particle's age within its life instead of
// by a frame index.
float TypePair(const c_PARTICLE_TYPE* t, int k, int32_t age, int32_t life, float w, int noSpread) {
  float v = t->Sample(k, age, life);
  if (!t->NoSpread[noSpread]) v += w * t->Sample(k + 1, age, life);
  return v;
}

// Reads tables 0 to 5 with weights 0 to 2. The weights are drawn once in Bind, so an emitter
// follows one consistent path through its life and the end-minus-start shift in EmitterStep
// matches that path.
void PositionPairs(const c_PARTICLE_EMITTER_INSTANCE& x, int32_t i, float* out) {
  for (int a = 0; a < 3; ++a) out[a] = EmitterPair(x.Emitter, 2 * a, i, x.Random[a], a);
}
// Uses tables 6 to 11 with weights 3 to 5, again fixed by Bind.
void RotationPairs(const c_PARTICLE_EMITTER_INSTANCE& x, int32_t i, float* out) {
  for (int a = 0; a < 3; ++a) out[a] = EmitterPair(x.Emitter, 6 + 2 * a, i, x.Random[3 + a], 3 + a);
}

}  // namespace particle_instance

using namespace particle_instance;

ParticleTrackFilterFn ParticleTrackFilter = DefaultTrackFilter;
// Passing null restores the built-in test, so the stored pointer can be called without a check.
void ParticleSetGroundTest(ParticleGroundTestFn fn) { g_GroundTest = fn ? fn : DefaultGroundTest; }
int ParticleGroundTest(int32_t x, int32_t y, int32_t z) { return g_GroundTest(x, y, z); }
void ParticleSetGroundHeight(ParticleGroundHeightFn fn) { g_GroundHeight = fn ? fn : DefaultGroundHeight; }
void ParticleGroundHeight(uint16_t* point, int32_t flag) { g_GroundHeight(point, flag); }

// ---------------------------------------------------------------------------
// Emitter instances

c_PARTICLE_EMITTER_INSTANCE::c_PARTICLE_EMITTER_INSTANCE(c_PARTICLE_EMITTER_INSTANCE&& o) noexcept {
  *this = std::move(o);
}

// Runs when the emitter array grows or when an element is erased from its middle. Whatever this
// object owned is freed first; then the matrix, weights and particle list change owner and the
// source is left with nulls, so its destructor cannot free them a second time.
c_PARTICLE_EMITTER_INSTANCE& c_PARTICLE_EMITTER_INSTANCE::operator=(c_PARTICLE_EMITTER_INSTANCE&& o) noexcept {
  if (this == &o) return *this;
  DestroyParticles();
  ParticleMatrixFree(Matrix);
  delete[] FaceWeights;
  // Plain fields first, then the owned pointers change hands.
  CString name = std::move(o.Name);
  c_PARTICLE_MATRIX* matrix = o.Matrix;
  float* weights = o.FaceWeights;
  c_PARTICLE *first = o.First, *last = o.Last;
  o.Matrix = nullptr;
  o.FaceWeights = nullptr;
  o.First = o.Last = nullptr;
  o.LiveCount = 0;
  EmitterIndex = o.EmitterIndex, Emitter = o.Emitter, TypeIndex = o.TypeIndex, Type = o.Type, Track = o.Track;
  SpawnsEmitters = o.SpawnsEmitters, IsChild = o.IsChild;
  StartFrame = o.StartFrame, DurationFrames = o.DurationFrames, CycleFrames = o.CycleFrames;
  PauseFrames = o.PauseFrames, RepeatCount = o.RepeatCount;
  Frozen = o.Frozen, Stoppable = o.Stoppable, KeepOnReset = o.KeepOnReset;
  memcpy(Random, o.Random, sizeof Random);
  Random2 = o.Random2, SharedRandom = o.SharedRandom;
  FaceWeightsIndex = o.FaceWeightsIndex, EmissionScale = o.EmissionScale;
  memcpy(BasePosition, o.BasePosition, sizeof BasePosition);
  memcpy(BaseRotation, o.BaseRotation, sizeof BaseRotation);
  Seed = o.Seed;
  memcpy(Position, o.Position, sizeof Position);
  memcpy(Rotation, o.Rotation, sizeof Rotation);
  RepeatsDone = o.RepeatsDone, CycleFrame = o.CycleFrame, TableIndex = o.TableIndex;
  AtCycleStart = o.AtCycleStart, PlacementPending = o.PlacementPending, PauseLeft = o.PauseLeft;
  ThinCounter = o.ThinCounter, EmitAccumulator = o.EmitAccumulator;
  CountFlag = o.CountFlag, DrawnCount = o.DrawnCount, PeakCount = o.PeakCount, SpawnedCount = o.SpawnedCount;
  Matrix = matrix;
  FaceWeights = weights;
  First = first;
  Last = last;
  int32_t live = 0;
  // The live count is taken from the list itself, because the source's counter has already been
  // zeroed above.
  for (c_PARTICLE* p = First; p; p = p->Next) ++live;
  LiveCount = live;
  Name = std::move(name);
  return *this;
}

c_PARTICLE_EMITTER_INSTANCE::~c_PARTICLE_EMITTER_INSTANCE() {
  DestroyParticles();
  ParticleMatrixFree(Matrix);
  delete[] FaceWeights;
}

// Reads the next link before freeing, since the node may not be touched afterwards. Resetting both
// ends lets Append start a new list.
void c_PARTICLE_EMITTER_INSTANCE::DestroyParticles() {
  for (c_PARTICLE* p = First; p;) {
    c_PARTICLE* next = p->Next;
    ParticleFree(p);
    p = next;
  }
  First = Last = nullptr;
  LiveCount = 0;
}

// Adds at the tail, so the list stays in birth order. The particle belongs to this emitter from
// here on.
void c_PARTICLE_EMITTER_INSTANCE::Append(c_PARTICLE* p) {
  p->Next = nullptr;
  if (Last)
    Last->Next = p;
  else
    First = p;
  Last = p;
  ++LiveCount;
}

// ---------------------------------------------------------------------------
// Lifecycle

c_PARTICLE_INSTANCE::~c_PARTICLE_INSTANCE() {
  // Emitters go first because they and their particles hold raw pointers into the effect released
  // next.
  Emitters.clear();
  if (Effect) ParticleEffectRelease(Effect);
  Effect = nullptr;
}

// Begins playing a template, replacing whatever ran before. Returns 0 and leaves the instance
// empty when the template is null or has no track that passes Makes.
int c_PARTICLE_INSTANCE::Start(c_PARTICLE_EFFECT* effect) {
  Frame = 0;
  int32_t usable = 0;
  if (effect)
    for (int32_t t = 0; t < static_cast<int32_t>(effect->Tracks.size()); ++t) usable += Makes(effect, t);
  if (usable == 0) {
    // Emitter instances of an earlier template must not outlive it.
    Emitters.clear();
    if (Effect) ParticleEffectRelease(Effect);
    Effect = nullptr;
    return 0;
  }
  // The new reference is taken before the old one is dropped, so restarting with the same effect
  // cannot bring its count to zero in between.
  ParticleEffectAddRef(effect);
  if (Effect) ParticleEffectRelease(Effect);
  Effect = effect;
  Suspended = Stopping = Finished = Frozen = 0;
  OwnerValue = 0;
  // Must be drawn before the Bind calls below, which derive fixed seeds from it. Endless likewise
  // has to be cleared first, because Bind sets it for endlessly repeating tracks.
  Seed = ParticleRandomNext();
  Endless = 0;
  OwnerFlag = 0;
  AllStoppable = 1;
  // Peak counts survive a restart. They are matched by position in the array, not by track name,
  // and must be put back after Bind, which zeroes them.
  std::vector<int32_t> peaks;
  for (const auto& x : Emitters) peaks.push_back(x.PeakCount);
  Emitters.clear();
  Emitters.resize(static_cast<size_t>(usable));
  size_t k = 0;
  for (int32_t t = 0; t < static_cast<int32_t>(effect->Tracks.size()); ++t) {
    if (!Makes(effect, t)) continue;
    Bind(Emitters[k], t, nullptr, 0);
    if (k < peaks.size()) Emitters[k].PeakCount = peaks[k];
    if (!Emitters[k].Stoppable) AllStoppable = 0;
    ++k;
  }
  return 1;
}

// Loads an emitter instance from a track and resets it to its first frame. Start passes no parent;
// SpawnChildren passes one along with a seed drawn from it. The index must belong to a usable
// track, as the emitter and type lookups here are unchecked.
void c_PARTICLE_INSTANCE::Bind(c_PARTICLE_EMITTER_INSTANCE& x, int32_t trackIndex,
                               const c_PARTICLE_EMITTER_INSTANCE* parent, int32_t parentSeed) {
  c_PARTICLE_TRACK* track = Effect->Tracks[static_cast<size_t>(trackIndex)].get();
  c_PARTICLE_EMITTER* e = Effect->Emitters[static_cast<size_t>(track->EmitterIndex)].get();
  float F = static_cast<float>(Effect->FramesPerSecond);
  x.DestroyParticles();
  x.IsChild = parent != nullptr;
  x.CountFlag = track->CountFlag;
  x.DrawnCount = 0;
  x.Name = track->Name;
  x.SpawnedCount = 0;
  x.PeakCount = 0;
  x.EmitterIndex = track->EmitterIndex;
  x.Emitter = e;
  x.Track = track;
  if (track->NoType) {
    x.TypeIndex = -1, x.Type = nullptr, x.SpawnsEmitters = 1;
  } else {
    x.TypeIndex = track->TypeIndex, x.Type = Effect->ParticleTypes[static_cast<size_t>(track->TypeIndex)].get();
    x.SpawnsEmitters = 0;
  }
  if (e->FixedSeed) {
    // A fixed seed mixes the emitter's own seed with the instance seed, or with the parent's draw
    // for a child, and takes one generator step. A sum of 0 gives 38 and a sum of 1 gives 41.
    // Emitters with equal seeds under the same base therefore draw the same sequence.
    int32_t b = (parent ? parentSeed : Seed) & 0xFFFF;
    x.Seed = static_cast<int32_t>(
        ((static_cast<uint32_t>((b + e->Seed) & 0x7FFF) * 214013u + 2531011u) >> 16) & 0x7FFF);
  } else {
    x.Seed = ParticleRandomNext();
  }
  x.StartFrame = ParticleTrunc(F * track->Delay);
  x.DurationFrames = ParticleTrunc(F * e->Duration);
  // The path tables can run faster or slower than emission. At 30 frames per second, a duration of
  // 2 and a speed of 2 give 60 duration frames but 30 cycle frames. Zero speed falls back to the
  // duration and avoids dividing by zero.
  x.CycleFrames = e->Speed == 0 ? ParticleTrunc(F * e->Duration) : ParticleTrunc(e->Duration / e->Speed * F);
  x.PauseFrames = ParticleTrunc(F * track->Pause);
  if (track->RepeatMode == 1) {
    // Counts the runs after the first, so a track asking for 3 stores 2 and plays three times.
    x.RepeatCount = track->RepeatCount - 1;
  } else if (track->RepeatMode == 2) {
    x.RepeatCount = kForever;
    Endless = 1;
  } else {
    x.RepeatCount = 0;
  }
  x.Frozen = track->Frozen != 0, x.Stoppable = track->Stoppable != 0, x.KeepOnReset = track->KeepOnReset != 0;
  // These draws come from the emitter's own generator and so must follow the seeding above.
  // Changing their number or order shifts every later draw of a fixed-seed emitter.
  for (float& r : x.Random) r = EmitterRandomFraction(&x);
  x.Random2 = EmitterRandomFraction(&x);
  x.SharedRandom = (x.Type && x.Type->ColourRandomMode == 2) ? ParticleRandomFraction() : 0.0f;
  ParticleMatrixFree(x.Matrix);
  x.Matrix = nullptr;
  delete[] x.FaceWeights;
  x.FaceWeights = nullptr;
  if (e->Shape == 1) {
    // Holds six cumulative face weights, owned by the instance. They match frame 0, which is why
    // FaceWeightsIndex starts at 0.
    x.FaceWeights = new float[6];
    ComputeFaceWeights(x.FaceWeights, std::fabs(e->Table(24, 0)), std::fabs(e->Table(25, 0)),
                       std::fabs(e->Table(26, 0)), e->FaceMask);
  }
  x.FaceWeightsIndex = 0;
  x.EmissionScale = 1.0f;
  for (int a = 0; a < 3; ++a) x.BasePosition[a] = x.BaseRotation[a] = x.Position[a] = x.Rotation[a] = 0;
  x.RepeatsDone = 0;
  x.CycleFrame = x.TableIndex = 0;
  if (track->RandomStart && x.DurationFrames >= 1) {
    x.CycleFrame = EmitterRandomNext(&x) % x.DurationFrames;
    // Scales the random start into the path tables. With 60 duration frames, 30 cycle frames and a
    // start at 40, the table index is 20. The product is formed in 64 bits so long cycles cannot
    // overflow it.
    x.TableIndex = x.DurationFrames == x.CycleFrames
                       ? x.CycleFrame
                       : static_cast<int32_t>(static_cast<int64_t>(x.CycleFrames) * x.CycleFrame / x.DurationFrames);
  }
  x.PauseLeft = 0;
  x.LiveCount = 0;
  x.ThinCounter = 0;
  // Lets the first step emit on frame 0 instead of advancing past it. A random start in mid-run
  // leaves this off.
  x.AtCycleStart = x.CycleFrame == 0;
  x.PlacementPending = 1;
  x.EmitAccumulator = 0;
}

// Moves the emitter cursors to absolute frame t without simulating the frames between. Live
// particles and the repeat counters are left as they are.
void c_PARTICLE_INSTANCE::SetTime(int32_t t, int32_t onlyStoppable) {
  for (auto& x : Emitters) {
    if (onlyStoppable && !x.Stoppable) continue;
    int64_t c = static_cast<int64_t>(t) - x.StartFrame, D = x.DurationFrames, C = x.CycleFrames, P = x.PauseFrames;
    // Modulo by a non-positive length counts as one frame.
    auto mod = [](int64_t a, int64_t m) { return static_cast<int32_t>(m > 0 ? a % m : 0); };
    if (c <= 0) {
      x.CycleFrame = 0, x.TableIndex = 0, x.PauseLeft = 0, x.AtCycleStart = 1;
    } else if (c <= D) {
      // A run covers frames 0 to D inclusive, and the path wraps after C + 1 frames: with C = 30,
      // frame 40 lands on table index 9.
      x.CycleFrame = static_cast<int32_t>(c), x.AtCycleStart = 0, x.TableIndex = mod(c, C + 1), x.PauseLeft = 0;
    } else if (P <= 0) {
      x.TableIndex = mod(c, C + 1);
      // Without a pause the runs follow each other directly. With D = 10, frame 25 is frame 3 of
      // the third run.
      x.CycleFrame = mod(c, D + 1);
      x.AtCycleStart = x.CycleFrame == 0;
      x.PauseLeft = 0;
    } else {
      int32_t e = mod(c, P + D + 1);
      if (e > D) {
        x.CycleFrame = 0, x.PauseLeft = static_cast<int32_t>(-D), x.AtCycleStart = 1;
      } else {
        x.CycleFrame = e, x.PauseLeft = 0, x.AtCycleStart = e == 0;
      }
      x.TableIndex = C == D ? x.CycleFrame : mod(c, C + 1);
    }
  }
  // Frame is shared by all emitters, so it moves only if none was skipped; otherwise the untouched
  // emitters would see their start delays shift.
  if (!(onlyStoppable && !AllStoppable)) Frame = std::max(t, 0);
}

// Stopping silences the stoppable emitters while their particles keep ageing. A restart rewinds
// those same emitters and leaves the others running.
void c_PARTICLE_INSTANCE::SetStopped(int32_t flag, int32_t restart) {
  Stopping = flag != 0;
  if (restart) SetTime(0, 1);
}

// Ends emission but lets live particles finish. Each emitter is put at the end of its last run, so
// nothing more is due from it. Frozen has to be cleared because Update returns on it before it
// looks at Finished.
void c_PARTICLE_INSTANCE::Finish() {
  for (auto& x : Emitters) {
    x.CycleFrame = x.DurationFrames, x.TableIndex = x.CycleFrames, x.RepeatsDone = x.RepeatCount, x.Frozen = 0;
  }
  Frozen = Endless = Suspended = 0;
  Finished = 1;
}

// Ends emission as Finish does, but also removes the particles at once, except on emitters marked
// KeepOnReset, whose particles age out.
void c_PARTICLE_INSTANCE::Reset() {
  for (auto& x : Emitters) {
    x.CycleFrame = x.DurationFrames, x.TableIndex = x.CycleFrames, x.RepeatsDone = x.RepeatCount, x.Frozen = 0;
    if (!x.KeepOnReset) x.DestroyParticles();
  }
  Frozen = Endless = 0;
  Finished = 1;
}

// Swaps the template under a running instance. Tracks are matched by name, while emitters and
// types are looked up by their stored indices; an emitter instance with no match is dropped
// together with its particles.
void c_PARTICLE_INSTANCE::Rebind(c_PARTICLE_EFFECT* effect) {
  ParticleEffectAddRef(effect);
  if (Effect) ParticleEffectRelease(Effect);
  Effect = effect;
  if (!effect) {
    Emitters.clear();
    return;
  }
  // The index advances only for emitters that stay, because an erase moves the next one into the
  // current slot.
  for (size_t i = 0; i < Emitters.size();) {
    auto& x = Emitters[i];
    int32_t t = effect->FindTrack(x.Name.c_str());
    bool fits = t >= 0 && x.EmitterIndex >= 0 && x.EmitterIndex < static_cast<int32_t>(effect->Emitters.size()) &&
                (x.SpawnsEmitters ||
                 (x.TypeIndex >= 0 && x.TypeIndex < static_cast<int32_t>(effect->ParticleTypes.size())));
    if (!fits) {
      Emitters.erase(Emitters.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    x.Track = effect->Tracks[static_cast<size_t>(t)].get();
    x.Emitter = effect->Emitters[static_cast<size_t>(x.EmitterIndex)].get();
    x.Type = x.SpawnsEmitters ? nullptr : effect->ParticleTypes[static_cast<size_t>(x.TypeIndex)].get();
    // Particles hold their own type pointer, which would otherwise still refer to the previous
    // template.
    for (c_PARTICLE* p = x.First; p; p = p->Next) p->Type = x.Type;
    ++i;
  }
}

void c_PARTICLE_INSTANCE::SetEffectByName(const char* name) {
  c_PARTICLE_EFFECT* e = name ? ParticleEffectLoad(name) : nullptr;
  if (!e) {
    Emitters.clear();
    return;
  }
  Rebind(e);
  // Rebind took its own reference, so the one obtained by loading is given back.
  ParticleEffectRelease(e);
}

void c_PARTICLE_INSTANCE::ReleaseEffect() {
  if (Effect) ParticleEffectRelease(Effect);
  Effect = nullptr;
}

int32_t c_PARTICLE_INSTANCE::SetEmissionPercent(int32_t percent) {
  // Scales births per frame: 50 halves them. Only emitters present now are affected, since Bind
  // resets the scale to 1 for those created later.
  for (auto& x : Emitters) x.EmissionScale = static_cast<float>(percent) * 0.01f;
  return static_cast<int32_t>(Emitters.size());
}

void c_PARTICLE_INSTANCE::GetTransform(int32_t* position, uint8_t* angles, ParticleTransformCallback cb,
                                       void* user) {
  // The callback receives the stored arrays before they are copied, so it can update them and the
  // caller sees the new values.
  if (cb) cb(user, Position, Rotation);
  memcpy(position, Position, sizeof Position);
  memcpy(angles, Rotation, sizeof Rotation);
}

// Not a plain query: it ages the particles of each emitter by one frame, frozen emitters included.
// Update already calls it for finished, suspended and fully stopped instances, so an extra call in
// the same frame makes particles run faster.
int c_PARTICLE_INSTANCE::IsAlive() {
  if (!ParticlesEnabled) return 1;
  int r = Suspended || Stopping;
  for (auto& x : Emitters) {
    // Runs for each emitter even after r is set; leaving the loop early would stop the remaining
    // particles from ageing.
    if (UpdateParticles(x)) r = 1;
    if (x.StartFrame > Frame && !Finished) r = 1;
  }
  return r;
}

// Unlike IsAlive this changes nothing. Endless emitters are skipped rather than counted as
// unfinished, so they do not hold back the answer.
int c_PARTICLE_INSTANCE::IsOver() const {
  for (const auto& x : Emitters) {
    if (x.RepeatCount == kForever) continue;
    bool over = !x.First && x.StartFrame <= Frame && x.PauseLeft <= 0 && !x.AtCycleStart &&
                x.CycleFrame >= x.DurationFrames && x.RepeatsDone >= x.RepeatCount;
    if (!over) return 0;
  }
  return 1;
}

int c_PARTICLE_INSTANCE::HasPlayedOnce() const {
  if (Suspended) return 1;
  if (Stopping) {
    if (AllStoppable) return 1;
    // While stopping, the first emitter that cannot be stopped decides, since the stoppable ones
    // may no longer complete a run.
    for (const auto& x : Emitters)
      if (!x.Stoppable) return x.RepeatsDone > 0;
    return 1;
  }
  return Emitters.empty() ? 1 : Emitters[0].RepeatsDone > 0;
}

int c_PARTICLE_INSTANCE::HasParticles() const {
  for (const auto& x : Emitters)
    if (x.First) return 1;
  return 0;
}
int c_PARTICLE_INSTANCE::AnyKeepOnReset() const {
  for (const auto& x : Emitters)
    if (x.KeepOnReset) return 1;
  return 0;
}
int c_PARTICLE_INSTANCE::UsesOwnerTransform() const {
  for (const auto& x : Emitters)
    if ((x.Type && x.Type->WorldSpace == 1) || (x.Emitter && x.Emitter->PlacementMode == 1)) return 1;
  return 0;
}
int c_PARTICLE_INSTANCE::HasBeamTypes() const {
  if (!Effect) return 0;
  for (const auto& t : Effect->ParticleTypes)
    if (t->Kind == PARTICLE_KIND_BEAM) return 1;
  return 0;
}
int32_t c_PARTICLE_INSTANCE::SumCountedLive() const {
  int32_t s = 0;
  for (const auto& x : Emitters)
    if (x.CountFlag) s += x.LiveCount;
  return s;
}
int32_t c_PARTICLE_INSTANCE::SumCountedDrawn() const {
  int32_t s = 0;
  for (const auto& x : Emitters)
    if (x.CountFlag) s += x.DrawnCount;
  return s;
}

void c_PARTICLE_INSTANCE::AddLights(const float* first, const float* second) {
  if (!g_ParticleEmitterLights) return;
  bool placed = false;
  float parent[16];
  for (auto& x : Emitters) {
    if (!x.Emitter || !x.Emitter->EmitsLight || Suspended || Finished) continue;
    if ((Stopping && x.Stoppable) || x.StartFrame > Frame || x.PauseLeft != 0) continue;
    if (!(x.CycleFrame < x.DurationFrames || x.RepeatsDone < x.RepeatCount)) continue;
    // The parent matrix is built once, for the first emitter that passes the tests above, and
    // reused for the rest.
    if (!placed) {
      placed = true;
      if (second && first) {
        ParticleMatrixMultiply(parent, first, second);
      } else if (second) {
        memcpy(parent, second, sizeof parent);
      } else {
        ParticleMatrixFromAngles(parent, Rotation[0], Rotation[1], Rotation[2]);
        // Without a second matrix the instance's own pose is used. 256 position units become 24
        // matrix units, and height is measured from 4096: x = 512 gives 48 and z = 4096 gives 0.
        parent[12] = Position[0] / 256.0f * 24.0f;
        parent[13] = Position[1] / 256.0f * 24.0f;
        parent[14] = (Position[2] / 256.0f - 16.0f) * 24.0f;
      }
    }
    ParticlesEmitterLight(this, &x, x.Emitter, parent);
  }
}

// ---------------------------------------------------------------------------
// Update and emission

int c_PARTICLE_INSTANCE::Update(ParticleTransformCallback cb, void* user) {
  // Advances the instance by one frame and returns 0 once nothing is left to play. Disabled or
  // frozen instances report 1 without moving anything.
  if (!ParticlesEnabled || Frozen) return 1;
  if (Finished) return IsAlive();
  // Particles go on ageing here but Frame stands still, so start delays do not run down meanwhile.
  if (Suspended || (Stopping && AllStoppable)) {
    IsAlive();
    return 1;
  }
  int r = 0, allFrozen = 1;
  // The size is read again on each pass, so children appended by a step are themselves stepped in
  // the same frame.
  for (size_t i = 0; i < Emitters.size();) {
    auto& x = Emitters[i];
    // A frozen emitter runs normally until it has a live particle, and is then held as it is.
    if (x.Frozen && x.First) {
      r = 1;
      ++i;
      continue;
    }
    allFrozen = 0;
    if (x.StartFrame > Frame || (Stopping && x.Stoppable)) {
      // An emitter that is waiting or stopped gives no births, but its existing particles still
      // age.
      UpdateParticles(x);
      r = 1;
    } else if (EmitterStep(i, cb, user)) {
      r = 1;
    } else if (Emitters[i].IsChild) {
      // A finished child is removed, while top-level emitters keep their place. The array is
      // indexed afresh because the step may have reallocated it, and the index stays put because
      // the next element moves into this slot.
      Emitters.erase(Emitters.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
  // Once each emitter is held with particles, later updates can return at once.
  if (allFrozen && r) Frozen = 1;
  ++Frame;
  return r;
}

// Advances one emitter: cursors first, then placement, births and ageing. Returns 0 when its runs
// are used up and no particle remains, which allows Update to remove a child.
int c_PARTICLE_INSTANCE::EmitterStep(size_t i, ParticleTransformCallback cb, void* user) {
  auto* x = &Emitters[i];
  const c_PARTICLE_EMITTER* E = x->Emitter;
  if (!E) return 0;
  int emitting = 0;
  // The table index runs from 0 to CycleFrames inclusive before wrapping, so 3 cycle frames give
  // 0, 1, 2, 3, 0.
  auto advanceTable = [x] { x->TableIndex = x->TableIndex < x->CycleFrames ? x->TableIndex + 1 : 0; };
  if (x->PauseLeft > 0) {
    --x->PauseLeft;
    UpdateParticles(*x);
    return 1;
  }
  if (x->AtCycleStart) {
    // Emits at the current cursor without advancing. A run of 3 duration frames therefore emits on
    // four frames, 0 to 3.
    x->AtCycleStart = 0;
    emitting = 1;
  } else if (x->CycleFrame < x->DurationFrames) {
    ++x->CycleFrame;
    advanceTable();
    emitting = 1;
  } else if (x->RepeatsDone < x->RepeatCount) {
    advanceTable();
    ++x->RepeatsDone;
    x->CycleFrame = 0;
    if (x->PauseFrames > 0) {
      // The current step counts as the first paused frame. A pause of 3 stores 2, so two more
      // steps wait and the one after them starts the run.
      x->PauseLeft = x->PauseFrames - 1;
      x->AtCycleStart = 1;
      return 1;
    }
    emitting = 1;
  } else if (!x->First) {
    return 0;
  }
  // Remembers whether this step does the first placement. The table index can be 0 then without a
  // cycle having ended, so the shift further down must not happen.
  int p = x->PlacementPending;
  if (x->PlacementPending && !x->IsChild) {
    x->PlacementPending = 0;
    if (E->PlacementMode == 1) {
      int32_t pos[3];
      uint8_t ang[3];
      // The owner's pose is captured once, on the first placement. From then on the emitter moves
      // relative to that point rather than with the owner.
      GetTransform(pos, ang, cb, user);
      for (int a = 0; a < 3; ++a) {
        x->BasePosition[a] = x->Position[a] = static_cast<float>(pos[a]);
        x->BaseRotation[a] = x->Rotation[a] = static_cast<float>(ang[a]);
      }
      if (!x->Matrix) x->Matrix = ParticleMatrixAlloc();
      if (x->Matrix) ParticleMatrixFromAngles(x->Matrix->m, ang[0], ang[1], ang[2]);
      // Flag 1 marks a constant position, which is worked out here from table frame 0 and skipped
      // in later steps. Flag 2 does the same for rotation.
      if (E->Flags & 1) {
        float o[3];
        PositionPairs(*x, 0, o);
        if (x->Matrix) MatrixRotateVector(x->Matrix->m, o);
        for (int a = 0; a < 3; ++a) x->Position[a] = x->BasePosition[a] + o[a];
      }
      if (E->Flags & 2) {
        float r[3];
        RotationPairs(*x, 0, r);
        for (int a = 0; a < 3; ++a) x->Rotation[a] = x->BaseRotation[a] + r[a];
      }
    } else {
      if (E->Flags & 1) PositionPairs(*x, 0, x->Position);
      if (E->Flags & 2) RotationPairs(*x, 0, x->Rotation);
    }
  } else if (!emitting) {
    return UpdateParticles(*x) || x->RepeatsDone < x->RepeatCount;
  }
  if (!(E->Flags & 1)) {
    float o[3];
    // When the path wraps, its net travel is added to the base so the next cycle continues where
    // the last one ended. A path from 0 to 100 then runs from 100 to 200. The flags starting at
    // 0x100 turn this off for single axes.
    if (x->TableIndex == 0 && p == 0) {
      float end[3], start[3];
      PositionPairs(*x, x->CycleFrames, end);
      PositionPairs(*x, 0, start);
      for (int a = 0; a < 3; ++a) o[a] = (E->Flags & (0x100 << a)) ? 0.0f : end[a] - start[a];
      if (x->Matrix) MatrixRotateVector(x->Matrix->m, o);
      for (int a = 0; a < 3; ++a) x->BasePosition[a] += o[a];
    }
    PositionPairs(*x, x->TableIndex, o);
    if (x->Matrix) MatrixRotateVector(x->Matrix->m, o);
    for (int a = 0; a < 3; ++a) x->Position[a] = x->BasePosition[a] + o[a];
  }
  if (!(E->Flags & 2)) {
    float r[3];
    // Rotation is driven by the run frame, not the table index, so the speed setting that scales
    // the path does not affect it.
    if (x->CycleFrame == 0 && p == 0) {
      float end[3], start[3];
      RotationPairs(*x, x->DurationFrames, end);
      RotationPairs(*x, 0, start);
      for (int a = 0; a < 3; ++a) x->BaseRotation[a] += end[a] - start[a];
    }
    RotationPairs(*x, x->CycleFrame, r);
    for (int a = 0; a < 3; ++a) x->Rotation[a] = x->BaseRotation[a] + r[a];
  }
  if (emitting) {
    // Fractions carry over between frames. A rate of 0.4 builds up 0.4, 0.8 and 1.2, so the third
    // frame gives one birth and keeps 0.2.
    float acc = x->EmissionScale * EmitterPair(E, 12, x->CycleFrame, x->Random2, 6) + x->EmitAccumulator;
    x->EmitAccumulator = acc;
    if (acc >= 1) {
      int32_t n = ParticleTrunc(acc);
      x->EmitAccumulator = acc - static_cast<float>(n);
      // More than the particle pool holds cannot be born in one frame.
      n = std::min(n, kMaxBirthsPerFrame);
      for (int32_t k = 0; k < n; ++k) {
        // The emitter is indexed again for each birth because adding children can move the array.
        // A result of 0 does not end the loop; only a negative one does.
        int r = Emitters[i].SpawnsEmitters ? SpawnChildren(i, cb, user) : SpawnParticle(Emitters[i], cb, user);
        if (r < 0) break;  // refused: the pool or the emitter array is full
      }
    }
  }
  // Refreshes the pointer, which may be stale after children were added. Ageing follows the
  // births, so new particles get their first step in the same frame.
  x = &Emitters[i];
  UpdateParticles(*x);
  return emitting || x->RepeatsDone < x->RepeatCount || x->First != nullptr;
}

// Makes one emitter for each usable child track. Returns 0 when there are none and -1 when the
// whole set would not fit under the limit, so a birth is not made in part.
int c_PARTICLE_INSTANCE::SpawnChildren(size_t i, ParticleTransformCallback cb, void* user) {
  const c_PARTICLE_TRACK* track = Emitters[i].Track;
  if (!track || !Effect) return 0;
  std::vector<int32_t> tracks;
  for (const CString& name : track->ChildTracks) {
    int32_t t = Effect->FindTrack(name.c_str());
    // A child needs a track that can bind.
    if (t >= 0 && Effect->IsTrackUsable(t)) tracks.push_back(t);
  }
  if (tracks.empty()) return 0;
  if (Emitters.size() + tracks.size() > kMaxEmitterInstances) return -1;
  // One draw serves all children of this birth, so children with fixed seeds differ by their own
  // seed values.
  int32_t s = EmitterRandomNext(&Emitters[i]);
  size_t base = Emitters.size();
  // The array grows once, before references are taken, so those used in the loop stay valid.
  Emitters.resize(base + tracks.size());
  for (size_t k = 0; k < tracks.size(); ++k) {
    Bind(Emitters[base + k], tracks[k], &Emitters[i], s);
    PlaceChild(Emitters[base + k], Emitters[i], cb, user);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Birth

void ComputeFaceWeights(float* w, float a, float b, float c, int32_t mask) {
  // Fills w with running totals over the six box faces, so a single random number can select one.
  // Faces outside the mask add nothing, and if none is usable all totals stay 0.
  for (int i = 0; i < 6; ++i) w[i] = 0;
  auto in = [mask](int f) { return (mask >> f) & 1; };
  // A flat box: the pair of faces across the flat axis, or the four edges.
  auto flat = [&](int f0, int f1, const int* rest, const float* weight) {
    if (in(f0) && in(f1)) {
      // With both flat faces enabled each gets half. The edges receive weight only when neither
      // flat face is in the mask, in proportion to their lengths.
      w[f0] = w[f1] = 0.5f;
    } else if (in(f0)) {
      w[f0] = 1;
    } else if (in(f1)) {
      w[f1] = 1;
    } else {
      float sum = 0;
      for (int k = 0; k < 4; ++k)
        if (in(rest[k])) sum += weight[k];
      if (sum > 0)
        for (int k = 0; k < 4; ++k)
          if (in(rest[k])) w[rest[k]] = weight[k] / sum;
    }
  };
  // The z size is tested first, so a box that is flat on several axes, z among them, is treated as
  // flat on z.
  if (c <= 0) {
    const int rest[4] = {2, 3, 4, 5};
    const float weight[4] = {a, b, a, b};
    flat(0, 1, rest, weight);
  } else if (a <= 0) {
    const int rest[4] = {0, 1, 2, 4};
    const float weight[4] = {b, b, c, c};
    flat(3, 5, rest, weight);
  } else if (b <= 0) {
    const int rest[4] = {0, 1, 3, 5};
    const float weight[4] = {a, a, c, c};
    flat(2, 4, rest, weight);
  } else {
    const float area[6] = {a * b, a * b, a * c, b * c, a * c, b * c};
    if ((mask & 63) == 63) {
      float total = 2 * (area[0] + area[2] + area[3]);
      for (int f = 0; f < 6; ++f) w[f] = area[f] / total;
    } else {
      float sum = 0;
      for (int f = 0; f < 6; ++f)
        if (in(f)) sum += area[f];
      if (sum > 0)
        for (int f = 0; f < 6; ++f)
          if (in(f)) w[f] = area[f] / sum;
    }
  }
  // For a 2 by 1 by 1 box with all faces on, the areas 2, 2, 2, 1, 2, 1 become 0.2, 0.4, 0.6, 0.7,
  // 0.9, 1. The last entry also tells SpawnParticle whether any face is usable.
  for (int f = 1; f < 6; ++f) w[f] += w[f - 1];
}

namespace particle_instance {

// Local geometry of one birth on the emitter's shape.
struct Birth {
  float offset[3] = {};
  float velocity[3] = {};
  float angles[3] = {};
  float local[16];  // local rotation of an own frame
  bool scaled = false;  // shape 0 offset scaled by the box tables
  bool none = false;    // a box without usable faces
};

// Like EmitterPair, but with a fresh random weight on each call. The NoRandom flag skips the draw
// itself, so setting it shifts the later values of the sequence.
float PairDraw(const c_PARTICLE_EMITTER* e, int k, int32_t f, int noRandom, c_PARTICLE_EMITTER_INSTANCE* x) {
  float v = e->Table(k, f);
  if (!e->NoRandom[noRandom]) v += EmitterRandomFraction(x) * e->Table(k + 1, f);
  return v;
}

// Picks a birth point, direction and orientation in the emitter's own space. FrameOf supplies the
// transform that callers apply afterwards.
Birth ShapeBirth(c_PARTICLE_EMITTER_INSTANCE* x, float speed) {
  const c_PARTICLE_EMITTER* E = x->Emitter;
  int32_t f = x->CycleFrame;
  float sx = E->Table(24, f), sy = E->Table(25, f), sz = E->Table(26, f);
  Birth b;
  ParticleMatrixIdentity(b.local);
  if (E->Shape == 0) {
    float r1 = EmitterRandomFraction(x), r2 = EmitterRandomFraction(x);
    float yaw = E->Table(27, f) + r1 * (E->Table(28, f) - E->Table(27, f));
    float lo = E->Table(29, f), hi = E->Table(30, f), p;
    const float k = 256.0f / 6.2831855f;
    if (lo == -64 && hi == 64) {
      // Arc sine spreads points evenly over the sphere's surface; an even spread of angles would
      // crowd them at the poles. A draw of 0.5 gives 30 degrees, about 21.3 units. Other limits
      // use the plain linear range below.
      p = static_cast<float>(std::asin(r2)) * k;
      if (EmitterRandomNext(x) & 1) p = -p;
    } else if (lo == -64 && hi == 0) {
      p = -static_cast<float>(std::asin(r2)) * k;
    } else if (lo == 0 && hi == 64) {
      p = static_cast<float>(std::asin(r2)) * k;
    } else {
      p = lo + r2 * (hi - lo);
    }
    yaw += 128;
    if (yaw > 256) yaw -= 256;
    float D[16], q[16];
    ParticleMatrixFromAngles(D, Angle(yaw), Angle(-p), 0);
    // Offset and velocity start along the same axis and are turned by the same matrix, so
    // particles leave straight out from the centre.
    b.offset[1] = -E->Radius;
    MatrixRotateVector(D, b.offset);
    b.velocity[1] = -speed;
    MatrixRotateVector(D, b.velocity);
    b.angles[0] = yaw, b.angles[1] = -p + 64;
    ParticleMatrixFromAngles(q, 0, 64, 0);
    ParticleMatrixMultiply(b.local, q, D);
    b.scaled = !(E->Flags & 8);
  } else if (E->Shape == 1) {
    if (!x->FaceWeights) return b.none = true, b;
    // Unless flag 4 is set the box may change size over time, so its weights are refreshed when
    // the frame changes. Further births in that frame reuse them.
    if (!(E->Flags & 4) && x->FaceWeightsIndex != f) {
      x->FaceWeightsIndex = f;
      ComputeFaceWeights(x->FaceWeights, std::fabs(sx), std::fabs(sy), std::fabs(sz), E->FaceMask);
    }
    float r = EmitterRandomFraction(x);
    int face = 5;
    // Takes the first face whose running total reaches the draw. The test against zero matters
    // when the draw is 0: with totals 0, 0.5, 1 it skips the disabled face 0 and picks face 1.
    for (int i = 0; i < 5; ++i)
      if (r <= x->FaceWeights[i] && x->FaceWeights[i] > 0) {
        face = i;
        break;
      }
    float u = EmitterRandomFraction(x), w = EmitterRandomFraction(x);
    // The box is centred on x and y but stands on z = 0: faces 0 and 1 are its top and bottom, and
    // the other four are its sides.
    const float offsets[6][3] = {{(u - 0.5f) * sx, (w - 0.5f) * sy, sz}, {(u - 0.5f) * sx, (w - 0.5f) * sy, 0},
                                 {(u - 0.5f) * sx, -0.5f * sy, w * sz},  {0.5f * sx, (u - 0.5f) * sy, w * sz},
                                 {(u - 0.5f) * sx, 0.5f * sy, w * sz},   {-0.5f * sx, (u - 0.5f) * sy, w * sz}};
    const uint8_t faceB[6] = {0, 0, 64, 0, 192, 0}, faceC[6] = {0, 128, 0, 64, 0, 192};
    memcpy(b.offset, offsets[face], sizeof b.offset);
    ParticleMatrixFromAngles(b.local, 0, faceB[face], faceC[face]);
    b.velocity[2] = speed;
    MatrixRotateVector(b.local, b.velocity);
    b.angles[1] = faceB[face], b.angles[2] = faceC[face];
  } else if (E->Shape == 2) {
    auto n = static_cast<int32_t>(E->MaskPixels.size());
    if (n > 0 && E->MaskWidth > 0 && E->MaskHeight > 0) {
      int64_t v = 0;
      // One draw cannot reach every pixel of a large mask, so several are added: 100000 pixels
      // take four draws. The sum is then reduced to a valid index.
      int32_t draws = n < 32768 ? 1 : n / 32767 + 1;
      for (int32_t k = 0; k < draws; ++k) v += EmitterRandomNext(x);
      // Each entry packs the row in its upper 16 bits and the column in the lower 16. Rows count
      // downward, so row 0 lies at the top edge, +0.5 * sy.
      int32_t packed = E->MaskPixels[static_cast<size_t>(v % n)];
      float row = static_cast<float>(packed >> 16), col = static_cast<float>(packed & 0xFFFF);
      b.offset[0] = col * sx / static_cast<float>(E->MaskWidth) - 0.5f * sx;
      b.offset[1] = 0.5f * sy - row * sy / static_cast<float>(E->MaskHeight);
    } else {
      float u = EmitterRandomFraction(x), w = EmitterRandomFraction(x);
      b.offset[0] = (u - 0.5f) * sx, b.offset[1] = (w - 0.5f) * sy;
    }
    b.velocity[2] = speed;
  } else {
    b.velocity[2] = speed;
  }
  // Stretches the sphere into an ellipsoid by the box sizes. The velocity keeps its unscaled
  // direction and speed.
  if (b.scaled) b.offset[0] *= sx, b.offset[1] *= sy, b.offset[2] *= sz;
  return b;
}

// The frame of a particle's space: rotation, origin and base angles.
struct SpaceFrame {
  float rot[16];
  float origin[3] = {};
  float angles[3] = {};
  bool local = false;
};

// Finds the transform that takes a birth point into the wanted space. Space 1 includes the owner's
// pose and space 2 is relative to it; follows says whether the emitter's own pose already includes
// the owner.
SpaceFrame FrameOf(c_PARTICLE_INSTANCE* inst, const c_PARTICLE_EMITTER_INSTANCE& x, int space, bool follows,
                   ParticleTransformCallback cb, void* user) {
  SpaceFrame s;
  ParticleMatrixIdentity(s.rot);
  float ae[16];
  ParticleMatrixFromAngles(ae, Angle(x.Rotation[0]), Angle(x.Rotation[1]), Angle(x.Rotation[2]));
  if (space == 1 || space == 2) {
    // The emitter's pose is already in the wanted space in this case and the next, so it is used
    // directly and the callback is not run.
    if (space == 1 && follows) {
      memcpy(s.rot, ae, sizeof s.rot);
      memcpy(s.origin, x.Position, sizeof s.origin);
      memcpy(s.angles, x.Rotation, sizeof s.angles);
    } else if (space == 2 && !follows) {
      memcpy(s.rot, ae, sizeof s.rot);
      memcpy(s.origin, x.Position, sizeof s.origin);
      memcpy(s.angles, x.Rotation, sizeof s.angles);
    } else {
      int32_t po[3];
      uint8_t ao[3];
      inst->GetTransform(po, ao, cb, user);
      if (space == 1) {
        float o[16], pe[3] = {x.Position[0], x.Position[1], x.Position[2]};
        ParticleMatrixFromAngles(o, ao[0], ao[1], ao[2]);
        // Combines the emitter's rotation with the owner's. The emitter's position is an offset in
        // the owner's frame, so it is turned before the owner's position is added.
        ParticleMatrixMultiply(s.rot, ae, o);
        MatrixRotateVector(o, pe);
        for (int a = 0; a < 3; ++a) {
          s.origin[a] = static_cast<float>(po[a]) + pe[a];
          s.angles[a] = static_cast<float>(ao[a]) + x.Rotation[a];
        }
      } else {
        ParticleMatrixFromAngles(s.rot, Angle(x.Rotation[0] - ao[0]), Angle(x.Rotation[1] - ao[1]),
                                 Angle(x.Rotation[2] - ao[2]));
        for (int a = 0; a < 3; ++a) {
          s.origin[a] = x.Position[a] - static_cast<float>(po[a]);
          s.angles[a] = x.Rotation[a] - static_cast<float>(ao[a]);
        }
      }
    }
  } else {
    s.local = true;
  }
  return s;
}

// Texture (or mesh) frame of a new particle.
void BirthFrames(c_PARTICLE& p, const c_PARTICLE_TYPE* T, c_PARTICLE_EMITTER_INSTANCE* x, float F, bool meshRule) {
  if (meshRule && T->Kind == PARTICLE_KIND_MESH && !T->Meshes.empty()) {
    const ParticleMeshHooks& hooks = ParticleGetMeshHooks();
    // Without a hook the mesh counts as having one frame. Raising the count to at least 1 keeps
    // the modulo below from dividing by zero.
    int32_t k = hooks.frameCount ? static_cast<int32_t>(hooks.frameCount(T->Meshes[0])) : 1;
    if (k < 1) k = 1;
    p.AnimFrame = static_cast<int16_t>(ParticleRandomNext() % k);
    p.FramePeriod = 0, p.FrameSpan = 0;
  } else if (T->UvMode == 1) {
    // A zero span makes StepFrames return at once, so the picture stays fixed.
    p.AnimFrame = 0, p.FramePeriod = 0, p.FrameSpan = 0;
  } else if (T->AnimMode == 1) {
    int32_t first = T->FirstFrame, last = T->LastFrame, frame = first;
    if (T->RandomStartFrame && first != last) {
      int32_t v = EmitterRandomNext(x);
      // Works for ranges in either direction. From 8 down to 3, a draw of 7 gives 8 - 7 % 6 = 7.
      frame = first < last ? first + v % (last - first + 1) : first - v % (first - last + 1);
    }
    p.AnimFrame = static_cast<int16_t>(frame);
    int32_t period = 0;
    // Game frames per picture, rounded down: 30 over 12 gives 2. A rate of zero leaves the period
    // at 0, which StepFrames reads as no animation.
    if (T->AnimFramesPerSecond > 0) period = std::max(1, ParticleTrunc(F / T->AnimFramesPerSecond));
    p.FramePeriod = static_cast<uint16_t>(period);
    // Under timed animation the sign of the span gives the playing direction, and ping-pong flips
    // it.
    p.FrameSpan = static_cast<int16_t>(last - first);
  } else {
    p.AnimFrame = static_cast<int16_t>(T->FirstFrame);
    p.FramePeriod = 1;
    p.FrameSpan = static_cast<int16_t>(T->LastFrame - T->FirstFrame);
  }
}

// Thinning hides particles; it does not remove them, so they still age and count as live. Outside
// rings, a birth with fewer than five live particles is shown regardless.
void ThinOnBirth(c_PARTICLE_EMITTER_INSTANCE* x, c_PARTICLE& p, bool ring, bool last) {
  int32_t s = ParticlesGetSkipFactor();
  if (!ring && x->LiveCount < 5) {
    p.Visible = 1;
    return;
  }
  int32_t c = x->ThinCounter;
  x->ThinCounter = c - 1;
  if (c > 0) {
    p.Visible = ring && last;
    return;
  }
  p.Visible = 1;
  // The counter is the number of births to hide next. A factor of 4 stores 2 and shows one birth
  // in three; a factor of 2 hides every other birth once 50 are live.
  x->ThinCounter = s <= 1 ? 0 : s == 2 ? (x->LiveCount > 49 ? 1 : 0) : s - 2;
}

}  // namespace particle_instance

// Creates one particle and adds it to the emitter. Only an exhausted pool gives -1, which ends the
// frame's births; the other early exits let the loop go on.
int c_PARTICLE_INSTANCE::SpawnParticle(c_PARTICLE_EMITTER_INSTANCE& xr, ParticleTransformCallback cb, void* user) {
  c_PARTICLE_EMITTER_INSTANCE* x = &xr;
  const c_PARTICLE_EMITTER* E = x->Emitter;
  c_PARTICLE_TYPE* T = x->Type;
  if (!E || !T || !Effect) return 0;
  // A box with no usable face has no surface to be born on, so nothing is drawn or allocated.
  if (E->Shape == 1 && (E->FaceMask == 0 || !x->FaceWeights || x->FaceWeights[5] == 0)) return 0;
  float F = static_cast<float>(Effect->FramesPerSecond);
  int32_t f = x->CycleFrame;
  float L = PairDraw(E, 18, f, 9, x);
  auto life = static_cast<int16_t>(ParticleTrunc(F * T->LifeSeconds * L));
  // A life shorter than one frame counts as a completed birth, though no particle appears.
  if (life < 1) return 1;
  c_PARTICLE* p = ParticleAlloc();
  if (!p) return -1;  // the pool is exhausted: no particle
  p->Type = T;
  p->Life = life;
  // Draws from the emitter's generator, unlike the colour values below, which use the general one.
  // The order of these draws is part of what a fixed seed reproduces.
  for (float& r : p->Random) r = EmitterRandomFraction(x);
  if (T->ColourRandomMode == 1) {
    p->ColourRandom[0] = p->ColourRandom[1] = p->ColourRandom[2] = ParticleRandomFraction();
  } else if (T->ColourRandomMode == 2) {
    p->ColourRandom[0] = p->ColourRandom[1] = p->ColourRandom[2] = x->SharedRandom;
  } else {
    for (float& r : p->ColourRandom) r = ParticleRandomFraction();
  }
  p->SharedRandom = ParticleRandomFraction();
  p->Random7 = EmitterRandomFraction(x);
  p->MotionScale = PairDraw(E, 14, f, 7, x);
  p->SizeScale = PairDraw(E, 16, f, 8, x);
  p->HasMatrix = 0;
  // StepParticle increments the age before using it, so the first step, in the same frame as the
  // birth, sees age 0.
  p->Age = -1;
  BirthFrames(*p, T, x, F, true);
  if (T->Kind == PARTICLE_KIND_MESH)
    p->Variant = T->Meshes.empty() ? 0 : static_cast<uint8_t>(EmitterRandomNext(x) % T->Meshes.size());
  Birth b = ShapeBirth(x, T->BirthSpeed * p->MotionScale);
  SpaceFrame s = FrameOf(this, *x, T->WorldSpace, E->PlacementMode == 1, cb, user);
  float o[3] = {b.offset[0], b.offset[1], b.offset[2]};
  MatrixRotateVector(s.rot, o);
  float v[3] = {b.velocity[0], b.velocity[1], b.velocity[2]};
  MatrixRotateVector(s.rot, v);
  for (int a = 0; a < 3; ++a) {
    p->Position[a] = s.origin[a] + o[a];
    p->Rotation[a] = s.angles[a] + b.angles[a];
    p->Velocity[a] = v[a];
  }
  if (T->TableMotion) {
    for (float& c : p->Velocity) c = 0;
    // For table motion, Position stays at the birth point and the matrix turns the offsets read
    // from the curves. Shapes 2 and 3 in local space have identity for both rotations, so no
    // matrix is needed there.
    if (!(s.local && (E->Shape == 2 || E->Shape == 3))) {
      p->Matrix = ParticleMatrixAlloc();
      if (p->Matrix) ParticleMatrixMultiply(p->Matrix->m, b.local, s.rot);
      p->HasMatrix = s.local && p->Matrix;
    }
  } else {
    // For velocity motion two random slots are reused as state: Random[1] collects vertical travel
    // and Random[2] keeps the birth height. StepParticle rebuilds z from them, so this must follow
    // the random draws above.
    p->Random[1] = 0;
    p->Random[2] = p->Position[2];
    for (int a = 0; a < 3; ++a) p->Velocity[a] += T->Drift[a];
    if (T->AlignToPath) {
        int32_t vx = ParticleTrunc(p->Velocity[0]), vy = ParticleTrunc(p->Velocity[1]);
      int32_t vz = ParticleTrunc(p->Velocity[2]);
      int32_t ax = std::abs(vx), ay = std::abs(vy);
      // Approximates the horizontal length without a square root: 30 and 40 give 55, where the
      // exact value is 50.
      int32_t h = std::max(ax, ay) + std::min(ax, ay) / 2;
      p->Rotation[0] = CalcAngle256(0, 0, vx, vy);
      p->Rotation[1] = static_cast<float>(static_cast<uint8_t>(CalcPitch256(h, vz)));
      p->Rotation[2] = 0;
    }
  }
  // Runs before Append, so the live count it tests does not include this particle.
  ThinOnBirth(x, *p, false, false);
  p->Ordinal = static_cast<int16_t>(x->SpawnedCount);
  ++x->SpawnedCount;
  x->Append(p);
  x->PeakCount = std::max(x->PeakCount, x->LiveCount);
  return 1;
}

void c_PARTICLE_INSTANCE::PlaceChild(c_PARTICLE_EMITTER_INSTANCE& c, const c_PARTICLE_EMITTER_INSTANCE& parent,
                                     ParticleTransformCallback cb, void* user) {
  // The parent's shape, drawn with the child's generator.
  c_PARTICLE_EMITTER_INSTANCE probe;
  probe.Emitter = parent.Emitter;
  probe.CycleFrame = parent.CycleFrame;
  probe.FaceWeightsIndex = parent.FaceWeightsIndex;
  // The child's seed is lent to the probe and copied back after the draw, so the child's sequence
  // continues past the values used here.
  probe.Seed = c.Seed;
  if (parent.FaceWeights) {
    // The probe needs its own copy, because its destructor frees the array.
    probe.FaceWeights = new float[6];
    memcpy(probe.FaceWeights, parent.FaceWeights, 6 * sizeof(float));
  }
  memcpy(probe.Position, parent.Position, sizeof probe.Position);
  memcpy(probe.Rotation, parent.Rotation, sizeof probe.Rotation);
  Birth b = ShapeBirth(&probe, 0);
  c.Seed = probe.Seed;
  // A child with placement mode 1 is placed with the owner's pose included; any other is kept
  // relative to the owner.
  int space = c.Emitter->PlacementMode == 1 ? 1 : 2;
  SpaceFrame s = FrameOf(this, parent, space, parent.Emitter->PlacementMode == 1, cb, user);
  float o[3] = {b.offset[0], b.offset[1], b.offset[2]};
  MatrixRotateVector(s.rot, o);
  for (int a = 0; a < 3; ++a) {
    c.BasePosition[a] = c.Position[a] = s.origin[a] + o[a];
    c.BaseRotation[a] = c.Rotation[a] = s.angles[a] + b.angles[a];
  }
  // Keeps the orientation of the birth point, by which EmitterStep later turns the child's path.
  if (!c.Matrix) c.Matrix = ParticleMatrixAlloc();
  if (c.Matrix) ParticleMatrixMultiply(c.Matrix->m, b.local, s.rot);
  // Constant offsets have to be applied here, because the placement block in EmitterStep passes
  // over children.
  if (c.Emitter->Flags & 1) {
    float q[3];
    PositionPairs(c, 0, q);
    if (c.Matrix) MatrixRotateVector(c.Matrix->m, q);
    for (int a = 0; a < 3; ++a) c.Position[a] = c.BasePosition[a] + q[a];
  }
  if (c.Emitter->Flags & 2) {
    float r[3];
    RotationPairs(c, 0, r);
    for (int a = 0; a < 3; ++a) c.Rotation[a] = c.BaseRotation[a] + r[a];
  }
}

// ---------------------------------------------------------------------------
// Ageing and motion

int c_PARTICLE_INSTANCE::UpdateParticles(c_PARTICLE_EMITTER_INSTANCE& x) {
  // Tracks the last surviving node, so a dead one can be unlinked from the single-linked list.
  c_PARTICLE* prev = nullptr;
  for (c_PARTICLE* p = x.First; p;) {
    c_PARTICLE* next = p->Next;
    if (StepParticle(x, *p)) {
      prev = p;
    } else {
      if (prev)
        prev->Next = next;
      else
        x.First = next;
      // Append writes through Last, so it must move back when the tail dies, or become null when
      // the list empties.
      if (x.Last == p) x.Last = prev;
      ParticleFree(p);
      --x.LiveCount;
    }
    p = next;
  }
  return x.First != nullptr;
}

namespace particle_instance {

// Chooses the picture for age a, either at a timed rate or spread over the particle's life.
void StepFrames(c_PARTICLE& p, const c_PARTICLE_TYPE* T, int32_t a) {
  if (p.FrameSpan == 0 || !T) return;
  if (T->AnimMode == 1) {
    if (p.FramePeriod == 0 || a <= 0 || a % p.FramePeriod != 0) return;
    int32_t lo = std::min(T->FirstFrame, T->LastFrame), hi = std::max(T->FirstFrame, T->LastFrame);
    int32_t frame = p.AnimFrame;
    if (!T->PingPong) {
      frame += p.FrameSpan > 0 ? 1 : -1;
      // Looping wraps from either end of the range to the other, whichever way it plays.
      if (frame < lo) frame = hi;
      if (frame > hi) frame = lo;
    } else if (p.FrameSpan < 0) {
      if (--frame < lo) {
        p.FrameSpan = static_cast<int16_t>(-p.FrameSpan);
        // Turning back goes straight to the neighbouring frame, so an end picture is not shown
        // twice in a row: 0 to 3 plays 0, 1, 2, 3, 2, 1, 0. The bound keeps the result inside a
        // short range.
        frame = std::min(lo + 1, hi);
      }
    } else if (++frame > hi) {
      p.FrameSpan = static_cast<int16_t>(-p.FrameSpan);
      frame = std::max(hi - 1, lo);
    }
    p.AnimFrame = static_cast<int16_t>(frame);
  } else if (p.Life > 0) {
    // Life 30 and span 7 give offset 3 at age 15. The full span is reached at the final age.
    p.AnimFrame = static_cast<int16_t>(p.FrameSpan * a / p.Life + T->FirstFrame);
  }
}

}  // namespace particle_instance

// Ages one particle by a frame and moves it. Returning 0 makes UpdateParticles unlink and free it,
// so it must not be freed here.
int c_PARTICLE_INSTANCE::StepParticle(c_PARTICLE_EMITTER_INSTANCE& x, c_PARTICLE& p) {
  const c_PARTICLE_TYPE* T = p.Type;
  ++p.Age;
  int32_t a = p.Age;
  // Ages 0 to Life all count as alive, which gives a particle Life + 1 steps.
  if (a > p.Life) return 0;
  if (!T) return 1;
  if (!T->TableMotion) {
    float s = (T->DrawFlags & 0x10) ? 1.0f : TypePair(T, 23, a, p.Life, p.SharedRandom, 7);
    float dx = p.Velocity[0] * s, dy = p.Velocity[1] * s;
    p.Random[1] += p.Velocity[2] * s;
    float fa = static_cast<float>(a);
    // The fall is computed from the whole age instead of being added up per frame: gravity 2 at
    // age 3 with factor 1 gives -9.
    float drop = -0.5f * T->Gravity * fa * fa * s * s;
    if (T->AlignToPath) {
      int32_t ix = ParticleTrunc(dx), iy = ParticleTrunc(dy);
      p.Rotation[0] = CalcAngle256(0, 0, ix, iy);
      // At age 0 the fall is still zero, so one frame's worth is used to tip the pitch from the
      // start. Wind and jitter are added later and do not turn the particle.
      float d = a == 0 ? -0.5f * T->Gravity * s * s : drop;
      int32_t dz = ParticleTrunc(p.Random[2] + d + p.Random[1] - p.Position[2]);
      int32_t h = std::max(std::abs(ix), std::abs(iy)) + std::min(std::abs(ix), std::abs(iy)) / 2;
      p.Rotation[1] = static_cast<float>(static_cast<uint8_t>(CalcPitch256(h, dz)));
      if (!(T->DrawFlags & 2)) p.Rotation[2] = TypePair(T, 19, a, p.Life, p.Random[0], 9);
    }
    if (T->WindFactor != 0) {
      dx += static_cast<float>(ParticleWindX) * T->WindFactor;
      dy += static_cast<float>(ParticleWindY) * T->WindFactor;
    }
    if (T->Jitter != 0) {
      // Centred on zero, so each axis moves by at most half the jitter value. The draws share the
      // emitter's generator with births.
      float r1 = EmitterRandomFraction(&x), r2 = EmitterRandomFraction(&x);
      dx += (r1 - 0.5f) * T->Jitter;
      dy += (r2 - 0.5f) * T->Jitter;
    }
    p.Position[0] += dx;
    p.Position[1] += dy;
    // Height is rebuilt from the birth height, the fall and the collected travel, so a change to z
    // made elsewhere would be overwritten here.
    p.Position[2] = p.Random[2] + drop + p.Random[1];
  }
  // Tested at every fourth age, so a particle can pass below the ground for up to three frames
  // before it is removed.
  if (T->WorldSpace == 1 && T->GroundTest && (a & 3) == 0) {
    float q[3] = {p.Position[0], p.Position[1], p.Position[2]};
    if (T->TableMotion && !(T->DrawFlags & 1) && p.Matrix) {
      float o[3];
      // Under table motion the stored position does not move, so the current curve offset is added
      // to test where the particle really is.
      for (int k = 0; k < 3; ++k) o[k] = TypePair(T, 2 * k, a, p.Life, p.Random[k], k) * p.MotionScale;
      MatrixRotateVector(p.Matrix->m, o);
      for (int k = 0; k < 3; ++k) q[k] += o[k];
    }
    // Horizontal positions become map cells, 256 units each: x = 1000 lies in cell 3. Height is
    // passed unshifted.
    if (!ParticleGroundTest(ParticleTrunc(q[0]) >> 8, ParticleTrunc(q[1]) >> 8, ParticleTrunc(q[2])))
      return 0;
  }
  StepFrames(p, T, a);
  return 1;
}
