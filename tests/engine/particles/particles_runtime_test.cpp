// Run time: random numbers, pools, lifecycle and timing, emission, births,
// motion, rings, saving and copying.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/3dCore/particles/particle_instance.h"
#include "engine/Misc/int_math.h"
#include "tests/engine/particles/particles_fixture.h"

using namespace particles_fixture;

namespace particles_runtime_test {

// Drives particle instances frame by frame and compares counts, positions and timing with values
// worked out by hand. Most tests start an instance on a fixture template and call Update, while
// the motion tests append single particles to a bare emitter and call UpdateParticles, so that no
// emission interferes. At 20 frames per second, template times in seconds become frame counts, and
// 0.5 s is 10 frames. The random state, the enabled flag, the lights and the shake are global, so
// tests that depend on them set or restore them.
int32_t LiveParticles(const c_PARTICLE_INSTANCE& inst) {
  int32_t n = 0;
  for (const auto& x : inst.Emitters) n += x.LiveCount;
  return n;
}

// Saves through a memory stream that allocates the block. The stream is gone before the bytes are
// copied and the block is freed, so the caller gets an independent record to compare, cut or
// alter.
std::vector<uint8_t> SaveRecord(const c_PARTICLE_INSTANCE& inst) {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream m(&block, &size, STREAM_WRITE, 0, 4096);
    SaveInstance(&m, inst);
    m.Close();
  }
  std::vector<uint8_t> out(block, block + size);
  free(block);
  return out;
}

// Returns what LoadInstance reports, 1 for success and 0 for a refused record. A loaded instance
// still needs Rebind to connect it to its template before it can run.
int LoadRecord(std::vector<uint8_t> bytes, c_PARTICLE_INSTANCE& inst) {
  uint8_t* block = static_cast<uint8_t*>(malloc(bytes.size() + 1));
  if (!bytes.empty()) memcpy(block, bytes.data(), bytes.size());
  uint32_t size = static_cast<uint32_t>(bytes.size());
  int ok;
  {
    CMemoryStream m(&block, &size, STREAM_READ, -1, 0);
    ok = LoadInstance(&m, inst);
  }
  free(block);
  return ok;
}

}  // namespace particles_runtime_test

using namespace particles_runtime_test;

TEST(ParticleRandom, GeneratorsAndFractions) {
  c_PARTICLE_EMITTER_INSTANCE x;
  x.Seed = 1;
  EXPECT_EQ(EmitterRandomNext(&x), 41);
  EXPECT_FLOAT_EQ(ParticleFraction(1999), 1.0f);
  EXPECT_FLOAT_EQ(ParticleFraction(3000), 0.0f);
  // Seven steps equal the jump.
  uint32_t s = 12345;
  for (int i = 0; i < 7; ++i) RandomNext(s);
  // Seven steps of the form s * a + c combine into one multiplication and one addition. Both sides
  // wrap modulo 2^32, which the unsigned type guarantees.
  EXPECT_EQ(s, 12345u * 203977589u + 548247209u);
}

TEST(ParticlePool, BlocksInOrderLastInFirstOutAndRefusal) {
  // Items of 16 bytes, four to a block and two blocks at most, so eight Takes fill the pool.
  c_PARTICLE_POOL pool(16, 4, 2, 1);
  void* items[8];
  for (int i = 0; i < 8; ++i) items[i] = pool.Take();
  EXPECT_EQ(static_cast<uint8_t*>(items[1]) - static_cast<uint8_t*>(items[0]), 16);
  EXPECT_EQ(pool.BlockCount(), 2u);
  EXPECT_EQ(pool.Take(), nullptr);  // every slot full: refused
  pool.Give(items[2]);
  EXPECT_EQ(pool.Take(), items[2]);
  int outside;
  pool.Give(&outside);  // ignored
  // These four are the whole first block, while items 4 to 7 stay out. One block is therefore
  // empty and can be released, and the other must survive.
  for (int i = 0; i < 4; ++i) pool.Give(items[i]);
  pool.ReleaseEmptyBlocks();
  EXPECT_EQ(pool.BlockCount(), 1u);
  EXPECT_NE(pool.Take(), nullptr);  // the moved block keeps serving
}

