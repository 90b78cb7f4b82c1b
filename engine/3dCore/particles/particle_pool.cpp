// Block pools, pooled records, random numbers and angle matrices.
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/3dCore/particles/particle_instance.h"
#include "engine/Math/det_math.h"
#include "engine/Misc/int_math.h"

namespace particle_pool {

// Hands out fixed-size records from pools that grow a block at a time, and supplies the particles'
// random numbers and rotation matrices. A pool keeps a stack of free item indices for each block:
// Take pops one, and Give finds the block by address and pushes the index back. Pools link
// themselves into g_PoolList when constructed, which lets one walk release the empty blocks of
// them all. Random numbers come either from one shared state or from an emitter's own seed.
c_PARTICLE_POOL* g_PoolList = nullptr;

struct Tables {
  double sin[256], cos[256];
  Tables() {
    for (int i = 0; i < 256; ++i) {
      double a = i * 6.283185307179586 / 256.0;
      sin[i] = DetMath::Sin(a);
      cos[i] = DetMath::Cos(a);
    }
  }
};
// The tables are built on the first call, so the global pointers to them can be initialised before
// main runs.
const Tables& Trig() {
  static Tables t;
  return t;
}

constexpr uint32_t kInstanceItemBytes = 512;

c_PARTICLE_POOL& Particles() {
  static c_PARTICLE_POOL pool(sizeof(c_PARTICLE), 1024, 1024, 0);
  return pool;
}
c_PARTICLE_POOL& Matrices() {
  static c_PARTICLE_POOL pool(sizeof(c_PARTICLE_MATRIX), 256, 256, 0);
  return pool;
}
c_PARTICLE_POOL& Instances() {
  static c_PARTICLE_POOL pool(kInstanceItemBytes, 256, 256, 1);
  return pool;
}
c_PARTICLE_POOL& Rings() {
  static c_PARTICLE_POOL pool(kInstanceItemBytes, 256, 256, 1);
  return pool;
}

}  // namespace particle_pool

const double* const g_ParticleSin = particle_pool::Trig().sin;
const double* const g_ParticleCos = particle_pool::Trig().cos;

// Free items are stored as 16-bit indices, which limits a block to 65536 items. No block is
// allocated until the first Take.
c_PARTICLE_POOL::c_PARTICLE_POOL(uint32_t itemSize, uint32_t perBlock, uint32_t blockSlots, int32_t zeroFill)
    : m_ItemSize(itemSize), m_PerBlock(perBlock > 65536 ? 65536 : perBlock), m_Slots(blockSlots),
      m_ZeroFill(zeroFill) {
  m_Blocks.assign(m_Slots, nullptr);
  m_Stacks.assign(m_Slots, nullptr);
  m_Free.assign(m_Slots, 0);
  Next = particle_pool::g_PoolList;
  particle_pool::g_PoolList = this;
}

c_PARTICLE_POOL::~c_PARTICLE_POOL() {
  for (uint32_t i = 0; i < m_Count; ++i) {
    free(m_Blocks[i]);
    free(m_Stacks[i]);
  }
  for (c_PARTICLE_POOL** p = &particle_pool::g_PoolList; *p; p = &(*p)->Next)
    if (*p == this) {
      *p = Next;
      break;
    }
}

