// Run-time records of playing effects: instances, emitter instances,
// particles and matrices from four block pools; the lifecycle, update,
// birth and motion of particles; ring instances; saving and copying.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/3dCore/particles/particle_effect.h"
#include "engine/3dCore/particles/particle_settings.h"

// Ownership runs downwards: an instance keeps its emitter instances by value in a vector, each
// emitter instance heads a singly linked list of particles, and a particle may point to a matrix.
// Pointers to the effect, emitter, type and track sit beside these as plain pointers, with indices
// next to the last three kinds in the emitter record. Update is the virtual entry point for a
// frame, and ring instances replace it with their own routine. Random draws, angle tables and the
// view's callbacks are shared by the whole program and not held per instance.
class CStream;

// ---------------------------------------------------------------------------
// Block pools

class c_PARTICLE_POOL {
 public:
  // At most perBlock times blockSlots items can be out at once: 100 per block and 4 slots give
  // 400. The bookkeeping vectors hold 16-bit numbers, so perBlock has to fit in 16 bits although
  // the parameter is wider.
  c_PARTICLE_POOL(uint32_t itemSize, uint32_t perBlock, uint32_t blockSlots, int32_t zeroFill);
  virtual void ReleaseEmptyBlocks();
  virtual ~c_PARTICLE_POOL();

  // Null when every block slot is in use and full.
  void* Take();
  // An item outside the pool's blocks is ignored.
  void Give(void* item);
  uint32_t BlockCount() const { return m_Count; }

  c_PARTICLE_POOL* Next = nullptr;  // the program's pool list

 private:
  uint32_t m_ItemSize, m_PerBlock, m_Slots;
  int32_t m_ZeroFill;
  std::vector<uint8_t*> m_Blocks;
  std::vector<uint16_t*> m_Stacks;
  std::vector<uint16_t> m_Free;
  uint32_t m_Count = 0;
};

c_PARTICLE_POOL* ParticlePoolList();
void ParticleReleaseAllEmptyBlocks();

// ---------------------------------------------------------------------------
// Records

struct c_PARTICLE_MATRIX {
  // Has no initialiser, unlike the records below, so a matrix made without ParticleMatrixAlloc
  // starts with undefined contents.
  float m[16];
};

// A plain record without a destructor: destroying it directly leaves Matrix allocated, which is
// why particles go back through ParticleFree. Plain assignment would also make two records share
// Matrix and Next; CopyParticle is the routine for duplicating one.
struct c_PARTICLE {
  // The list has no back link, so unlinking a particle needs its predecessor at hand.
  c_PARTICLE* Next = nullptr;
  c_PARTICLE_TYPE* Type = nullptr;
  int16_t Life = 0;
  uint16_t FramePeriod = 0;
  int16_t FrameSpan = 0;
  uint8_t HasMatrix = 0;
  c_PARTICLE_MATRIX* Matrix = nullptr;
  float Random[6] = {};
  float ColourRandom[3] = {};
  float SharedRandom = 0;
  float Random7 = 0;
  float MotionScale = 0;
  float SizeScale = 0;
  float Velocity[3] = {};
  uint8_t Variant = 0;
  uint8_t Visible = 0;
  int16_t Ordinal = 0;
  // Passed to TextureCell when drawing, which gives the four texture edges for this frame.
  int16_t AnimFrame = 0;
  int16_t Age = 0;
  float Position[3] = {};
  // Held as floats but in 8-bit angle units: the screen drawing adds Rotation[0] to the type's
  // spread and reduces the sum with Angle8 before it indexes the sine table.
  float Rotation[3] = {};
};

c_PARTICLE* ParticleAlloc();
void ParticleFree(c_PARTICLE* p);  // releases its matrix too
c_PARTICLE_MATRIX* ParticleMatrixAlloc();  // identity
void ParticleMatrixFree(c_PARTICLE_MATRIX* m);

