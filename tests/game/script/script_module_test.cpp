// Module files: read and write, refusal of damaged modules, sharing by file
// id, hot reload, saving inside saves.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "tests/engine/Misc/file_index_fixture.h"
#include "game/script/script_module.h"
#include "game/script/script_native.h"
#include "tests/game/script/script_test_util.h"

using scripttest::Instance;

namespace moduletest {

int32_t Twice(int32_t v) { return v * 2; }
int32_t TwiceIndex() {
  // Appended once, so the bodies built by these tests name the same native index.
  static const int32_t index = ScriptAppendNative(ScriptNative<Twice>());
  return index;
}

// A module whose entry 0 returns value + Twice(data word 8) and whose string
// table holds "title" and "key"; `states` state functions (the first at code
// offset 0) return their index.
std::vector<uint8_t> MakeBody(int32_t value, int states = 1, int32_t dataSize = 16) {
  // Fills each table with at least one row, so the damage tests have something to break in each.
  // With value 40 and a data word of 1, entry 0 returns 40 + 2 = 42.
  CScriptImage image;
  CScriptCodeGen gen(&image);
  image.m_InstanceDataSize = dataSize;
  gen.StringOffset("title");
  gen.StringOffset("key");
  for (int s = 0; s < states; ++s) {
    // No filler byte comes first, so state 0 sits at code offset 0. That is valid for a state,
    // whereas an entry with code 0 is absent.
    image.m_States.push_back(uint32_t(image.m_Code.Size()));
    gen.Prologue(0, false, false);
    gen.LoadConstant(CScriptConst{true, 0, "key"});  // a data relocation
    gen.LoadIntConstant(s);
    gen.Epilogue(4, false, false, false);
  }
  uint32_t entry = uint32_t(image.m_Code.Size());
  gen.Prologue(0, true, false);
  gen.LoadVariable(CScriptVar{2, 8});
  gen.Push();
  // The call leaves a fixup that names the native's index; it is bound to the real address when
  // the module loads.
  gen.CallNative(TwiceIndex());
  gen.Binary('R', CScriptCodeGen::EAX_OP_CONST, CScriptVar{}, value);
  gen.Epilogue(4, true, false, false);
  // The numbered bytes make a lost or shifted byte visible when the image is written again.
  ScriptEntryRow row = {entry, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  image.m_Entries.push_back(row);
  image.m_Entries.push_back(ScriptEntryRow{0, 0, {0xAA}});
  // Event 0 has no code, and event 1 shares the code of entry 0.
  image.m_Events = {0, entry};
  std::vector<uint8_t> body;
  CScriptVectorWriter out(&body);
  image.Write(&out);
  return body;
}

GUID Id(uint8_t n) {
  GUID g = {};
  g.Data1 = 0x4410u + n;
  g.Data4[7] = n;
  return g;
}
bool Same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// The file index as the modules see it.
struct FakeFiles : IScriptModuleFiles {
  // Keeps what the file holds now apart from what the index last saw. A test edits body, time and
  // id, and Refresh then copies time and id to the indexed fields.
  struct File {
    std::string path;
    GUID id;
    std::vector<uint8_t> body;
    uint64_t indexedTime = 1, time = 1;
    GUID indexedId;
  };
  std::vector<File> files;
  // Counts the bodies handed out, which shows whether a module was shared or read again.
  int reads = 0;

  // Searches by the indexed id, so a file rewritten with a new GUID is still found under the old
  // one until Refresh. The pointer becomes invalid when Add grows the vector.
  File* ById(const GUID& id) {
    for (File& f : files)
      if (Same(f.indexedId, id)) return &f;
    return nullptr;
  }
  void Add(const char* path, const GUID& id, std::vector<uint8_t> body) {
    // Equal times and equal ids mean a file that has not changed since it was indexed.
    files.push_back({path, id, std::move(body), 1, 1, id});
  }
  bool GuidOfPath(const char* path, GUID* id) override {
    for (File& f : files)
      if (f.path == path) {
        *id = f.indexedId;
        return true;
      }
    return false;
  }
  bool ReadBody(const GUID& id, std::vector<uint8_t>* body, uint32_t maxBytes) override {
    File* f = ById(id);
    if (!f) return false;
    ++reads;
    // A body longer than the caller's limit is cut to it.
    body->assign(f->body.begin(), f->body.begin() + long(std::min<size_t>(maxBytes, f->body.size())));
    return true;
  }
  bool Refresh(const GUID& id, uint64_t* oldTime, GUID* newId, uint64_t* newTime) override {
    File* f = ById(id);
    if (!f) return false;
    *oldTime = f->indexedTime;
    // Comes after the old time was handed out, because this overwrites it. Once the indexed id
    // changes below, the caller must look the file up by the new one.
    f->indexedTime = f->time;
    f->indexedId = f->id;
    *newId = f->id;
    *newTime = f->time;
    return true;
  }
};

void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) { std::memcpy(b->data() + at, &v, 4); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Offsets of the count words of each table in a body.
struct Layout {
  // Each value is where a table's count word lies; its rows begin 4 bytes later. The tests add to
  // these offsets to reach one particular word.
  size_t blob, strings, relocs, fixups, states, entries, events, code;
};
Layout LayoutOf(const std::vector<uint8_t>& b) {
  Layout l;
  // The magic, the version and the instance data size take the first 12 bytes.
  l.blob = 12;
  // Each table starts after the previous count word and rows. A blob of 10 bytes would put the
  // string table at 12 + 4 + 10 = 26.
  l.strings = l.blob + 4 + Get32(b, l.blob);
  l.relocs = l.strings + 4 + 4 * Get32(b, l.strings);
  l.fixups = l.relocs + 4 + 4 * Get32(b, l.relocs);
  // A fixup row is two words, the code offset and then the native index. An entry row is five
  // words.
  l.states = l.fixups + 4 + 8 * Get32(b, l.fixups);
  l.entries = l.states + 4 + 4 * Get32(b, l.states);
  l.events = l.entries + 4 + 20 * Get32(b, l.entries);
  l.code = l.events + 4 + 4 * Get32(b, l.events);
  return l;
}

}  // namespace moduletest
using namespace moduletest;

class ScriptModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TwiceIndex();
    // Sends module lookups to the fake index. TearDown removes it before the files member is
    // destroyed.
    SetScriptModuleFiles(&files);
  }
  void TearDown() override {
    SetScriptModuleFiles(nullptr);
    // A module still registered here means that a test left a reference unreleased.
    EXPECT_EQ(ScriptModuleRegistry::Count(), 0u);
  }
  // Calls entry 0 of a module on an instance.
  static int32_t Entry0(CScriptModule* m, const Instance& inst) {
    // Entry 0 takes one argument, the guest address of the instance data, and must remove it from
    // the stack itself.
    x86::CallResult r = x86::Cpu::Main().Call(m->Loaded().m_Entries[0].code, {inst.Data()});
    EXPECT_TRUE(r.ok) << x86::FaultName(r.fault) << " at " << std::hex << r.eip << " addr " << r.address;
    EXPECT_TRUE(r.stackBalanced);
    return int32_t(r.eax);
  }
  FakeFiles files;
};

