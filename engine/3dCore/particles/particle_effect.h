// Particle effect templates: emitters, particle types and tracks read from
// ".prt" files, their value tables, the template cache and the resources a
// template names (meshes, textures, picture masks).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Misc/cstring.h"

class CStream;
class D3DTexture;

// ---------------------------------------------------------------------------
// Curves and value tables

struct c_PARTICLE_TABLE {
  std::vector<float> Values;
  int32_t Growth = 0;  // growth value as stored; -1 keeps the array's own
  float TableStep = 0.05f;

  int32_t Count() const { return static_cast<int32_t>(Values.size()); }
  // Element i; 0 for an index outside the table (an empty table reads as 0).
  __attribute__((always_inline)) float At(int32_t i) const {
    return (i >= 0 && i < Count()) ? Values[static_cast<size_t>(i)] : 0.0f;
  }
  void Scale(float factor) {
    for (float& v : Values) v *= factor;
  }
};

struct ParticleCurveKey {
  float Time = 0.0f;
  float Value = 0.0f;
  float A = -1.0f;
  float B = -1.0f;
  int32_t Flag = 0;
};

struct c_PARTICLE_CURVE {
  std::vector<ParticleCurveKey> Keys;
  int32_t Growth = 0;
  float CurveParam = 0.0f;
  CString CurveName;
};

// The life-table rule: a is the particle's age, life its life in frames.
// Always inline: every drawn particle samples a dozen tables.
inline __attribute__((always_inline)) float ParticleTableSample(const c_PARTICLE_TABLE& t, int32_t constant,
                                                                int32_t a, int32_t life) {
  const int32_t n = t.Count();
  if (n == 0) return 0.0f;
  if (n == 1) return t.Values[0];  // every rule below reads element 0
  if (constant) return a == 0 ? t.At(0) : t.At(1);
  if (a >= life) return t.At(n - 1);
  if (a < 0) return t.At(0);
  if (life == n - 1) return t.At(a);
  const float x = static_cast<float>(static_cast<int64_t>(a) * (n - 1)) / static_cast<float>(life);
  const auto i = static_cast<int32_t>(x);
  const float f = x - static_cast<float>(i);
  if (f == 0.0f) return t.At(i);
  return t.At(i) + (t.At(i + 1) - t.At(i)) * f;
}
// ParticleTableSample for one age and life over many tables: the place in a
// table of n entries is worked out once for each n met in a row.
class ParticleAgeSampler {
 public:
  ParticleAgeSampler(int32_t a, int32_t life) : a_(a), life_(life) {}
  __attribute__((always_inline)) float Sample(const c_PARTICLE_TABLE& t, int32_t constant) {
    const int32_t n = t.Count();
    if (n == 0) return 0.0f;
    if (n == 1) return t.Values[0];
    if (constant) return a_ == 0 ? t.At(0) : t.At(1);
    if (a_ >= life_) return t.At(n - 1);
    if (a_ < 0) return t.At(0);
    if (life_ == n - 1) return t.At(a_);
    if (n != n_) {
      n_ = n;
      const float x = static_cast<float>(static_cast<int64_t>(a_) * (n - 1)) / static_cast<float>(life_);
      i_ = static_cast<int32_t>(x);
      f_ = x - static_cast<float>(i_);
    }
    if (f_ == 0.0f) return t.At(i_);
    return t.At(i_) + (t.At(i_ + 1) - t.At(i_)) * f_;
  }

 private:
  int32_t a_, life_, n_ = -1, i_ = 0;
  float f_ = 0.0f;
};
// The emitter-table rule at index i (no interpolation).
float ParticleTableDirect(const c_PARTICLE_TABLE& table, int32_t constant, int32_t i);