TEST(ParticleLifecycle, SetTimeTable) {
  auto e = MakeEffect();
  e->Tracks[0]->Delay = 0.5f;  // 10 frames
  e->Tracks[0]->Pause = 0.25f;  // 5 frames
  c_PARTICLE_INSTANCE inst;
  ASSERT_EQ(inst.Start(e.get()), 1);
  auto& x = inst.Emitters[0];
  ASSERT_EQ(x.StartFrame, 10);
  ASSERT_EQ(x.DurationFrames, 20);
  ASSERT_EQ(x.CycleFrames, 20);
  // Expected state after a jump to frame t. A table value of -1 means the index is not compared.
  // Frame 25 is 15 frames after the start at 10, so cycle and table are both 15. Frames 34 and 36
  // lie 24 and 26 after it, past the 20 emitting frames, and read as cycle frame 0 again.
  struct Case {
    int32_t t, cycle, table, pause, atStart;
  } cases[] = {{10, 0, 0, 0, 1}, {25, 15, 15, 0, 0}, {34, 0, -1, -20, 1}, {36, 0, -1, 0, 1}, {-5, 0, 0, 0, 1}};
  for (const Case& c : cases) {
    inst.SetTime(c.t, 0);
    EXPECT_EQ(x.CycleFrame, c.cycle) << c.t;
    if (c.table >= 0) {
      EXPECT_EQ(x.TableIndex, c.table) << c.t;
    }
    EXPECT_EQ(x.PauseLeft, c.pause) << c.t;
    EXPECT_EQ(x.AtCycleStart, c.atStart) << c.t;
    // A negative time is clamped, so -5 leaves the instance at frame 0.
    EXPECT_EQ(inst.Frame, std::max(c.t, 0));
  }
  inst.SetEmissionPercent(50);
  EXPECT_FLOAT_EQ(x.EmissionScale, 0.5f);
  inst.ReleaseEffect();
}

TEST(ParticleLifecycle, FailedStartDropsStaleEmittersAndRestartKeepsPeaks) {
  auto e = MakeEffect();
  c_PARTICLE_INSTANCE inst;
  ASSERT_EQ(inst.Start(e.get()), 1);
  for (int i = 0; i < 5; ++i) inst.Update(nullptr, nullptr);
  int32_t peak = inst.Emitters[0].PeakCount;
  EXPECT_GT(peak, 0);
  ASSERT_EQ(inst.Start(e.get()), 1);
  // Starting again on the same template carries the peak over instead of resetting it to zero.
  EXPECT_EQ(inst.Emitters[0].PeakCount, peak);
  auto maskOnly = MakeEffect();
  maskOnly->Tracks[0]->HitMaskOnly = 1;
  // The only track is for hit masks alone, so no emitter can be made and Start fails. The emitters
  // of the previous run must go as well, or they would outlive the template they were bound to.
  EXPECT_EQ(inst.Start(maskOnly.get()), 0);
  EXPECT_EQ(inst.Effect, nullptr);
  EXPECT_TRUE(inst.Emitters.empty());
  // The instance has given back its reference to the first template, which leaves one.
  EXPECT_EQ(e->RefCount, 1);
}

