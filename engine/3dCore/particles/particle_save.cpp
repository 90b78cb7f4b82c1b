// Raw instance records of saved games, and copying instances.
#include <cstring>
#include <string>

#include "engine/3dCore/particles/particle_instance.h"
#include "engine/Misc/stream.h"

namespace particle_save {

// Reader with a sticky failure: after one short read, ok stays false and later reads do nothing.
// Callers can therefore read a run of fields and test ok once, but must test it before acting on a
// value, such as a marker or a count.
struct In {
  CStream* s;
  bool ok = true;
  void Bytes(void* p, uint32_t n) {
    if (!ok) return;
    uint32_t got = 0;
    s->ReadCount(p, n, &got);
    if (got != n) ok = false;
  }
  // Builds the value from its bytes, lowest first, so 2C 01 in a 16-bit field gives 300. On
  // failure v keeps its old content. T may take at most 8 bytes and must be plain data, as floats
  // and integers are.
  template <class T>
  void Value(T& v) {
    uint8_t b[sizeof(T)];
    Bytes(b, sizeof(T));
    if (!ok) return;
    uint64_t u = 0;
    for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<uint64_t>(b[i]) << (8 * i);
    memcpy(&v, &u, sizeof(T));  // little-endian host
  }
  template <class T>
  void Values(T* v, int n) {
    for (int i = 0; i < n; ++i) Value(v[i]);
  }
};

// Mirror of In: it copies the raw bits into a 64-bit integer and writes the low byte first, so
// floats come back bit for bit. The same limit of 8 bytes applies.
struct Out {
  CStream* s;
  template <class T>
  void Value(const T& v) {
    uint64_t u = 0;
    memcpy(&u, &v, sizeof(T));
    uint8_t b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
    s->Write(b, sizeof(T));
  }
  template <class T>
  void Values(const T* v, int n) {
    for (int i = 0; i < n; ++i) Value(v[i]);
  }
};

// Written where the instance holds a pointer, to say that the data follows. The loaders test only
// for nonzero.
constexpr uint32_t kMarker = 1;
// A name longer than this is a damaged record.
constexpr int32_t kMaxName = 1 << 16;

}  // namespace particle_save

using namespace particle_save;

// The order and width of the fields are the record format, so a change here needs the same change
// in LoadParticle. Type is not part of the record.
void SaveParticle(CStream* s, const c_PARTICLE& p) {
  Out o{s};
  o.Value(p.Next ? kMarker : 0u);
  o.Value(p.Life);
  o.Value(p.HasMatrix);
  o.Value(p.FramePeriod);
  o.Value(p.FrameSpan);
  o.Value(p.Matrix ? kMarker : 0u);
  if (p.Matrix) o.Values(p.Matrix->m, 16);
  o.Values(p.Random, 6);
  o.Values(p.ColourRandom, 3);
  o.Value(p.SharedRandom);
  o.Value(p.Random7);
  o.Value(p.MotionScale);
  o.Value(p.SizeScale);
  o.Values(p.Velocity, 3);
  o.Value(p.Variant);
  o.Value(p.Visible);
  o.Value(p.Ordinal);
  o.Value(p.AnimFrame);
  o.Value(p.Age);
  o.Values(p.Position, 3);
  o.Values(p.Rotation, 3);
}

// Hands the leading marker back through next instead of touching p.Next, since linking particles
// is the caller's work. Returns 0 on a short read or when no matrix can be allocated, with p
// partly filled.
int LoadParticle(CStream* s, c_PARTICLE& p, uint32_t* next) {
  In in{s};
  uint32_t marker = 0;
  in.Value(*next);
  in.Value(p.Life);
  in.Value(p.HasMatrix);
  in.Value(p.FramePeriod);
  in.Value(p.FrameSpan);
  in.Value(marker);
  if (in.ok && marker) {
    // A matrix the particle already has is overwritten in place; only a missing one is allocated.
    if (!p.Matrix) p.Matrix = ParticleMatrixAlloc();
    if (!p.Matrix) return 0;
    in.Values(p.Matrix->m, 16);
  }
  in.Values(p.Random, 6);
  in.Values(p.ColourRandom, 3);
  in.Value(p.SharedRandom);
  in.Value(p.Random7);
  in.Value(p.MotionScale);
  in.Value(p.SizeScale);
  in.Values(p.Velocity, 3);
  in.Value(p.Variant);
  in.Value(p.Visible);
  in.Value(p.Ordinal);
  in.Value(p.AnimFrame);
  in.Value(p.Age);
  in.Values(p.Position, 3);
  in.Values(p.Rotation, 3);
  return in.ok;
}

