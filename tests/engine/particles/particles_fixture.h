// Small templates built in code for the particle tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/3dCore/particles/particle_instance.h"
#include "engine/Misc/stream.h"
#include "tests/support/test_support.h"

namespace particles_fixture {

// Builds a minimal effect template in memory and passes templates through the real reader and
// writer, so the tests can start without asset files. A test takes MakeEffect, changes a few
// fields, then starts an instance on the template or sends it through WriteBytes and ReadBytes.
// The compressed paths of both use one file in the working directory, compressed.prt, which a
// later call overwrites. Dump turns an instance into text so that two runs compare as strings.
inline void SetTable(c_PARTICLE_TABLE& t, std::vector<float> values) { t.Values = std::move(values); }

// One emitter (shape 3, 1 s), one billboard type (1 s) and one track, at 20
// frames per second; rate 1 particle a frame.
inline std::unique_ptr<c_PARTICLE_EFFECT> MakeEffect(int tracks = 1) {
  auto e = std::make_unique<c_PARTICLE_EFFECT>();
  e->Title = "test";
  e->FramesPerSecond = 20;
  auto em = std::make_unique<c_PARTICLE_EMITTER>();
  em->Name = "emitter";
  em->Duration = 1.0f;
  em->Shape = 3;
  SetTable(em->Tables[12], {1.0f});
  // The constant flag makes the single value hold at later frames too, not just at frame 0.
  em->TableConstant[12] = 1;
  SetTable(em->Tables[14], {1.0f});
  em->TableConstant[14] = 1;
  SetTable(em->Tables[16], {1.0f});
  em->TableConstant[16] = 1;
  SetTable(em->Tables[18], {1.0f});
  em->TableConstant[18] = 1;
  e->Emitters.push_back(std::move(em));
  auto t = std::make_unique<c_PARTICLE_TYPE>();
  t->Name = "type";
  t->LifeSeconds = 1.0f;
  t->Kind = PARTICLE_KIND_BILLBOARD;
  t->BirthSpeed = 10.0f;
  t->DrawFlags = 0x10;
  e->ParticleTypes.push_back(std::move(t));
  for (int i = 0; i < tracks; ++i) {
    auto k = std::make_unique<c_PARTICLE_TRACK>();
    k->Name = CString(("track" + std::to_string(i)).c_str());
    e->Tracks.push_back(std::move(k));
  }
  return e;
}

inline std::vector<uint8_t> WriteBytes(const c_PARTICLE_EFFECT& e, bool compressed = false) {
  if (compressed) {
    // The written-file header and a compressed body, as the file index opens it.
    {
      CDiskStream w("compressed.prt", STREAM_WRITE | STREAM_COMPRESSED, 0, -1, 512);
      w.WriteFileHeader(nullptr, "fx", 0x01000000, true);
      e.Write(&w);
      w.Close();
    }
    return ztest::ReadFile("compressed.prt");
  }
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    // The stream allocates the block and hands back its address and size through the two pointers.
    // It is closed and destroyed before they are used, and the bytes are copied out so the block
    // can be freed here.
    CMemoryStream m(&block, &size, STREAM_WRITE, 0, 4096);
    e.Write(&m);
    m.Close();
  }
  std::vector<uint8_t> out(block, block + size);
  free(block);
  return out;
}

// 1 and the template when the bytes read.
inline int ReadBytes(std::vector<uint8_t> bytes, c_PARTICLE_EFFECT* out, bool compressed = false) {
  if (compressed) {
    FILE* f = fopen("compressed.prt", "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    CDiskStream r("compressed.prt", STREAM_READ | STREAM_COMPRESSED, 0, -1, 512);
    return out->Read(&r, 0);
  }
  // The extra byte keeps the request above zero for empty input, where malloc may return null.
  uint8_t* block = static_cast<uint8_t*>(malloc(bytes.size() + 1));
  if (!bytes.empty()) memcpy(block, bytes.data(), bytes.size());
  uint32_t size = static_cast<uint32_t>(bytes.size());
  int ok;
  {
    CMemoryStream m(&block, &size, STREAM_READ, -1, 0);
    ok = out->Read(&m, 0);
  }
  free(block);
  return ok;
}

// Every particle of an instance as text, for comparisons.
inline std::string Dump(const c_PARTICLE_INSTANCE& inst) {
  std::string s;
  char line[256];
  for (const auto& x : inst.Emitters) {
    snprintf(line, sizeof line, "E %s seed %d cf %d ti %d live %d\n", x.Name.c_str(), x.Seed, x.CycleFrame,
             x.TableIndex, x.LiveCount);
    s += line;
    // Particles print in list order, so a comparison also fails when the same particles are linked
    // differently. Six significant digits are kept; smaller differences do not show.
    for (const c_PARTICLE* p = x.First; p; p = p->Next) {
      snprintf(line, sizeof line, " p %d %d %.6g %.6g %.6g v %.6g %.6g %.6g f %d %d\n", p->Ordinal, p->Age,
               p->Position[0], p->Position[1], p->Position[2], p->Velocity[0], p->Velocity[1], p->Velocity[2],
               p->AnimFrame, p->Visible);
      s += line;
    }
  }
  return s;
}

}  // namespace particles_fixture