TEST_F(ScriptModuleTest, ReadThenWriteIsByteIdentical) {
  std::vector<uint8_t> body = MakeBody(5, 3);
  CScriptImage image;
  CScriptSpanReader in(body.data(), body.size());
  ASSERT_EQ(image.Read(&in), 1);
  std::vector<uint8_t> again;
  CScriptVectorWriter out(&again);
  EXPECT_EQ(image.Write(&out), 1);
  EXPECT_EQ(again, body);
  // Strings: the last one whole, nothing past the table or for negatives.
  EXPECT_STREQ(image.GetString(0), "title");
  EXPECT_STREQ(image.GetString(1), "key");
  EXPECT_EQ(image.GetString(2), nullptr);
  EXPECT_EQ(image.GetString(-1), nullptr);
  // An offset equal to the data size points just past the last byte, so it must give null although
  // the index is now within the table.
  image.m_Strings.push_back(image.DataSize());
  EXPECT_EQ(image.GetString(2), nullptr);
}

TEST_F(ScriptModuleTest, ModuleWithEveryTableEmptyLoads) {
  std::vector<uint8_t> body = {0x5A, 0x43, 0x4F, 0, 0, 0, 5, 0, 24, 0, 0, 0};
  // Eight zero count words, one for each table from the blob to the code.
  body.resize(body.size() + 8 * 4, 0);
  files.Add("Scripts\\Empty.zco", Id(1), body);
  CScriptModule* m = CScriptModule::AcquireByPath("Scripts\\Empty.zco");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Loaded().m_InstanceDataSize, 24);
  EXPECT_EQ(m->Loaded().CodeSize(), 0u);
  EXPECT_TRUE(m->Loaded().m_Entries.empty());
  EXPECT_EQ(CScriptModule::Release(m), 0);
}

