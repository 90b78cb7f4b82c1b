// The ".prt" reader and writer, track lookup and the table sampling rules.
#include "engine/3dCore/particles/particle_effect.h"

#include <cstring>
#include <string>

#include "engine/3dCore/particles/particle_fields.h"
#include "engine/3dCore/particles/particle_settings.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"

namespace particle_effect {

// Reads fields in file order; the first short or damaged field stops it.
struct Reader {
  CStream* s;
  // Sticky: once false, every later Int, Float or Str does nothing, so callers can run a whole
  // series of reads and test this once at the end.
  bool ok = true;

  // Bytes a count may still claim; unknown (compressed) streams are bounded
  // by reading element by element instead.
  bool Fits(int64_t bytes) const { return bytes <= s->GetRemaining(); }

  // The unnamed string is the field's label. Reader and Writer share method names and argument
  // order so that the same VisitParticle functions can drive either, which keeps the read and
  // written layouts in step.
  void Int(const char*, int32_t& out) {
    if (ok && !s->ReadI32(&out)) ok = false;
  }
  void Float(const char*, float& out) {
    uint32_t bits = 0;
    if (ok && !s->ReadU32(&bits)) ok = false;
    // The value is stored as its raw 32-bit pattern; copying the bits keeps it exact, and out is
    // left alone when the read failed.
    if (ok) memcpy(&out, &bits, 4);
  }
  // Length word, then that many bytes without a terminator. The text is gathered in pieces of at
  // most 4096 bytes, so a false length costs no more memory than the data really present: 10000
  // bytes arrive as 4096, 4096 and 1808. out changes only after the last piece.
  void Str(const char*, CString& out) {
    int32_t n = 0;
    Int(nullptr, n);
    if (!ok) return;
    if (n < 0 || !Fits(n)) {
      ok = false;
      return;
    }
    std::string text;
    char chunk[4096];
    while (n > 0) {
      uint32_t want = n < 4096 ? static_cast<uint32_t>(n) : 4096u, got = 0;
      s->ReadCount(chunk, want, &got);
      if (got != want) {
        ok = false;
        return;
      }
      text.append(chunk, want);
      n -= static_cast<int32_t>(want);
    }
    out = CString(text.c_str(), static_cast<int>(text.size()));
  }
  void Ints(const char* k, int32_t* p, int n) {
    for (int i = 0; i < n; ++i) Int(k, p[i]);
  }
  void Floats(const char* k, float* p, int n) {
    for (int i = 0; i < n; ++i) Float(k, p[i]);
  }
  // Count and growth of an array of `unit`-byte elements.
  int32_t Count(int32_t* growth, int unit) {
    int32_t n = 0;
    Int(nullptr, n);
    Int(nullptr, *growth);
    // The product is taken in 64 bits, since a large count times the unit would overflow 32 bits
    // and could pass the check. A failure returns 0, so the caller's element loop doesn't run.
    if (ok && (n < 0 || !Fits(static_cast<int64_t>(n) * unit))) ok = false;
    return ok ? n : 0;
  }
  void Tables(const char* k, c_PARTICLE_TABLE* t, int count) {
    for (int j = 0; j < count && ok; ++j) {
      // Stored order is count, growth, values, step. The step follows the values, so stopping
      // early would misplace every later field.
      int32_t n = Count(&t[j].Growth, 4);
      t[j].Values.clear();
      for (int32_t i = 0; i < n && ok; ++i) {
        float v = 0;
        Float(k, v);
        if (ok) t[j].Values.push_back(v);
      }
      Float(k, t[j].TableStep);
    }
  }
  void Curves(const char* k, c_PARTICLE_CURVE* c, int count) {
    for (int j = 0; j < count && ok; ++j) {
      // 20 bytes per key: four floats and one integer.
      int32_t n = Count(&c[j].Growth, 20);
      c[j].Keys.clear();
      for (int32_t i = 0; i < n && ok; ++i) {
        ParticleCurveKey key;
        Float(k, key.Time);
        Float(k, key.Value);
        Float(k, key.A);
        Float(k, key.B);
        Int(k, key.Flag);
        if (ok) c[j].Keys.push_back(key);
      }
      Float(k, c[j].CurveParam);
      Str(k, c[j].CurveName);
    }
  }
  void Names(const char* k, std::vector<CString>& names, int32_t& growth) {
    // The unit of 4 is the least a string can take, its length word alone; Str checks the text
    // itself.
    int32_t n = Count(&growth, 4);
    names.clear();
    for (int32_t i = 0; i < n && ok; ++i) {
      CString name;
      Str(k, name);
      if (ok) names.push_back(name);
    }
  }
};

// Mirror of Reader for the same visitors. Each method must put out exactly the fields, in the
// order, that its namesake there takes in.
struct Writer {
  CStream* s;
  void Int(const char*, const int32_t& v) { s->WriteU32(static_cast<uint32_t>(v)); }
  void Float(const char*, const float& v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    s->WriteU32(bits);
  }
  void Str(const char*, const CString& v) {
    s->WriteU32(static_cast<uint32_t>(v.GetLength()));
    if (v.GetLength() > 0) s->Write(v.c_str(), static_cast<uint32_t>(v.GetLength()));
  }
  void Ints(const char* k, const int32_t* p, int n) {
    for (int i = 0; i < n; ++i) Int(k, p[i]);
  }
  void Floats(const char* k, const float* p, int n) {
    for (int i = 0; i < n; ++i) Float(k, p[i]);
  }
  void Tables(const char* k, const c_PARTICLE_TABLE* t, int count) {
    for (int j = 0; j < count; ++j) {
      Int(k, t[j].Count());
      Int(k, t[j].Growth);
      for (float v : t[j].Values) Float(k, v);
      Float(k, t[j].TableStep);
    }
  }
  void Curves(const char* k, const c_PARTICLE_CURVE* c, int count) {
    for (int j = 0; j < count; ++j) {
      Int(k, static_cast<int32_t>(c[j].Keys.size()));
      Int(k, c[j].Growth);
      for (const ParticleCurveKey& key : c[j].Keys) {
        Float(k, key.Time);
        Float(k, key.Value);
        Float(k, key.A);
        Float(k, key.B);
        Int(k, key.Flag);
      }
      Float(k, c[j].CurveParam);
      Str(k, c[j].CurveName);
    }
  }
  void Names(const char* k, const std::vector<CString>& names, const int32_t& growth) {
    Int(k, static_cast<int32_t>(names.size()));
    Int(k, growth);
    for (const CString& n : names) Str(k, n);
  }
};

// Smallest stored size of each record: a count claiming more records than
// the data can hold is refused before anything is made.
// (Lower bounds: every array and string empty.)
constexpr int kMinEmitterBytes = 168 + kEmitterTables * 32 + 44;
constexpr int kMinTypeBytes = 20 + kTypeTables * 32 + 44;
constexpr int kMinTrackBytes = 84;

// Reads a count and then that many records through visit. The old list is dropped only once the
// count is accepted, and a record joins the list only when it was read whole. On failure the
// records before the damaged one stay in the list.
template <class T, class Visit>
bool ReadRecords(Reader& r, std::vector<std::unique_ptr<T>>& list, int minBytes, Visit visit) {
  int32_t n = 0;
  r.Int(nullptr, n);
  // For tracks at 84 bytes, a count of 1000 needs at least 84000 bytes left in the stream.
  if (!r.ok || n < 0 || !r.Fits(static_cast<int64_t>(n) * minBytes)) return false;
  list.clear();
  for (int32_t i = 0; i < n; ++i) {
    auto record = std::make_unique<T>();
    visit(r, *record);
    if (!r.ok) return false;
    list.push_back(std::move(record));
  }
  return true;
}

}  // namespace particle_effect