TEST(ParticleLifecycle, RepeatsResetAndDisabledUpdates) {
  for (int count : {1, 3}) {
    auto e = MakeEffect();
    e->Tracks[0]->RepeatMode = 1;
    e->Tracks[0]->RepeatCount = count;
    c_PARTICLE_INSTANCE inst;
    inst.Start(e.get());
    // The emitter counts repeats after the first cycle, so a track count of 3 is stored as 2.
    EXPECT_EQ(inst.Emitters[0].RepeatCount, count - 1);
    int frames = 0;
    while (inst.Update(nullptr, nullptr) && frames < 1000) ++frames;
    EXPECT_EQ(inst.Emitters[0].RepeatsDone, count - 1);
    // Each cycle emits for 21 frames, then the last particles age out.
    EXPECT_GE(frames, 21 * count);
    // Particles live for 1 second, which is 20 frames, so the tail after the last cycle fits into
    // the margin of 25. Three cycles end after 63 to 87 frames.
    EXPECT_LT(frames, 21 * count + 25);
    inst.ReleaseEffect();
  }
  auto e = MakeEffect();
  e->Tracks[0]->KeepOnReset = 1;
  c_PARTICLE_INSTANCE inst;
  inst.Start(e.get());
  for (int i = 0; i < 5; ++i) inst.Update(nullptr, nullptr);
  inst.Reset();
  // One particle a frame over five updates gives five, and KeepOnReset lets them survive the
  // reset.
  EXPECT_EQ(LiveParticles(inst), 5);
  int32_t frame = inst.Frame;
  EXPECT_EQ(inst.Update(nullptr, nullptr), 1);
  EXPECT_EQ(inst.Frame, frame);  // a finished instance does not advance
  // While particles are switched off, the instance still counts as alive and keeps its particles.
  // The flag is global and must return to 1, or later tests would run with particles disabled.
  ParticlesEnabled = 0;
  EXPECT_EQ(inst.IsAlive(), 1);
  EXPECT_EQ(LiveParticles(inst), 5);
  ParticlesEnabled = 1;
  inst.ReleaseEffect();
}

TEST(ParticleEmission, FractionalRatesAndPause) {
  struct Case {
    float rate;
    std::vector<int32_t> live;
  } cases[] = {{0.25f, {0, 0, 0, 1, 1, 1, 1, 2}}, {2.5f, {2, 5, 7, 10}}};
  for (const Case& c : cases) {
    auto e = MakeEffect();
    e->Emitters[0]->Tables[12].Values = {c.rate};
    c_PARTICLE_INSTANCE inst;
    inst.Start(e.get());
    for (size_t i = 0; i < c.live.size(); ++i) {
      inst.Update(nullptr, nullptr);
      EXPECT_EQ(LiveParticles(inst), c.live[i]) << c.rate << " step " << i;
    }
    inst.ReleaseEffect();
  }
}

TEST(ParticleEmission, ChildEmittersAreBornAndRemoved) {
  auto e = MakeEffect(2);
  e->Tracks[0]->NoType = 1;
  // Children are looked up by track name. The name that matches no track is skipped without
  // spoiling the valid one.
  e->Tracks[0]->ChildTracks = {CString("track1"), CString("nothing")};
  e->Tracks[1]->Hidden = 1;  // only made as a child
  auto child = std::make_unique<c_PARTICLE_EMITTER>();
  child->Duration = 0.1f;  // 2 frames
  child->Shape = 3;
  child->Tables[12].Values = {1};
  for (int k : {14, 16, 18}) child->Tables[k].Values = {1};
  e->Emitters.push_back(std::move(child));
  e->Tracks[1]->EmitterIndex = 1;
  // A rate of 0.2 means one birth every five frames, so ten updates are enough for a child to
  // appear.
  e->Emitters[0]->Tables[12].Values = {0.2f};
  c_PARTICLE_INSTANCE inst;
  ASSERT_EQ(inst.Start(e.get()), 1);
  // The hidden track gets no emitter at the start, so only the parent is there.
  ASSERT_EQ(inst.Emitters.size(), 1u);
  size_t most = 0;
  for (int i = 0; i < 10; ++i) {
    inst.Update(nullptr, nullptr);
    most = std::max(most, inst.Emitters.size());
  }
  EXPECT_GE(most, 2u);
  // The parent keeps index 0 and children are added behind it. This one is read after the tenth
  // update, while a child is still in the array.
  EXPECT_TRUE(inst.Emitters[1].IsChild);
  EXPECT_STREQ(inst.Emitters[1].Name.c_str(), "track1");
  EXPECT_NE(inst.Emitters[1].Matrix, nullptr);
  // Runs until the instance reports that it is over, with 200 updates as a limit so that a fault
  // cannot hang the test.
  for (int i = 0; i < 200 && inst.Update(nullptr, nullptr); ++i) {
  }
  // Children that are over leave the array; the parent stays.
  EXPECT_EQ(inst.Emitters.size(), 1u);

  // A list that names no track spawns nothing.
  e->Tracks[0]->ChildTracks = {CString("nothing")};
  inst.Start(e.get());
  for (int i = 0; i < 10; ++i) inst.Update(nullptr, nullptr);
  EXPECT_EQ(inst.Emitters.size(), 1u);
  inst.ReleaseEffect();
}