// Emitter, Type and Track are pointers and are left out; EmitterIndex and TypeIndex are what the
// record keeps of them. LoadEmitterInstance must read the same fields in the same order.
void SaveEmitterInstance(CStream* s, const c_PARTICLE_EMITTER_INSTANCE& x) {
  Out o{s};
  o.Value(x.CountFlag);
  o.Value(x.EmitterIndex);
  o.Value(x.TypeIndex);
  o.Value(x.SpawnsEmitters);
  o.Value(x.IsChild);
  o.Value(x.StartFrame);
  o.Value(x.DurationFrames);
  o.Value(x.CycleFrames);
  o.Value(x.PauseFrames);
  o.Value(x.RepeatCount);
  o.Value(x.Frozen);
  o.Value(x.Stoppable);
  o.Value(x.KeepOnReset);
  o.Values(x.Random, 6);
  o.Value(x.Random2);
  o.Value(x.SharedRandom);
  o.Value(x.Matrix ? kMarker : 0u);
  if (x.Matrix) o.Values(x.Matrix->m, 16);
  o.Value(x.FaceWeights ? kMarker : 0u);
  if (x.FaceWeights) o.Values(x.FaceWeights, 6);
  o.Value(x.FaceWeightsIndex);
  o.Value(x.EmissionScale);
  o.Values(x.BasePosition, 3);
  o.Values(x.BaseRotation, 3);
  o.Value(x.Seed);
  o.Values(x.Position, 3);
  o.Values(x.Rotation, 3);
  o.Value(x.RepeatsDone);
  o.Value(x.CycleFrame);
  o.Value(x.TableIndex);
  o.Value(x.AtCycleStart);
  o.Value(x.PlacementPending);
  o.Value(x.PauseLeft);
  // This marker announces the first particle, and each particle record opens with the marker for
  // the one after it. Three particles give 1, 1, 1, 0, and an empty list gives a single 0.
  o.Value(x.First ? kMarker : 0u);
  for (const c_PARTICLE* p = x.First; p; p = p->Next) SaveParticle(s, *p);
  o.Value(x.LiveCount);
  o.Value(x.ThinCounter);
  o.Value(x.EmitAccumulator);
  // The name is stored as its length and then its characters, with no terminator.
  o.Value(static_cast<int32_t>(x.Name.GetLength()));
  if (x.Name.GetLength()) s->Write(x.Name.c_str(), static_cast<uint32_t>(x.Name.GetLength()));
  o.Value(x.SpawnedCount);
}

// Frees what the instance owned, then reads the record over it. On success Emitter, Type and Track
// are still null and have to be found again before use; on failure the instance is left partly
// filled.
int LoadEmitterInstance(CStream* s, c_PARTICLE_EMITTER_INSTANCE& x) {
  In in{s};
  x.DestroyParticles();
  ParticleMatrixFree(x.Matrix);
  // Cleared straight after the free, as a later return may come before a new matrix is set and
  // would leave a dangling pointer.
  x.Matrix = nullptr;
  delete[] x.FaceWeights;
  x.FaceWeights = nullptr;
  x.Emitter = nullptr, x.Type = nullptr, x.Track = nullptr;
  in.Value(x.CountFlag);
  in.Value(x.EmitterIndex);
  in.Value(x.TypeIndex);
  in.Value(x.SpawnsEmitters);
  in.Value(x.IsChild);
  in.Value(x.StartFrame);
  in.Value(x.DurationFrames);
  in.Value(x.CycleFrames);
  in.Value(x.PauseFrames);
  in.Value(x.RepeatCount);
  in.Value(x.Frozen);
  in.Value(x.Stoppable);
  in.Value(x.KeepOnReset);
  in.Values(x.Random, 6);
  in.Value(x.Random2);
  in.Value(x.SharedRandom);
  uint32_t marker = 0;
  in.Value(marker);
  if (in.ok && marker) {
    x.Matrix = ParticleMatrixAlloc();
    if (!x.Matrix) return 0;
    in.Values(x.Matrix->m, 16);
  }
  // Reset so that a value from the matrix marker cannot linger if the next read fails.
  marker = 0;
  in.Value(marker);
  if (in.ok && marker) {
    x.FaceWeights = new float[6];
    in.Values(x.FaceWeights, 6);
  }
  in.Value(x.FaceWeightsIndex);
  in.Value(x.EmissionScale);
  in.Values(x.BasePosition, 3);
  in.Values(x.BaseRotation, 3);
  in.Value(x.Seed);
  in.Values(x.Position, 3);
  in.Values(x.Rotation, 3);
  in.Value(x.RepeatsDone);
  in.Value(x.CycleFrame);
  in.Value(x.TableIndex);
  in.Value(x.AtCycleStart);
  in.Value(x.PlacementPending);
  in.Value(x.PauseLeft);
  marker = 0;
  in.Value(marker);
  // The list runs while markers say so and the data lasts.
  while (in.ok && marker) {
    c_PARTICLE* p = ParticleAlloc();
    if (!p) return 0;
    // Appended before it is read, so that if the record breaks off the particle already belongs to
    // x and goes when x destroys its particles.
    x.Append(p);
    if (!LoadParticle(s, *p, &marker)) return 0;
  }
  int32_t live = 0;
  // Read only to move the stream past the field; the value is dropped.
  in.Value(live);  // the list itself is the count
  in.Value(x.ThinCounter);
  in.Value(x.EmitAccumulator);
  int32_t n = 0;
  in.Value(n);
  // The length is checked before the string is allocated: it may be neither negative, nor above
  // 65536, nor more than the stream still holds.
  if (!in.ok || n < 0 || n > kMaxName || n > s->GetRemaining()) return 0;
  std::string name(static_cast<size_t>(n), '\0');
  if (n) in.Bytes(name.data(), static_cast<uint32_t>(n));
  x.Name = CString(name.c_str(), n);
  in.Value(x.SpawnedCount);
  return in.ok;
}