// For a constant table, index 0 gives the first value and every other index the second, or the
// first when there is no second. With values 5 and 9, i = 0 gives 5 and i = 7 gives 9; with 5
// alone both give 5. Otherwise i goes straight to At.
float ParticleTableDirect(const c_PARTICLE_TABLE& t, int32_t constant, int32_t i) {
  if (constant) return i == 0 ? t.At(0) : t.At(t.Count() > 1 ? 1 : 0);
  return t.At(i);
}

// These repeat declarations of particle_draw.h. If a parameter list changes there, change it here
// too, or the calls below name an overload that nobody defines and linking fails.
void ParticleEffectForgetHitMask(c_PARTICLE_EFFECT* effect);
void ParticleEffectScaleToScreen(c_PARTICLE_EFFECT* effect, int32_t width, int32_t height);
void ParticleEffectExtractHitMask(c_PARTICLE_EFFECT* effect);

// The hit mask is looked up by effect pointer, so it has to be let go while that pointer is still
// valid.
c_PARTICLE_EFFECT::~c_PARTICLE_EFFECT() { ParticleEffectForgetHitMask(this); }

// Returns 1 on success and 0 for damaged data, in which case the fields read so far remain and the
// effect is only partly filled. With prepare 0 the stored values are just loaded: no scaling, hit
// mask or resources.
int c_PARTICLE_EFFECT::Read(CStream* stream, int prepare) {
  using namespace particle_effect;
  Reader r{stream};
  r.Int(nullptr, ScreenSpace);
  r.Int(nullptr, RefWidth);
  r.Int(nullptr, RefHeight);
  r.Int(nullptr, RefScreenWidth);
  r.Str(nullptr, Title);
  bool ok = r.ok &&
            ReadRecords(r, Emitters, kMinEmitterBytes,
                        [](Reader& rr, c_PARTICLE_EMITTER& e) { VisitParticleEmitter(rr, e); }) &&
            ReadRecords(r, ParticleTypes, kMinTypeBytes,
                        [](Reader& rr, c_PARTICLE_TYPE& t) { VisitParticleType(rr, t); }) &&
            ReadRecords(r, Tracks, kMinTrackBytes,
                        [](Reader& rr, c_PARTICLE_TRACK& k) { VisitParticleTrack(rr, k); });
  if (ok) {
    r.Int(nullptr, FramesPerSecond);
    // 7 bytes per entry: three single bytes and one integer.
    int32_t n = r.Count(&ExtraGrowth, 7);
    ExtraEntries.clear();
    for (int32_t i = 0; i < n && r.ok; ++i) {
      ParticleExtraEntry e;
      // The bytes bypass Reader, so a failure has to be passed on to r.ok by hand; the Int after
      // it then does nothing and the entry is dropped.
      if (!stream->ReadU8(&e.KeyA) || !stream->ReadU8(&e.KeyB) || !stream->ReadU8(&e.Value)) r.ok = false;
      r.Int(nullptr, e.Number);
      if (r.ok) ExtraEntries.push_back(e);
    }
    r.Floats(nullptr, BoundsMap, 8);
    r.Floats(nullptr, BoundsWorld, 8);
    ok = r.ok;
  }
  if (!ok) {
    LogWarning("Damaged particle effect %s", FileName.c_str());
    return 0;
  }
  if (prepare && ScreenSpace) {
    int32_t width = 0, height = 0;
    ParticlesGetScreenSize(&width, &height);
    // Scaling comes first so that the hit mask is extracted from the effect as fitted to the
    // current screen.
    ParticleEffectScaleToScreen(this, width, height);
    ParticleEffectExtractHitMask(this);
  }
  if (prepare) PrepareResources();
  return 1;
}