TEST(ParticleBirth, ShapesSpreadAsSeeded) {
  struct Stats {
    double meanZ = 0, meanAbsZ = 0, top = 0, bottom = 0;
    int n = 0;
  };
  // Reseeds before each run, so the samples repeat exactly and the tolerances cannot fail by
  // chance. Calling SpawnParticle directly bypasses rate and ageing, so all the particles born are
  // still in the list when it is measured.
  auto run = [](c_PARTICLE_EFFECT* e) {
    SetParticleRandomState(7);
    c_PARTICLE_INSTANCE inst;
    inst.Start(e);
    auto& x = inst.Emitters[0];
    Stats s;
    for (int i = 0; i < 2000; ++i) inst.SpawnParticle(x, nullptr, nullptr);
    for (const c_PARTICLE* p = x.First; p; p = p->Next) {
      s.meanZ += p->Position[2];
      s.meanAbsZ += std::fabs(p->Position[2]);
      s.top += p->Position[2] > 0.5f;
      s.bottom += p->Position[2] < 0.5f;
      ++s.n;
    }
    // With no births the means are zero divided by zero, so the case that expects none looks only
    // at n.
    s.meanZ /= s.n, s.meanAbsZ /= s.n, s.top /= s.n, s.bottom /= s.n;
    inst.ReleaseEffect();
    return s;
  };
  // A sphere of radius 1 with pitch -64..64: z uniform on -1..1.
  auto sphere = MakeEffect();
  sphere->Emitters[0]->Shape = 0;
  sphere->Emitters[0]->Radius = 1;
  sphere->Emitters[0]->Flags = 8;
  sphere->Emitters[0]->Tables[29].Values = {-64};
  sphere->Emitters[0]->Tables[30].Values = {64};
  sphere->Emitters[0]->Tables[28].Values = {256};
  Stats s = run(sphere.get());
  EXPECT_NEAR(s.meanZ, 0.0, 0.05);
  // This separates an even spread over the sphere from an even spread of the pitch angle. Uniform
  // z has a mean distance of 0.5, while uniform pitch would give 2/pi, about 0.64, which is
  // outside the tolerance.
  EXPECT_NEAR(s.meanAbsZ, 0.5, 0.05);
  // The top face alone: every particle at z = sz.
  auto box = MakeEffect();
  box->Emitters[0]->Shape = 1;
  box->Emitters[0]->FaceMask = 1;
  box->Emitters[0]->Tables[24].Values = {4};
  box->Emitters[0]->Tables[25].Values = {4};
  box->Emitters[0]->Tables[26].Values = {2};
  s = run(box.get());
  EXPECT_EQ(s.n, 2000);
  EXPECT_DOUBLE_EQ(s.meanZ, 2.0);
  // A flat box with all faces: half on the top, half on the bottom.
  box->Emitters[0]->FaceMask = 63;
  // Without height the side faces have no area, so faces weighted by area leave only top and
  // bottom, both at z = 0.
  box->Emitters[0]->Tables[26].Values = {0};
  s = run(box.get());
  EXPECT_DOUBLE_EQ(s.meanZ, 0.0);
  // No area on the enabled faces: nothing is born.
  box->Emitters[0]->FaceMask = 4;
  // The height is still 0 from the case before. With the first size 0 as well, the product of any
  // two sizes is 0, so no face has area.
  box->Emitters[0]->Tables[24].Values = {0};
  s = run(box.get());
  EXPECT_EQ(s.n, 0);
  // A picture mask with two spawn pixels on a 4 x 2 picture.
  auto mask = MakeEffect();
  mask->Emitters[0]->Shape = 2;
  // The pixel list is filled in directly, so no picture has to be loaded. Each entry is the row
  // times 65536 plus the column.
  mask->Emitters[0]->MaskPixels = {(1 << 16) | 0, (1 << 16) | 3};
  mask->Emitters[0]->MaskWidth = 4;
  mask->Emitters[0]->MaskHeight = 2;
  mask->Emitters[0]->Tables[24].Values = {4};
  mask->Emitters[0]->Tables[25].Values = {2};
  SetParticleRandomState(7);
  c_PARTICLE_INSTANCE inst;
  inst.Start(mask.get());
  int left = 0, right = 0;
  for (int i = 0; i < 1000; ++i) inst.SpawnParticle(inst.Emitters[0], nullptr, nullptr);
  for (const c_PARTICLE* p = inst.Emitters[0].First; p; p = p->Next) {
    EXPECT_FLOAT_EQ(p->Position[1], 0.0f);
    // Columns 0 and 3 of a picture 4 wide, spread over a size of 4 and centred, land at 0 - 2 = -2
    // and 3 - 2 = 1.
    left += p->Position[0] == -2.0f;
    right += p->Position[0] == 1.0f;
  }
  EXPECT_EQ(left + right, 1000);
  // For 1000 fair choices the standard deviation is about 16, so 60 is nearly four of them.
  EXPECT_NEAR(left, 500, 60);
  inst.ReleaseEffect();
}