TEST_F(ScriptModuleTest, DamagedModulesAreRefusedAndNotRegistered) {
  const std::vector<uint8_t> good = MakeBody(1);
  const Layout l = LayoutOf(good);
  const uint32_t codeSize = Get32(good, l.code);
  const uint32_t blobSize = Get32(good, l.blob);
  struct Row {
    const char* name;
    // Changes a copy of the intact body, so a refusal can be traced to this one damage.
    std::function<void(std::vector<uint8_t>*)> damage;
  };
  // Several rows sit right at a limit. A 4-byte relocation at codeSize - 3 ends one byte past the
  // code, and the native index equal to the table size is the first that does not exist.
  const std::vector<Row> rows = {
      {"bad magic", [](std::vector<uint8_t>* b) { (*b)[0] = 'X'; }},
      {"version below", [](std::vector<uint8_t>* b) { Put32(b, 4, 0x4FFFF); }},
      {"version above", [](std::vector<uint8_t>* b) { Put32(b, 4, 0x50001); }},
      {"negative blob count", [&](std::vector<uint8_t>* b) { Put32(b, l.blob, 0xFFFFFFFF); }},
      {"negative string count", [&](std::vector<uint8_t>* b) { Put32(b, l.strings, 0x80000000); }},
      {"huge code count", [&](std::vector<uint8_t>* b) { Put32(b, l.code, 0x7FFFFFFF); }},
      {"string outside the blob", [&](std::vector<uint8_t>* b) { Put32(b, l.strings + 4, blobSize); }},
      {"relocation past the code end", [&](std::vector<uint8_t>* b) { Put32(b, l.relocs + 4, codeSize - 3); }},
      {"relocated operand outside the data",
       [&](std::vector<uint8_t>* b) { Put32(b, l.code + 4 + Get32(*b, l.relocs + 4), blobSize + 1); }},
      {"fixup past the code end", [&](std::vector<uint8_t>* b) { Put32(b, l.fixups + 4, codeSize - 2); }},
      {"native index at the count", [&](std::vector<uint8_t>* b) { Put32(b, l.fixups + 8, uint32_t(ScriptNativeTable().size())); }},
      {"state outside the code", [&](std::vector<uint8_t>* b) { Put32(b, l.states + 4, codeSize); }},
      {"entry outside the code", [&](std::vector<uint8_t>* b) { Put32(b, l.entries + 4, codeSize + 100); }},
      {"descriptor outside the blob", [&](std::vector<uint8_t>* b) { Put32(b, l.entries + 8, blobSize - 8); }},
      {"event outside the code", [&](std::vector<uint8_t>* b) { Put32(b, l.events + 8, 0xFFFFFFF0); }},
      {"negative instance data", [](std::vector<uint8_t>* b) { Put32(b, 8, 0xFFFFFFF8); }},
  };
  int id = 10;
  for (const Row& row : rows) {
    std::vector<uint8_t> body = good;
    row.damage(&body);
    // A new id for each row keeps ById from returning the body of an earlier row.
    files.Add(row.name, Id(uint8_t(id)), body);
    EXPECT_EQ(CScriptModule::Acquire(Id(uint8_t(id))), nullptr) << row.name;
    EXPECT_EQ(ScriptModuleRegistry::Count(), 0u) << row.name;
    ++id;
  }
  // Every truncation of a good body is refused.
  for (size_t n = 0; n < good.size(); ++n) {
    files.files.clear();
    files.Add("cut", Id(99), std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
    EXPECT_EQ(CScriptModule::Acquire(Id(99)), nullptr) << "cut at " << n;
  }
  EXPECT_FALSE(ScriptModuleRegistry::HasBuckets());
}

TEST_F(ScriptModuleTest, ModulesAreSharedByFileIdAndReleasedWithTheLastReference) {
  files.Add("Scripts\\Units\\Harvester.zco", Id(1), MakeBody(40));
  files.Add("Scripts\\Other.zco", Id(2), MakeBody(7));
  CScriptModule* a = CScriptModule::AcquireByPath("Scripts\\Units\\Harvester.zco");
  CScriptModule* b = CScriptModule::Acquire(Id(1));
  CScriptModule* other = CScriptModule::Acquire(Id(2));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, other);
  EXPECT_EQ(a->GetRefCount(), 2);
  // Three acquires but only two reads, because the second acquire of Id(1) found the registered
  // module.
  EXPECT_EQ(files.reads, 2);
  EXPECT_EQ(ScriptModuleRegistry::Count(), 2u);
  EXPECT_TRUE(IsValidScriptFile("Scripts\\Other.zco"));
  files.reads = 2;  // the validity check read the file once
  EXPECT_FALSE(IsValidScriptFile("Scripts\\Missing.zco"));

  Instance inst;
  inst.SetWord(8, 1);
  // 40 + 2 * 1. The other module works on the same data word and gives 7 + 2 = 9.
  EXPECT_EQ(Entry0(a, inst), 42);  // native bound at load
  EXPECT_EQ(Entry0(other, inst), 9);
  // Loaded tables hold guest addresses, while the file image keeps the offsets as they were read.
  EXPECT_EQ(a->Loaded().m_States[0], a->Loaded().CodeAddress() + a->FileImage().m_States[0]);
  EXPECT_EQ(a->Loaded().m_Entries[1].code, 0u);  // absent entries stay 0

  // Release returns the references that remain. The module leaves the registry at 0, and the
  // buckets go with the last module.
  EXPECT_EQ(CScriptModule::Release(a), 1);
  EXPECT_EQ(CScriptModule::Release(b), 0);
  EXPECT_EQ(ScriptModuleRegistry::Find(Id(1)), nullptr);
  EXPECT_EQ(CScriptModule::Release(other), 0);
  EXPECT_FALSE(ScriptModuleRegistry::HasBuckets());
  CScriptModule* again = CScriptModule::Acquire(Id(1));
  EXPECT_EQ(files.reads, 3);  // read from the file again
  CScriptModule::Release(again);
}