// Must follow the field order of Read exactly. Counts come from the vectors' present sizes, while
// the growth values are written back as they were loaded.
void c_PARTICLE_EFFECT::Write(CStream* stream) const {
  using namespace particle_effect;
  Writer w{stream};
  w.Int(nullptr, ScreenSpace);
  w.Int(nullptr, RefWidth);
  w.Int(nullptr, RefHeight);
  w.Int(nullptr, RefScreenWidth);
  w.Str(nullptr, Title);
  w.Int(nullptr, static_cast<int32_t>(Emitters.size()));
  for (const auto& e : Emitters) VisitParticleEmitter(w, *e);
  w.Int(nullptr, static_cast<int32_t>(ParticleTypes.size()));
  for (const auto& t : ParticleTypes) VisitParticleType(w, *t);
  w.Int(nullptr, static_cast<int32_t>(Tracks.size()));
  for (const auto& k : Tracks) VisitParticleTrack(w, *k);
  w.Int(nullptr, FramesPerSecond);
  w.Int(nullptr, static_cast<int32_t>(ExtraEntries.size()));
  w.Int(nullptr, ExtraGrowth);
  for (const ParticleExtraEntry& e : ExtraEntries) {
    stream->WriteByte(e.KeyA);
    stream->WriteByte(e.KeyB);
    stream->WriteByte(e.Value);
    w.Int(nullptr, e.Number);
  }
  w.Floats(nullptr, BoundsMap, 8);
  w.Floats(nullptr, BoundsWorld, 8);
}

// Ignores case and returns the first match, so a later track of the same name is never found. A
// null name gives -1.
int32_t c_PARTICLE_EFFECT::FindTrack(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < Tracks.size(); ++i)
    if (CompareNoCase(Tracks[i]->Name.c_str(), name) == 0) return static_cast<int32_t>(i);
  return -1;
}

// Only the first particle type decides; an effect without types is no chain.
int c_PARTICLE_EFFECT::IsChain() const {
  return !ParticleTypes.empty() && ParticleTypes[0]->Kind == PARTICLE_KIND_CHAIN;
}

// The stored indices are checked against the lists here, so call this before using them to index
// Emitters or ParticleTypes. A track marked NoType may hold any type index.
int c_PARTICLE_EFFECT::IsTrackUsable(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(Tracks.size())) return 0;
  const c_PARTICLE_TRACK& k = *Tracks[static_cast<size_t>(index)];
  if (k.EmitterIndex < 0 || k.EmitterIndex >= static_cast<int32_t>(Emitters.size())) return 0;
  if (!k.NoType && (k.TypeIndex < 0 || k.TypeIndex >= static_cast<int32_t>(ParticleTypes.size()))) return 0;
  return k.Disabled == 0;
}

// Takes just the leading four integers, without loading the effect. Their order has to match the
// start of c_PARTICLE_EFFECT::Read. Outputs the caller doesn't want may be null.
int ParticleEffectReadHeader(const char* fileName, int32_t* screenSpace, int32_t* refWidth, int32_t* refHeight,
                             int32_t* refScreenWidth) {
  CObjectStream stream(new CFileStream(fileName, STREAM_READ, 512));
  if (!stream.IsOk()) return 0;
  int32_t v[4] = {};
  for (int32_t& x : v) stream.ReadI32(&x);
  if (screenSpace) *screenSpace = v[0];
  if (refWidth) *refWidth = v[1];
  if (refHeight) *refHeight = v[2];
  if (refScreenWidth) *refScreenWidth = v[3];
  return 1;
}