TEST(ParticleBirth, FixedSeedsRepeatTheSameParticles) {
  auto e = MakeEffect();
  e->Emitters[0]->FixedSeed = 1;
  e->Emitters[0]->Seed = 99;
  e->Emitters[0]->Shape = 0;
  e->Emitters[0]->Radius = 5;
  c_PARTICLE_INSTANCE a, b;
  a.Start(e.get());
  b.Start(e.get());
  a.Seed = b.Seed = 1234;
  a.Start(e.get());
  // Clearing the array makes this start build its emitter anew, while a restarted over the one it
  // had. Both ways must lead to the same particles.
  b.Emitters.clear();
  b.Start(e.get());
  b.Seed = a.Seed;
  // Both emitters are bound again with equal arguments, and only after the instance seeds match,
  // so that the ten updates begin from the same state.
  b.Bind(b.Emitters[0], 0, nullptr, 0);
  a.Bind(a.Emitters[0], 0, nullptr, 0);
  for (int i = 0; i < 10; ++i) {
    a.Update(nullptr, nullptr);
    b.Update(nullptr, nullptr);
  }
  EXPECT_EQ(Dump(a), Dump(b));
  a.ReleaseEffect();
  b.ReleaseEffect();
}

TEST(ParticleMotion, AgeingGravityAndFrames) {
  c_PARTICLE_TYPE t;
  t.Gravity = 9.8f;
  t.DrawFlags = 0x10;
  c_PARTICLE_EMITTER_INSTANCE x;
  c_PARTICLE_INSTANCE inst;
  c_PARTICLE* p = ParticleAlloc();
  p->Type = &t;
  p->Life = 3;
  p->Age = -1;
  x.Append(p);
  int steps = 0;
  while (inst.UpdateParticles(x)) ++steps;
  // Four updates raise the age from -1 to 3, which is still within the life of 3. The fifth passes
  // it and removes the particle.
  EXPECT_EQ(steps, 4);
  p = ParticleAlloc();
  p->Type = &t;
  p->Life = 100;
  p->Age = -1;
  p->Random[2] = 1000;
  x.Append(p);
  for (int i = 0; i < 11; ++i) inst.UpdateParticles(x);
  // Eleven updates from age -1 reach age 10. The fall is half the gravity times the age squared,
  // 4.9 * 100 = 490, taken from the start height of 1000 in Random[2].
  EXPECT_FLOAT_EQ(p->Position[2], 1000 - 490);
  x.DestroyParticles();

  struct Case {
    int first, last, period, pingPong;
    std::vector<int> frames;  // at ages 1, 2, ...
  } cases[] = {{4, 7, 2, 0, {4, 5, 5, 6, 6, 7, 7, 4}}, {0, 3, 1, 1, {1, 2, 3, 2, 1, 0, 1}}};
  for (const Case& c : cases) {
    c_PARTICLE_TYPE a;
    a.AnimMode = 1;
    a.FirstFrame = c.first;
    a.LastFrame = c.last;
    a.PingPong = c.pingPong;
    a.DrawFlags = 0x10;
    c_PARTICLE* q = ParticleAlloc();
    q->Type = &a;
    q->Life = 100;
    // Starting at age 0 makes the first update produce age 1, where the expected lists begin.
    q->Age = 0;
    q->AnimFrame = static_cast<int16_t>(c.first);
    q->FramePeriod = static_cast<uint16_t>(c.period);
    q->FrameSpan = static_cast<int16_t>(c.last - c.first);
    x.Append(q);
    for (size_t i = 0; i < c.frames.size(); ++i) {
      inst.UpdateParticles(x);
      EXPECT_EQ(q->AnimFrame, c.frames[i]) << c.first << " age " << i + 1;
    }
    // The particle points at the type declared in this loop pass, so it must be destroyed before
    // that type goes out of scope.
    x.DestroyParticles();
  }
}