TEST_F(ScriptModuleTest, HotReloadSwitchesRunningInstancesToTheNewCode) {
  files.Add("Scripts\\Mission.zco", Id(1), MakeBody(100));
  CScriptModule* m = CScriptModule::AcquireByPath("Scripts\\Mission.zco");
  ASSERT_NE(m, nullptr);
  CScriptModuleRef held;
  // Adds a second reference, so the reload below happens on a shared module and must keep the
  // count at 2.
  held.Set(m);
  Instance inst;
  inst.SetWord(8, 3);
  // 100 + 2 * 3.
  EXPECT_EQ(Entry0(m, inst), 106);

  EXPECT_EQ(CScriptModule::ReloadIfChanged(m), SCRIPT_RELOAD_UNCHANGED);
  FakeFiles::File& f = files.files[0];
  f.body = MakeBody(200, 2);  // one state more
  // Each check takes over the file's time, even when the reload is refused, so each edit needs a
  // later time to be noticed.
  f.time = 2;
  // A different number of states is refused, and the old code must go on running, as the next call
  // shows.
  EXPECT_EQ(CScriptModule::ReloadIfChanged(m), SCRIPT_RELOAD_INCOMPATIBLE);
  EXPECT_EQ(Entry0(m, inst), 106);
  f.body = {1, 2, 3};
  f.time = 3;
  EXPECT_EQ(CScriptModule::ReloadIfChanged(m), SCRIPT_RELOAD_UNREADABLE);
  f.body = MakeBody(300);
  f.time = 4;
  f.id = Id(5);  // the file was rewritten with a new header GUID
  // Returns how many modules were switched. The two refused attempts before it do not prevent this
  // one.
  EXPECT_EQ(ReloadChangedScriptModules(), 1);
  EXPECT_EQ(Entry0(m, inst), 306);  // same module object, same instance data
  EXPECT_EQ(m->GetRefCount(), 2);
  EXPECT_EQ(ScriptModuleRegistry::Find(Id(1)), nullptr);
  EXPECT_EQ(ScriptModuleRegistry::Find(Id(5)), m);
  // The index now gives the new GUID for this path, and the registry must lead from it to the same
  // object.
  CScriptModule* byPath = CScriptModule::AcquireByPath("Scripts\\Mission.zco");
  EXPECT_EQ(byPath, m);
  CScriptModule::Release(byPath);
  // Dropped first, so that the release below is the last one and returns 0.
  held.Reset();
  EXPECT_EQ(CScriptModule::Release(m), 0);
}