// Movable but not copyable: two records with the same First would both lay claim to one particle
// list. The vector in c_PARTICLE_INSTANCE relocates its elements through the move constructor.
struct c_PARTICLE_EMITTER_INSTANCE {
  c_PARTICLE_EMITTER_INSTANCE() = default;
  c_PARTICLE_EMITTER_INSTANCE(c_PARTICLE_EMITTER_INSTANCE&& other) noexcept;
  c_PARTICLE_EMITTER_INSTANCE& operator=(c_PARTICLE_EMITTER_INSTANCE&& other) noexcept;
  c_PARTICLE_EMITTER_INSTANCE(const c_PARTICLE_EMITTER_INSTANCE&) = delete;
  ~c_PARTICLE_EMITTER_INSTANCE();

  void DestroyParticles();
  void Append(c_PARTICLE* p);

  int32_t EmitterIndex = 0;
  c_PARTICLE_EMITTER* Emitter = nullptr;
  int32_t TypeIndex = 0;
  c_PARTICLE_TYPE* Type = nullptr;
  c_PARTICLE_TRACK* Track = nullptr;
  uint8_t SpawnsEmitters = 0;
  uint8_t IsChild = 0;
  int32_t StartFrame = 0, DurationFrames = 0, CycleFrames = 0, PauseFrames = 0, RepeatCount = 0;
  uint8_t Frozen = 0, Stoppable = 0, KeepOnReset = 0;
  float Random[6] = {};
  float Random2 = 0;
  float SharedRandom = 0;
  c_PARTICLE_MATRIX* Matrix = nullptr;
  float* FaceWeights = nullptr;
  int32_t FaceWeightsIndex = 0;
  float EmissionScale = 0;
  float BasePosition[3] = {};
  float BaseRotation[3] = {};
  int32_t Seed = 0;
  // For a type with WorldSpace 0 the screen drawing sets this as a transform around the particles,
  // so their own positions are then relative to the emitter.
  float Position[3] = {};
  // 256 units make a full turn. Drawing truncates and masks with 255, so 320 is drawn as 64, a
  // quarter turn.
  float Rotation[3] = {};
  int32_t RepeatsDone = 0, CycleFrame = 0, TableIndex = 0;
  uint8_t AtCycleStart = 0, PlacementPending = 0;
  int32_t PauseLeft = 0;
  c_PARTICLE* First = nullptr;
  c_PARTICLE* Last = nullptr;
  int32_t LiveCount = 0, ThinCounter = 0;
  float EmitAccumulator = 0;
  // ParticleInstanceDrawAt sets DrawnCount to zero and recounts it on each draw, so it describes
  // the last draw and is no running total.
  int32_t CountFlag = 0, DrawnCount = 0, PeakCount = 0;
  CString Name;
  int32_t SpawnedCount = 0;
};

// Owner transform: may rewrite the position (1/256 cell) and angles.
typedef void (*ParticleTransformCallback)(void* user, int32_t* position, uint8_t* angles);

// ---------------------------------------------------------------------------
// Random numbers

// Particles draw from a generator state of their own (the streams' rule),
// apart from the game's random streams: how many particles a machine draws
// depends on its view, so no saved or hashed state may follow it.
void SetParticleRandomState(uint32_t state);
int32_t ParticleRandomNext();
float ParticleRandomFraction();
int32_t EmitterRandomNext(c_PARTICLE_EMITTER_INSTANCE* x);
float EmitterRandomFraction(c_PARTICLE_EMITTER_INSTANCE* x);
// Maps 0..999 onto 0..1 with both ends included, since the factor is 1/999: 1500 leaves 500 and
// gives about 0.5005. A negative v keeps its sign through the remainder and gives a negative
// fraction.
inline float ParticleFraction(int32_t v) { return static_cast<float>(v % 1000) * 0.001001001001001001f; }