TEST(ParticleMotion, DefaultGroundTestKillsBelowGround) {
  c_PARTICLE_TYPE t;
  t.WorldSpace = 1;
  t.GroundTest = 1;
  t.Gravity = 9.8f;
  t.DrawFlags = 0x10;
  c_PARTICLE_EMITTER_INSTANCE x;
  c_PARTICLE_INSTANCE inst;
  c_PARTICLE* p = ParticleAlloc();
  p->Type = &t;
  p->Life = 100;
  p->Age = -1;
  p->Random[2] = 100;  // falls below 0 at age 5, tested at age 8
  p->Position[0] = p->Position[1] = 512;
  x.Append(p);
  int steps = 0;
  while (inst.UpdateParticles(x)) ++steps;
  // By age 5 the fall is 4.9 * 25 = 122.5, more than the height of 100, but the particle lives on
  // until the test at age 8. Ages 0 to 7 make eight successful updates, and the ninth removes it.
  EXPECT_EQ(steps, 8);
}

TEST(ParticleRing, CirclesArcsAndMoves) {
  auto e = MakeEffect();
  c_PARTICLE_RING_INSTANCE ring;
  ASSERT_EQ(ring.StartRing(e.get(), 2560), 1);
  // This count and the 51 of the arc below both fit a step of 0.02 radians at radius 2560. The
  // full circle gives 314.2 steps and the arc of 1 radian gives 50, with one more particle for the
  // start.
  EXPECT_EQ(ring.Emitters[0].LiveCount, 315);
  EXPECT_EQ(ring.IsRing(), 1);
  // Radius 0 clears the ring but keeps the template attached, so arcs can be added afterwards
  // without naming it again.
  ring.StartRing(e.get(), 0);
  EXPECT_TRUE(ring.Emitters.empty());
  ring.AddRingArc(0, 0, 200, 5.0f, 1.0f);
  ring.AddRingArc(0, 0, 2560, 0, 1.0f);
  ASSERT_EQ(ring.Emitters.size(), 2u);
  EXPECT_EQ(ring.Emitters[0].LiveCount, 1);  // radius below one cell
  EXPECT_EQ(ring.Emitters[1].LiveCount, 51);
  const uint16_t point[3] = {2560, 2560, 77};
  const int32_t area[4] = {0, 0, 100, 100};
  // The third value of the point, 77, does not set the height. That comes from the ground plus the
  // offset of 30.
  ring.MoveRing(point, 30, area, 0);
  EXPECT_FLOAT_EQ(ring.Emitters[1].First->Position[2], 30);  // default ground 0 + offset
  std::string before = Dump(ring);
  // Moving to the same point again leaves the particles as they are, even though the offset
  // changed from 30 to 50.
  ring.MoveRing(point, 50, area, 0);
  EXPECT_EQ(Dump(ring), before);
  ring.ReleaseEffect();
}