// The effect is not recorded, and LoadInstance leaves the Effect of its target as it was. The
// emitter count precedes the emitter records, so the loader knows how many to expect.
void SaveInstance(CStream* s, const c_PARTICLE_INSTANCE& inst) {
  Out o{s};
  o.Values(inst.Position, 3);
  o.Values(inst.Rotation, 3);
  o.Values(inst.SecondPoint, 3);
  o.Value(inst.Frame);
  o.Value(static_cast<int32_t>(inst.Emitters.size()));
  for (const auto& x : inst.Emitters) SaveEmitterInstance(s, x);
  o.Value(inst.Suspended);
  o.Value(inst.Stopping);
  o.Value(inst.Finished);
  o.Value(inst.Frozen);
  o.Value(inst.Endless);
  o.Value(inst.OwnerFlag);
  o.Value(inst.AllStoppable);
  o.Value(inst.OwnerValue);
  o.Value(inst.Seed);
}

// On failure the instance is left without emitters, but the fields read up to then keep their new
// values.
int LoadInstance(CStream* s, c_PARTICLE_INSTANCE& inst) {
  In in{s};
  in.Values(inst.Position, 3);
  in.Values(inst.Rotation, 3);
  in.Values(inst.SecondPoint, 3);
  in.Value(inst.Frame);
  int32_t n = 0;
  in.Value(n);
  // Emptied before the count is checked, so a refused count leaves no old emitters. The check
  // multiplies in 64 bits because a large count would overflow 32: 20,000,000 * 179 is already
  // beyond a signed 32-bit integer.
  inst.Emitters.clear();
  // Each record takes at least 179 bytes: the count cannot claim more.
  if (!in.ok || n < 0 || static_cast<int64_t>(n) * 179 > s->GetRemaining()) return 0;
  for (int32_t i = 0; i < n; ++i) {
    inst.Emitters.emplace_back();
    if (!LoadEmitterInstance(s, inst.Emitters.back())) {
      inst.Emitters.clear();
      return 0;
    }
  }
  in.Value(inst.Suspended);
  in.Value(inst.Stopping);
  in.Value(inst.Finished);
  in.Value(inst.Frozen);
  in.Value(inst.Endless);
  in.Value(inst.OwnerFlag);
  in.Value(inst.AllStoppable);
  in.Value(inst.OwnerValue);
  in.Value(inst.Seed);
  // A record cut short in these last fields also drops the emitters that did load.
  if (!in.ok) inst.Emitters.clear();
  return in.ok;
}

// Copies the fields but keeps the target's place in its own list and gives it a matrix of its own.
void CopyParticle(c_PARTICLE& to, const c_PARTICLE& from) {
  c_PARTICLE_MATRIX* m = to.Matrix;
  c_PARTICLE* next = to.Next;
  to = from;
  to.Next = next;
  // The plain assignment may have brought over the source's pointer; two particles must not own
  // one matrix.
  to.Matrix = nullptr;
  if (from.Matrix) {
    // The target's old matrix is reused if it had one. Clearing m then stops the final free from
    // taking it; when the source has no matrix, m is still set and the old one is freed there.
    to.Matrix = m ? m : ParticleMatrixAlloc();
    m = nullptr;
    if (to.Matrix) *to.Matrix = *from.Matrix;
  }
  ParticleMatrixFree(m);
}