void* c_PARTICLE_POOL::Take() {
  uint32_t i = 0;
  while (i < m_Count && m_Free[i] == 0) ++i;
  if (i == m_Count) {
    // A full pool returns null; with 1024 blocks of 1024 items the particle pool ends at 1048576
    // particles.
    if (m_Count >= m_Slots) return nullptr;
    auto* block = static_cast<uint8_t*>(malloc(static_cast<size_t>(m_PerBlock) * m_ItemSize));
    auto* stack = static_cast<uint16_t*>(malloc(m_PerBlock * sizeof(uint16_t)));
    if (!block || !stack) {
      free(block);
      free(stack);
      return nullptr;
    }
    // Filled in reverse so that pops hand out rising addresses: with 1024 items the top entry is
    // index 0, then 1, and so on.
    for (uint32_t k = 0; k < m_PerBlock; ++k) stack[k] = static_cast<uint16_t>(m_PerBlock - 1 - k);
    m_Blocks[i] = block;
    m_Stacks[i] = stack;
    m_Free[i] = static_cast<uint16_t>(m_PerBlock == 65536 ? 65535 : m_PerBlock);
    ++m_Count;
  }
  uint16_t index = m_Stacks[i][--m_Free[i]];
  uint8_t* item = m_Blocks[i] + static_cast<size_t>(index) * m_ItemSize;
  if (m_ZeroFill) memset(item, 0, m_ItemSize);
  return item;
}

// The block is found by address range, and the remainder test rejects a pointer into the middle of
// an item. A pointer that belongs to no block is ignored.
void c_PARTICLE_POOL::Give(void* p) {
  auto* item = static_cast<uint8_t*>(p);
  for (uint32_t i = 0; i < m_Count; ++i) {
    uint8_t* start = m_Blocks[i];
    if (item >= start && item <= start + static_cast<size_t>(m_PerBlock - 1) * m_ItemSize &&
        (item - start) % m_ItemSize == 0) {
      if (m_Free[i] >= m_PerBlock) return;  // already all free: a caller error
      m_Stacks[i][m_Free[i]++] = static_cast<uint16_t>((item - start) / m_ItemSize);
      return;
    }
  }
}

void c_PARTICLE_POOL::ReleaseEmptyBlocks() {
  // Walking downwards matters: the last block is moved into the freed slot, and it has already
  // been examined. With blocks 0, 1 and 2 and only 1 empty, block 2 moves to slot 1 and the count
  // becomes 2.
  for (uint32_t i = m_Count; i-- > 0;) {
    if (m_Free[i] != m_PerBlock) continue;
    free(m_Blocks[i]);
    free(m_Stacks[i]);
    uint32_t last = m_Count - 1;
    m_Blocks[i] = m_Blocks[last];
    m_Stacks[i] = m_Stacks[last];
    m_Free[i] = m_Free[last];
    m_Blocks[last] = nullptr;
    m_Stacks[last] = nullptr;
    m_Free[last] = 0;
    --m_Count;
  }
}

c_PARTICLE_POOL* ParticlePoolList() { return particle_pool::g_PoolList; }
void ParticleReleaseAllEmptyBlocks() {
  // Each accessor constructs its pool on first use, so these calls put all four in the list before
  // the walk.
  particle_pool::Particles();
  particle_pool::Matrices();
  particle_pool::Instances();
  particle_pool::Rings();
  for (c_PARTICLE_POOL* p = particle_pool::g_PoolList; p; p = p->Next) p->ReleaseEmptyBlocks();
}

c_PARTICLE* ParticleAlloc() {
  void* p = particle_pool::Particles().Take();
  // The particle pool does not clear its items, so the constructor has to set the fields of a
  // reused one.
  return p ? new (p) c_PARTICLE() : nullptr;
}
void ParticleFree(c_PARTICLE* p) {
  if (!p) return;
  // A particle owns its matrix, which must go back to its own pool before the particle's memory
  // can be handed out again.
  ParticleMatrixFree(p->Matrix);
  p->Matrix = nullptr;
  particle_pool::Particles().Give(p);
}
c_PARTICLE_MATRIX* ParticleMatrixAlloc() {
  void* p = particle_pool::Matrices().Take();
  if (!p) return nullptr;
  auto* m = static_cast<c_PARTICLE_MATRIX*>(p);
  ParticleMatrixIdentity(m->m);
  return m;
}
void ParticleMatrixFree(c_PARTICLE_MATRIX* m) {
  if (m) particle_pool::Matrices().Give(m);
}