TEST(ParticleSave, SaveLoadRebindAndAssignKeepTheParticles) {
  auto e = MakeEffect(2);
  e->Emitters[0]->Shape = 0;
  e->Emitters[0]->Radius = 3;
  e->ParticleTypes[0]->TableMotion = 1;  // particles with own matrices
  e->Tracks[1]->RepeatMode = 2;
  c_PARTICLE_INSTANCE a;
  ASSERT_EQ(a.Start(e.get()), 1);
  for (int i = 0; i < 8; ++i) a.Update(nullptr, nullptr);
  std::vector<uint8_t> saved = SaveRecord(a);

  c_PARTICLE_INSTANCE b;
  ASSERT_EQ(LoadRecord(saved, b), 1);
  b.Rebind(e.get());
  // Saving the loaded copy again must give identical bytes, so a field lost on the way in or out
  // shows up here.
  EXPECT_EQ(SaveRecord(b), saved);
  c_PARTICLE_INSTANCE c;
  // The three are compared only after eight more updates, so hidden state such as seeds and
  // fractions left over must have been copied too, not just the visible particles.
  c.Assign(a);
  for (int i = 0; i < 8; ++i) {
    a.Update(nullptr, nullptr);
    b.Update(nullptr, nullptr);
    c.Update(nullptr, nullptr);
  }
  EXPECT_EQ(Dump(a), Dump(b));
  EXPECT_EQ(Dump(a), Dump(c));

  c_PARTICLE_INSTANCE empty;
  EXPECT_EQ(SaveRecord(empty).size(), 44u);
  // Damaged saves: cut short, or a count the data cannot hold.
  for (size_t cut : {size_t{10}, saved.size() / 2, saved.size() - 1}) {
    c_PARTICLE_INSTANCE d;
    EXPECT_EQ(LoadRecord(std::vector<uint8_t>(saved.begin(), saved.begin() + static_cast<long>(cut)), d), 0) << cut;
    EXPECT_TRUE(d.Emitters.empty());
  }
  std::vector<uint8_t> bad = saved;
  bad[25] = 0x7F;
  c_PARTICLE_INSTANCE d;
  EXPECT_EQ(LoadRecord(bad, d), 0);
  a.ReleaseEffect();
  b.ReleaseEffect();
  c.ReleaseEffect();
}

TEST(ParticleSettings, EmitterLightsAndShake) {
  auto e = MakeEffect();
  c_PARTICLE_EMITTER& em = *e->Emitters[0];
  em.EmitsLight = 1;
  // The table gives the light's range by cycle frame. A range of 0 adds no light at all, which the
  // first AddLights call confirms.
  em.Tables[20].Values = {0, 100};  // range 0 at frame 0
  em.Tables[21].Values = {1, 1};
  c_PARTICLE_INSTANCE inst;
  inst.Start(e.get());
  ParticlesBeginFrame(1);
  inst.AddLights(nullptr, nullptr);
  EXPECT_EQ(ParticlesGetLightCount(), 0);
  inst.Update(nullptr, nullptr);
  inst.Update(nullptr, nullptr);  // cycle frame 1: range 100
  inst.AddLights(nullptr, nullptr);
  EXPECT_EQ(ParticlesGetLightCount(), 1);

  em.ShakeStrength = 2;
  em.ShakeTime = 0.1f;  // 2 frames
  float s;
  int32_t d, el;
  ParticlesRecordShake(e.get(), &inst, &inst.Emitters[0]);
  ParticlesGetShake(&s, &d, &el);
  EXPECT_EQ(d, 2);
  EXPECT_EQ(el, 1);
  // The strength fades evenly over the duration: after 1 of 2 frames, 2 * (1 - 1/2) = 1.
  EXPECT_FLOAT_EQ(ParticlesGetShakeValue(), 1.0f);
  // The recorded shake is global. Without this reset, the value from frame 1 could hide whether
  // frame 2 records anything.
  ParticlesResetShake();
  inst.Update(nullptr, nullptr);  // cycle frame 2 = the shake's duration
  ParticlesRecordShake(e.get(), &inst, &inst.Emitters[0]);
  EXPECT_EQ(ParticlesGetShakeValue(), 0.0f);
  // Starting a new light frame drops the light added above, so it does not carry over into another
  // test.
  ParticlesBeginFrame(1);
  inst.ReleaseEffect();
}