void CopyEmitterInstance(c_PARTICLE_EMITTER_INSTANCE& to, const c_PARTICLE_EMITTER_INSTANCE& from) {
  // Needed because the next step destroys the target's particles, which in a self-copy would be
  // the source's as well.
  if (&to == &from) return;
  to.DestroyParticles();
  ParticleMatrixFree(to.Matrix);
  to.Matrix = nullptr;
  delete[] to.FaceWeights;
  to.FaceWeights = nullptr;
  c_PARTICLE_EMITTER_INSTANCE tmp;
  // Field copy through a move of a plain duplicate.
  tmp.EmitterIndex = from.EmitterIndex, tmp.Emitter = from.Emitter, tmp.TypeIndex = from.TypeIndex;
  // The template pointers are copied as they stand, so both instances refer to the same template
  // objects. Matrix, face weights and particles are duplicated below.
  tmp.Type = from.Type, tmp.Track = from.Track, tmp.SpawnsEmitters = from.SpawnsEmitters, tmp.IsChild = from.IsChild;
  tmp.StartFrame = from.StartFrame, tmp.DurationFrames = from.DurationFrames, tmp.CycleFrames = from.CycleFrames;
  tmp.PauseFrames = from.PauseFrames, tmp.RepeatCount = from.RepeatCount;
  tmp.Frozen = from.Frozen, tmp.Stoppable = from.Stoppable, tmp.KeepOnReset = from.KeepOnReset;
  memcpy(tmp.Random, from.Random, sizeof tmp.Random);
  tmp.Random2 = from.Random2, tmp.SharedRandom = from.SharedRandom;
  if (from.Matrix && (tmp.Matrix = ParticleMatrixAlloc())) *tmp.Matrix = *from.Matrix;
  if (from.FaceWeights) {
    tmp.FaceWeights = new float[6];
    memcpy(tmp.FaceWeights, from.FaceWeights, 6 * sizeof(float));
  }
  tmp.FaceWeightsIndex = from.FaceWeightsIndex, tmp.EmissionScale = from.EmissionScale;
  memcpy(tmp.BasePosition, from.BasePosition, sizeof tmp.BasePosition);
  memcpy(tmp.BaseRotation, from.BaseRotation, sizeof tmp.BaseRotation);
  tmp.Seed = from.Seed;
  memcpy(tmp.Position, from.Position, sizeof tmp.Position);
  memcpy(tmp.Rotation, from.Rotation, sizeof tmp.Rotation);
  tmp.RepeatsDone = from.RepeatsDone, tmp.CycleFrame = from.CycleFrame, tmp.TableIndex = from.TableIndex;
  tmp.AtCycleStart = from.AtCycleStart, tmp.PlacementPending = from.PlacementPending, tmp.PauseLeft = from.PauseLeft;
  for (const c_PARTICLE* p = from.First; p; p = p->Next) {
    c_PARTICLE* q = ParticleAlloc();
    // When no more particles can be allocated the copy just ends up with fewer of them, and the
    // caller is not told.
    if (!q) break;
    CopyParticle(*q, *p);
    tmp.Append(q);
  }
  tmp.ThinCounter = from.ThinCounter, tmp.EmitAccumulator = from.EmitAccumulator;
  tmp.CountFlag = from.CountFlag, tmp.DrawnCount = from.DrawnCount, tmp.PeakCount = from.PeakCount;
  tmp.Name = from.Name;
  tmp.SpawnedCount = from.SpawnedCount;
  to = std::move(tmp);
}

void c_PARTICLE_INSTANCE::Assign(const c_PARTICLE_INSTANCE& other) {
  if (&other == this) return;
  // The new effect gains its reference before the old one loses its own, so if both are the same
  // effect the count cannot reach zero in between.
  ParticleEffectAddRef(other.Effect);
  if (Effect) ParticleEffectRelease(Effect);
  Effect = other.Effect;
  memcpy(Position, other.Position, sizeof Position);
  memcpy(Rotation, other.Rotation, sizeof Rotation);
  memcpy(SecondPoint, other.SecondPoint, sizeof SecondPoint);
  Frame = other.Frame;
  // Clearing before resizing gives new emitters for the copies to fill, instead of reusing the old
  // ones.
  Emitters.clear();
  Emitters.resize(other.Emitters.size());
  for (size_t i = 0; i < Emitters.size(); ++i) CopyEmitterInstance(Emitters[i], other.Emitters[i]);
  Suspended = other.Suspended, Stopping = other.Stopping, Finished = other.Finished, Frozen = other.Frozen;
  Endless = other.Endless, OwnerFlag = other.OwnerFlag, AllStoppable = other.AllStoppable;
  OwnerValue = other.OwnerValue;
  Seed = other.Seed;
}