// ---------------------------------------------------------------------------
// Angles and matrices (row vectors; 8-bit angles through the 256-entry tables)

extern const double* const g_ParticleSin;
// Indexed directly without a range check, so an angle has to be reduced to 0..255 first.
extern const double* const g_ParticleCos;
void ParticleMatrixFromAngles(float* m, uint8_t a, uint8_t b, uint8_t c);
// out = a x b (a applied first); out may alias either.
void ParticleMatrixMultiply(float* out, const float* a, const float* b);
void ParticleMatrixIdentity(float* m);
// In place: v x the 3 x 3 part.
void MatrixRotateVector(const float* m, float* v);
void ComputeFaceWeights(float* w, float a, float b, float c, int32_t mask);

// ---------------------------------------------------------------------------
// Callbacks of the view

typedef int (*ParticleGroundTestFn)(int32_t x, int32_t y, int32_t z);
void ParticleSetGroundTest(ParticleGroundTestFn fn);  // null restores the default
int ParticleGroundTest(int32_t x, int32_t y, int32_t z);
// point: x, y (signed 16-bit) and z (unsigned 16-bit) in 1/256 cell; z is written.
typedef void (*ParticleGroundHeightFn)(uint16_t* point, int32_t flag);
void ParticleSetGroundHeight(ParticleGroundHeightFn fn);
void ParticleGroundHeight(uint16_t* point, int32_t flag);
extern int32_t ParticleWindX, ParticleWindY;
typedef int (*ParticleTrackFilterFn)(const c_PARTICLE_TRACK* track);
extern ParticleTrackFilterFn ParticleTrackFilter;

// ---------------------------------------------------------------------------
// Instances

class c_PARTICLE_INSTANCE {
 public:
  c_PARTICLE_INSTANCE() = default;
  c_PARTICLE_INSTANCE(const c_PARTICLE_INSTANCE&) = delete;
  // Being virtual, it also selects the matching operator delete, so deleting a ring through a base
  // pointer returns it by the ring's own operator.
  virtual ~c_PARTICLE_INSTANCE();
  virtual int Update(ParticleTransformCallback getTransform, void* user);
  virtual void Assign(const c_PARTICLE_INSTANCE& other);
  virtual int IsRing() const { return 0; }

  // Because it is noexcept, a null result makes the new-expression skip the constructor and yield
  // null, so the caller has to test the pointer.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p);
  // Declaring any operator new in a class hides the global placement form, so it has to be
  // declared again for construction in memory already at hand.
  static void* operator new(size_t, void* where) noexcept { return where; }

  int Start(c_PARTICLE_EFFECT* effect);
  void Bind(c_PARTICLE_EMITTER_INSTANCE& x, int32_t track, const c_PARTICLE_EMITTER_INSTANCE* parent,
            int32_t parentSeed);
  void SetTime(int32_t frame, int32_t onlyStoppable);
  void SetTimeStoppable(int32_t frame) { SetTime(frame, 1); }
  void SetStopped(int32_t flag, int32_t restart);
  void Finish();
  void Reset();
  void Rebind(c_PARTICLE_EFFECT* effect);
  void SetEffectByName(const char* name);
  void ReleaseEffect();
  int32_t SetEmissionPercent(int32_t percent);
  void SetOwnerFlag(uint8_t v) { OwnerFlag = v; }
  void GetTransform(int32_t* position, uint8_t* angles, ParticleTransformCallback cb, void* user);
  int IsAlive();
  int IsOver() const;
  int HasPlayedOnce() const;
  int HasParticles() const;
  int AnyKeepOnReset() const;
  int UsesOwnerTransform() const;
  int HasBeamTypes() const;
  int32_t SumCountedLive() const;
  int32_t SumCountedDrawn() const;
  void AddLights(const float* first, const float* second);