TEST_F(ScriptModuleTest, ModuleSavedInsideASaveComesBackAndRuns) {
  files.Add("Scripts\\Game.zco", Id(1), MakeBody(10));
  CScriptModule* m = CScriptModule::Acquire(Id(1));
  ASSERT_NE(m, nullptr);
  std::vector<uint8_t> save;
  CScriptVectorWriter out(&save);
  m->SaveToArchive(&out);
  // The file changes after the save; the save's copy is what comes back.
  files.files[0].body = MakeBody(77);
  auto* loaded = new CScriptModule();
  CScriptSpanReader in(save.data(), save.size());
  ASSERT_EQ(loaded->LoadFromArchive(&in), 1);
  EXPECT_EQ(loaded->GetRefCount(), 1);
  EXPECT_TRUE(Same(loaded->Id(), Id(1)));
  EXPECT_EQ(ScriptModuleRegistry::Find(Id(1)), loaded);
  Instance inst;
  inst.SetWord(8, 1);
  // 10 + 2 shows that the code came from the save; the changed file would give 79.
  EXPECT_EQ(Entry0(loaded, inst), 12);
  std::vector<uint8_t> resaved;
  CScriptVectorWriter out2(&resaved);
  loaded->SaveToArchive(&out2);
  // Holds because both modules had one reference when saved: the count is part of the record.
  EXPECT_EQ(resaved, save);
  // Releasing the older module leaves the newer one registered.
  EXPECT_EQ(CScriptModule::Release(m), 0);
  EXPECT_EQ(ScriptModuleRegistry::Find(Id(1)), loaded);
  EXPECT_EQ(CScriptModule::Release(loaded), 0);
  // A damaged save is refused.
  save.resize(save.size() - 3);
  CScriptModule damaged;
  CScriptSpanReader cut(save.data(), save.size());
  EXPECT_EQ(damaged.LoadFromArchive(&cut), 0);
}

TEST_F(ScriptModuleTest, ModuleFilesAndArchivesGoThroughStreams) {
  std::vector<uint8_t> body = MakeBody(3, 2);
  CScriptImage image;
  CScriptSpanReader in(body.data(), body.size());
  ASSERT_EQ(image.Read(&in), 1);
  // Goes through a real file, unlike the other tests of this fixture, which take their bodies from
  // FakeFiles.
  ASSERT_EQ(image.WriteFile("Scripts/Disk.zco", Id(3)), 1);
  CScriptImage back;
  ASSERT_EQ(back.ReadFile("Scripts/Disk.zco"), 1);
  std::vector<uint8_t> again;
  CScriptVectorWriter out(&again);
  back.Write(&out);
  EXPECT_EQ(again, body);
  EXPECT_EQ(CScriptImage().ReadFile("Scripts/Missing.zco"), 0);

  // A module embedded in a save through the object stream's operations.
  files.Add("Scripts/Disk.zco", Id(3), body);
  CScriptModule* m = CScriptModule::Acquire(Id(3));
  ASSERT_NE(m, nullptr);
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream save(&block, &size, STREAM_WRITE, 0, 4096);
    m->Save(&save);
    save.Close();
  }
  // Released before loading, so the module found afterwards can only be the one from the stream.
  CScriptModule::Release(m);
  auto* loaded = new CScriptModule();
  {
    CMemoryStream load(&block, &size, STREAM_READ, -1, 0);
    loaded->Load(&load);
  }
  // The block outlives both streams and is given back by the test.
  free(block);
  EXPECT_EQ(loaded->GetClassID(), 0x12u);
  ASSERT_EQ(ScriptModuleRegistry::Find(Id(3)), loaded);
  Instance inst;
  inst.SetWord(8, 4);
  // 3 + 2 * 4. The module came from the stream with its native bound again.
  EXPECT_EQ(Entry0(loaded, inst), 11);
  CScriptModule::Release(loaded);
}