// Truncation toward zero that saturates: values from damaged files may be
// huge or not numbers (NaN gives 0).
inline int32_t ParticleTrunc(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return 2147483647;
  if (v <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

// ---------------------------------------------------------------------------
// Template records

constexpr int kEmitterTables = 31;
constexpr int kTypeTables = 25;

struct c_PARTICLE_EMITTER {
  CString Name, Name2;
  float Duration = 0;
  int32_t PlacementMode = 0;
  int32_t Shape = 0;
  float Radius = 0;
  int32_t Value7 = 0;
  float Angles[3] = {};
  float Sizes[3] = {};
  int32_t FaceMask = 0;
  float Sizes2[2] = {};
  CString MaskImage;
  int32_t MaskBlack = 0;
  int32_t FaceCameraYaw = 0;
  int32_t FaceCameraPitch = 0;
  int32_t EmitsLight = 0;
  float LightFalloff = 0;
  float Unused23[3] = {};
  int32_t Unused26 = 0;
  float Speed = 0;
  float Unused28[3] = {};
  int32_t Unused31 = 0;
  float Unused32[5] = {};
  int32_t FollowOffset = 0;
  int32_t UseSecondPoint = 0;
  int32_t FixedSeed = 0;
  int32_t Seed = 0;
  float ShakeStrength = 0;
  float ShakeTime = 0;
  c_PARTICLE_CURVE Curves[kEmitterTables];
  c_PARTICLE_TABLE Tables[kEmitterTables];
  int32_t TableConstant[kEmitterTables] = {};
  int32_t NoRandom[10] = {};
  int32_t Flags = 0;

  // Built after loading from MaskImage: (row << 16) | column per spawn pixel.
  std::vector<int32_t> MaskPixels;
  int32_t MaskWidth = 0, MaskHeight = 0;

  float Table(int k, int32_t i) const { return ParticleTableDirect(Tables[k], TableConstant[k], i); }
};

// Drawing kinds of particle types.
enum {
  PARTICLE_KIND_MESH = 0,
  PARTICLE_KIND_BILLBOARD = 1,
  PARTICLE_KIND_ORIENTED = 2,
  PARTICLE_KIND_HORIZONTAL = 3,
  PARTICLE_KIND_GROUND_MARK = 4,
  PARTICLE_KIND_CHAIN = 5,
  PARTICLE_KIND_BEAM = 6,
};

struct c_PARTICLE_TYPE {
  ~c_PARTICLE_TYPE();

  CString Name, Name2;
  float LifeSeconds = 0;
  int32_t WorldSpace = 0;
  int32_t Kind = 0;
  CString MeshName;
  int32_t Shape = 0;
  float TriangleSide = 0, QuadWidth = 0, QuadHeight = 0, Elevation = 0, CentreX = 0, CentreY = 0;
  int32_t ScaleCentre = 0;
  float ChainWidth = 0, ChainTextureLength = 0;
  int32_t ChainFlag = 0;
  CString Texture, Texture2;
  int32_t UvMode = 0;
  int32_t Value21 = 0;
  int32_t Columns = 0, Rows = 0;
  int32_t FirstFrame = 0, LastFrame = 0;
  int32_t AnimMode = 0;
  int32_t RandomStartFrame = 0;
  int32_t PingPong = 0;
  float RectLeft = 0, RectTop = 0, RectRight = 0, RectBottom = 0;
  int32_t BlendMode = 0;
  int32_t NoTint = 0;
  float AnimFramesPerSecond = 0;
  int32_t FlipU = 0, FlipV = 0;
  int32_t ColourRandomMode = 0;
  int32_t TableMotion = 0;
  float Gravity = 0, BirthSpeed = 0, Jitter = 0;
  float Drift[3] = {};
  float WindFactor = 0;
  int32_t AlignToPath = 0;
  int32_t GroundTest = 0;
  float Unused49[9] = {};
  int32_t Unused58 = 0;
  float Unused59[2] = {};
  c_PARTICLE_CURVE Curves[kTypeTables];
  c_PARTICLE_TABLE Tables[kTypeTables];
  int32_t TableConstant[kTypeTables] = {};
  int32_t NoSpread[11] = {};
  int32_t DrawFlags = 0;
  int32_t Layer = 0;

  // Resources (not stored).
  std::vector<void*> Meshes;
  D3DTexture* TextureHandle = nullptr;
  D3DTexture* Texture2Handle = nullptr;

  // A cell grid of zero columns or rows counts as one.
  int32_t GridColumns() const { return Columns > 0 ? Columns : 1; }
  int32_t GridRows() const { return Rows > 0 ? Rows : 1; }
  __attribute__((always_inline)) float Sample(int k, int32_t age, int32_t life) const {
    return ParticleTableSample(Tables[k], TableConstant[k], age, life);
  }
};

struct c_PARTICLE_TRACK {
  CString Name, Name2, Name3, Name4;
  int32_t EmitterIndex = 0;
  int32_t TypeIndex = 0;
  float Delay = 0;
  int32_t RepeatMode = 0;
  int32_t RepeatCount = 0;
  float Pause = 0;
  int32_t RandomStart = 0;
  int32_t Frozen = 0;
  int32_t HitMaskOnly = 0;
  int32_t Hidden = 0;
  int32_t Stoppable = 0;
  int32_t KeepOnReset = 0;
  int32_t NoType = 0;
  std::vector<CString> ChildTracks;
  int32_t ChildGrowth = 0;
  int32_t Disabled = 0;
  int32_t CountFlag = 0;
};

struct ParticleExtraEntry {
  uint8_t KeyA = 0, KeyB = 0, Value = 0;
  int32_t Number = 0;
};

class c_PARTICLE_EFFECT {
 public:
  virtual ~c_PARTICLE_EFFECT();

  // Reads the ".prt" layout; prepare also loads the resources.  0 (and a log
  // line) when the data is short or damaged: counts, lengths and indices are
  // bounded by the data the stream holds.
  int Read(CStream* stream, int prepare);
  // Writes the same layout (tools and tests).
  void Write(CStream* stream) const;

  int32_t FindTrack(const char* name) const;
  int IsChain() const;
  // A track that makes an emitter instance (before the track filter).
  int IsTrackUsable(int32_t index) const;

  void PrepareResources();
  // The textures of types without meshes; types that hold one keep it.
  void LoadTextures();
  // Drops the texture handles without releasing them (their device is gone).
  void ForgetTextures();
  void* LoadMesh(const char* name);
  D3DTexture* LoadParticleTexture(const char* name, int withFallback, int mipmaps);

  int32_t RefCount = 1;
  CString FileName;
  CString Title;
  std::vector<std::unique_ptr<c_PARTICLE_EMITTER>> Emitters;
  std::vector<std::unique_ptr<c_PARTICLE_TYPE>> ParticleTypes;
  std::vector<std::unique_ptr<c_PARTICLE_TRACK>> Tracks;
  int32_t FramesPerSecond = 0;
  std::vector<ParticleExtraEntry> ExtraEntries;
  int32_t ExtraGrowth = 0;
  float BoundsMap[8] = {};
  float BoundsWorld[8] = {};
  int32_t ScreenSpace = 0;
  int32_t RefWidth = 0, RefHeight = 0, RefScreenWidth = 0;
  float TerrainHeightScale = 1.0f;
  float TerrainBaseHeight = -4096.0f;
  // Interface effects: the hit mask of the hit-mask track and its rectangle
  // (x0, y0, x1, y1, then the mask's left, top, right, bottom).
  struct ParticleHitMask* HitMask = nullptr;
  int32_t HitRect[8] = {};

  // trunc(FramesPerSecond x seconds).
  int32_t Frames(float seconds) const {
    return ParticleTrunc(static_cast<float>(FramesPerSecond) * seconds);
  }
};

int c_PARTICLE_EMITTER_BuildMaskPixels(c_PARTICLE_EFFECT* effect, c_PARTICLE_EMITTER* emitter);

// Reads elements 1 to 4 of a ".prt" file; 0 when it cannot be opened.
int ParticleEffectReadHeader(const char* fileName, int32_t* screenSpace, int32_t* refWidth,
                             int32_t* refHeight, int32_t* refScreenWidth);

// ---------------------------------------------------------------------------
// Template cache

c_PARTICLE_EFFECT* ParticleEffectLoad(const char* fileName);
int32_t ParticleEffectAddRef(c_PARTICLE_EFFECT* effect);
void ParticleEffectRelease(c_PARTICLE_EFFECT* effect);
void ParticleEffectUnhold(c_PARTICLE_EFFECT* effect);
void ParticleEffectReleaseAll();
void ParticleEffectClearNames();
// Cached templates outlive a device: they forget its textures when it goes
// and take them again from the next one.
void ParticleEffectForgetTextures();
void ParticleEffectReloadTextures();
// Entries of the name map and of the keep-alive list.
int32_t ParticleEffectNameCount();
int32_t ParticleEffectHeldCount();

class CEffectDefinitionRef {
 public:
  c_PARTICLE_EFFECT* Effect = nullptr;
  void Release() {
    if (Effect) ParticleEffectRelease(Effect);
    Effect = nullptr;
  }
};

// ---------------------------------------------------------------------------
// Resource seams: the scene's model entities and the device's textures.  The
// program installs the model hooks when its scene starts; tests install
// fakes.  Null members do nothing (no mesh is made).

struct ParticleMeshHooks {
  void* (*create)(const char* modelFile) = nullptr;
  void (*destroy)(void* mesh) = nullptr;
  float (*frameCount)(void* mesh) = nullptr;
};
void ParticleSetMeshHooks(const ParticleMeshHooks* hooks);
const ParticleMeshHooks& ParticleGetMeshHooks();

typedef D3DTexture* (*ParticleTextureLoader)(const char* path, int32_t mipmapped, int32_t compressed,
                                             int32_t format);
typedef void (*ParticleTextureReleaser)(D3DTexture* texture);
// Null restores the device layer's loader and release.
void ParticleSetTextureHooks(ParticleTextureLoader load, ParticleTextureReleaser release);

// Set by the developer console's data checks; missing files are then reported.
extern int32_t g_ParticleDataCheck;