  // Takes an index because it stays valid when Emitters grows and moves its elements; a reference
  // into the vector would dangle.
  int EmitterStep(size_t index, ParticleTransformCallback cb, void* user);
  int SpawnChildren(size_t index, ParticleTransformCallback cb, void* user);
  void PlaceChild(c_PARTICLE_EMITTER_INSTANCE& child, const c_PARTICLE_EMITTER_INSTANCE& parent,
                  ParticleTransformCallback cb, void* user);
  int SpawnParticle(c_PARTICLE_EMITTER_INSTANCE& x, ParticleTransformCallback cb, void* user);
  int UpdateParticles(c_PARTICLE_EMITTER_INSTANCE& x);
  int StepParticle(c_PARTICLE_EMITTER_INSTANCE& x, c_PARTICLE& p);

  c_PARTICLE_EFFECT* Effect = nullptr;
  // The position and angle types match those that ParticleTransformCallback takes, so both can be
  // handed over without conversion.
  int32_t Position[3] = {};
  uint8_t Rotation[3] = {};
  uint16_t SecondPoint[3] = {};
  int32_t Frame = 0;
  std::vector<c_PARTICLE_EMITTER_INSTANCE> Emitters;
  uint8_t Suspended = 0, Stopping = 0, Finished = 0, Frozen = 0, Endless = 0, OwnerFlag = 0, AllStoppable = 0;
  int32_t OwnerValue = 0;
  int32_t Seed = 0;
};

c_PARTICLE_INSTANCE* ParticleInstanceAlloc();

class c_PARTICLE_RING_INSTANCE : public c_PARTICLE_INSTANCE {
 public:
  // Both arguments are dropped, so an owner transform passed to Update has no effect on a ring.
  int Update(ParticleTransformCallback, void*) override { return UpdateRing(); }
  int IsRing() const override { return 1; }
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p);
  // Repeated here because the ring's own operator new hides the base class's placement form as
  // well.
  static void* operator new(size_t, void* where) noexcept { return where; }

  int UpdateRing();
  // Not an override of Assign: it needs a ring on both sides, and a caller holding base pointers
  // can ask IsRing first.
  void AssignRing(const c_PARTICLE_RING_INSTANCE& other);
  int StartRing(c_PARTICLE_EFFECT* effect, int32_t radius);
  void AddRingArc(int32_t x, int32_t y, int32_t radius, float fromAngle, float toAngle);
  void EmitRing(c_PARTICLE_EMITTER_INSTANCE& x, int32_t cx, int32_t cy, int32_t radius, float a0, float a1);
  void MoveRing(const uint16_t* point, int32_t heightOffset, const int32_t* area, int32_t fixedHeight);
  // Points into the instance itself, so the result must not outlive it.
  const float* GetBounds() const { return BoundsMin; }

  uint16_t LastPosition[3] = {};
  float BoundsMin[4] = {};
  float BoundsMax[4] = {};
};

c_PARTICLE_RING_INSTANCE* ParticleRingInstanceAlloc();

// ---------------------------------------------------------------------------
// Saving and copying

void SaveInstance(CStream* s, const c_PARTICLE_INSTANCE& inst);
// 0 when the record is short or damaged; the instance then holds no emitter
// instances.
int LoadInstance(CStream* s, c_PARTICLE_INSTANCE& inst);
void SaveEmitterInstance(CStream* s, const c_PARTICLE_EMITTER_INSTANCE& x);
int LoadEmitterInstance(CStream* s, c_PARTICLE_EMITTER_INSTANCE& x);
void SaveParticle(CStream* s, const c_PARTICLE& p);
int LoadParticle(CStream* s, c_PARTICLE& p, uint32_t* nextMarker);
// Does the work of the deleted copy constructor, on two records that both exist already.
void CopyEmitterInstance(c_PARTICLE_EMITTER_INSTANCE& to, const c_PARTICLE_EMITTER_INSTANCE& from);
void CopyParticle(c_PARTICLE& to, const c_PARTICLE& from);