// The same paths through the program's file index and object streams.
TEST(ScriptModuleIndex, ModulesComeFromTheIndexReloadAndTravelInSaves) {
  const std::string game = ztest::TempDir() + "/game";
  const std::string path = game + "/Scripts/Mission.zco";
  // Sets the file time explicitly, because two writes in quick succession might otherwise carry
  // the same time and hide the change.
  auto writeModule = [&](int32_t value, int64_t time) {
    std::vector<uint8_t> body = MakeBody(value);
    CScriptImage image;
    CScriptSpanReader in(body.data(), body.size());
    ASSERT_EQ(image.Read(&in), 1);
    ASSERT_EQ(image.WriteFile(path.c_str(), Id(1)), 1);
    zfix::SetTime(path, time);
  };
  // The file has to exist before the index is built from the directory.
  writeModule(100, 1000000);
  zfix::InitIndex(zfix::RootForm(game) + "/>");
  CScriptModule* m = CScriptModule::AcquireByPath("Scripts\\Mission.zco");
  ASSERT_NE(m, nullptr);
  // Lookup ignores letter case and the direction of the slashes.
  EXPECT_TRUE(IsValidScriptFile("scripts/mission.zco"));
  Instance inst;
  inst.SetWord(8, 1);
  auto entry0 = [&](CScriptModule* module) {
    x86::CallResult r = x86::Cpu::Main().Call(module->Loaded().m_Entries[0].code, {inst.Data()});
    EXPECT_TRUE(r.ok);
    return int32_t(r.eax);
  };
  EXPECT_EQ(entry0(m), 102);
  EXPECT_EQ(CScriptModule::ReloadIfChanged(m), SCRIPT_RELOAD_UNCHANGED);
  writeModule(300, 2000000);
  EXPECT_EQ(CScriptModule::ReloadIfChanged(m), SCRIPT_RELOAD_DONE);
  EXPECT_EQ(entry0(m), 302);

  {
    CObjectStream os(new CFileStream("Saves\\Game.sav", STREAM_WRITE | STREAM_COMPRESSED, 4096));
    ASSERT_TRUE(os.IsOk());
    os.WriteRef(m);
    // The same object is written twice to check that the stream restores it as one object, not two
    // copies.
    os.WriteRef(m);
    EXPECT_EQ(os.Close(), 1);
  }
  // The last reference goes before reading, so the module below must come out of the save.
  EXPECT_EQ(CScriptModule::Release(m), 0);
  {
    CObjectStream os(new CFileStream("Saves\\Game.sav", STREAM_READ | STREAM_COMPRESSED, 4096));
    ASSERT_TRUE(os.IsOk());
    CScriptModule* a = os.ReadRefAs<CScriptModule>();
    CScriptModule* b = os.ReadRefAs<CScriptModule>();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ScriptModuleRegistry::Find(Id(1)), a);
    EXPECT_EQ(entry0(a), 302);
    // Two reads of the reference still leave a single count, so one release ends the module.
    EXPECT_EQ(CScriptModule::Release(a), 0);
  }
  EXPECT_EQ(ScriptModuleRegistry::Count(), 0u);
  // The index is shared by the whole program, so it is closed for the tests that follow.
  CFileManager::Shutdown();
}

namespace moduletest {
// Holds the only reference, which ReleaseRunning gives up from inside the module's own code.
CScriptModule* g_running = nullptr;
int32_t ReleaseRunning(int32_t v) {
  // The last reference goes while the module's code is on the guest stack.
  EXPECT_EQ(CScriptModule::Release(g_running), 0);
  // The value goes back to code whose module has just been released.
  return v;
}
}  // namespace moduletest

TEST_F(ScriptModuleTest, ModuleReleasedFromInsideItsOwnCodeRunsToTheEnd) {
  static const int32_t release = ScriptAppendNative(ScriptNative<ReleaseRunning>());
  CScriptImage image;
  CScriptCodeGen gen(&image);
  image.m_InstanceDataSize = 16;
  // Puts some code ahead of the entry, because an entry at offset 0 would count as absent.
  gen.LoadIntConstant(0);
  uint32_t entry = uint32_t(image.m_Code.Size());
  gen.Prologue(0, true, false);
  gen.LoadIntConstant(20);
  gen.Push();
  gen.CallNative(release);
  // Executed after the release, so the code memory has to last until the call returns: 20 + 22 =
  // 42.
  gen.Binary('R', CScriptCodeGen::EAX_OP_CONST, CScriptVar{}, 22);
  gen.Epilogue(4, true, false, false);
  image.m_Entries.push_back(ScriptEntryRow{entry, 0, {}});
  std::vector<uint8_t> body;
  CScriptVectorWriter out(&body);
  image.Write(&out);
  files.Add("Scripts\\Self.zco", Id(7), body);
  g_running = CScriptModule::Acquire(Id(7));
  ASSERT_NE(g_running, nullptr);
  Instance inst;
  x86::CallResult r = x86::Cpu::Main().Call(g_running->Loaded().m_Entries[0].code, {inst.Data()});
  ASSERT_TRUE(r.ok) << x86::FaultName(r.fault);
  EXPECT_EQ(r.eax, 42u);
  // The module has left the registry, although its code ran to the end.
  EXPECT_EQ(ScriptModuleRegistry::Count(), 0u);
}