// Being noexcept, a null return makes the new expression yield null without running the
// constructor. An object larger than the 512-byte item also gets null.
void* c_PARTICLE_INSTANCE::operator new(size_t size) noexcept {
  return size <= particle_pool::kInstanceItemBytes ? particle_pool::Instances().Take() : nullptr;
}
void c_PARTICLE_INSTANCE::operator delete(void* p) { particle_pool::Instances().Give(p); }
void* c_PARTICLE_RING_INSTANCE::operator new(size_t size) noexcept {
  return size <= particle_pool::kInstanceItemBytes ? particle_pool::Rings().Take() : nullptr;
}
void c_PARTICLE_RING_INSTANCE::operator delete(void* p) { particle_pool::Rings().Give(p); }
c_PARTICLE_INSTANCE* ParticleInstanceAlloc() { return new c_PARTICLE_INSTANCE; }
c_PARTICLE_RING_INSTANCE* ParticleRingInstanceAlloc() { return new c_PARTICLE_RING_INSTANCE; }

namespace particle_pool {
uint32_t g_RandomState = 1;
}  // namespace particle_pool

void SetParticleRandomState(uint32_t state) { particle_pool::g_RandomState = state; }
int32_t ParticleRandomNext() { return RandomNext(particle_pool::g_RandomState); }
float ParticleRandomFraction() { return ParticleFraction(ParticleRandomNext()); }
// Advances only the emitter's own seed, so its sequence does not depend on how often the shared
// state is drawn from.
int32_t EmitterRandomNext(c_PARTICLE_EMITTER_INSTANCE* x) {
  auto state = static_cast<uint32_t>(x->Seed);
  int32_t v = RandomNext(state);
  x->Seed = static_cast<int32_t>(state);
  return v;
}
float EmitterRandomFraction(c_PARTICLE_EMITTER_INSTANCE* x) { return ParticleFraction(EmitterRandomNext(x)); }

void ParticleMatrixIdentity(float* m) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Yaw a about z, then pitch b about x, then roll c about y (a vector is
// turned by the roll first).
void ParticleMatrixFromAngles(float* m, uint8_t a, uint8_t b, uint8_t c) {
  float z[16], x[16], y[16];
  ParticleMatrixIdentity(z);
  ParticleMatrixIdentity(x);
  ParticleMatrixIdentity(y);
  float ca = static_cast<float>(g_ParticleCos[a]), sa = static_cast<float>(g_ParticleSin[a]);
  float cb = static_cast<float>(g_ParticleCos[b]), sb = static_cast<float>(g_ParticleSin[b]);
  float cc = static_cast<float>(g_ParticleCos[c]), sc = static_cast<float>(g_ParticleSin[c]);
  // Angle 64 is a quarter turn, with sine 1 and cosine 0: MatrixRotateVector then takes (1, 0, 0)
  // to (0, -1, 0).
  z[0] = ca, z[1] = -sa, z[4] = sa, z[5] = ca;
  x[5] = cb, x[6] = -sb, x[9] = sb, x[10] = cb;
  y[0] = cc, y[2] = sc, y[8] = -sc, y[10] = cc;
  // Vectors are rows here, so the leftmost factor acts first: y, then x, then z.
  ParticleMatrixMultiply(m, y, x);
  ParticleMatrixMultiply(m, m, z);
}

void ParticleMatrixMultiply(float* out, const float* a, const float* b) {
  // The product is built apart from out, so out may be one of the inputs, as
  // ParticleMatrixFromAngles needs.
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
      r[i * 4 + j] = s;
    }
  memcpy(out, r, sizeof r);
}

void MatrixRotateVector(const float* m, float* v) {
  // The components are copied first because v is overwritten in place. Only the upper 3 by 3 part
  // is applied; a translation in the matrix has no effect.
  float x = v[0], y = v[1], z = v[2];
  v[0] = x * m[0] + y * m[4] + z * m[8];
  v[1] = x * m[1] + y * m[5] + z * m[9];
  v[2] = x * m[2] + y * m[6] + z * m[10];
}
