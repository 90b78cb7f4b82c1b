// Script variables of every type saved through the serialize entry and the
// handle classes' hooks, and loaded back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/Misc/object_stream.h"
#include "engine/Misc/refobject.h"
#include "engine/Misc/stream.h"
#include "game/script/script_array.h"
#include "game/script/script_handles.h"
#include "game/script/script_instance.h"
#include "game/script/script_string.h"
#include "game/script_api/script_natives.h"
#include "tests/game/script/script_library_fixture.h"
#include "tests/game/script_api/script_api_test_util.h"

namespace savetest {

using scriptapitest::Builder;
using scriptapitest::Lib;
using scriptapitest::Var;
using scriptlib::GuestString;
using scriptlib::GuestText;
using scriptlib::GuestWord;
using scriptlib::SaveBuffer;
namespace A = ScriptArrays;

// A counted object for unit variables, with a tag to tell loaded ones apart. Its destructor takes
// it out of the handle table, so a handle kept past its life finds nothing.
struct SavedUnit : CRefObject {
  static constexpr uint32_t kClassId = 0x7A51;
  int32_t tag = 0;
  // The cast is the same as in Handle(), so the table gets the pointer under the type it was
  // entered with.
  ~SavedUnit() override { ScriptHandles().Remove(static_cast<CRefObject*>(this)); }
  uint32_t GetClassID() const override { return kClassId; }
  // Load must read in this order: the base part first, then the tag as one 32-bit word.
  void Save(CStream* s) override {
    CRefObject::Save(s);
    s->WriteU32(uint32_t(tag));
  }
  void Load(CStream* s) override {
    CRefObject::Load(s);
    uint32_t v = 0;
    s->ReadU32(&v);
    tag = int32_t(v);
  }
  uint32_t Handle() { return ScriptHandles().HandleOf(static_cast<CRefObject*>(this)); }
  // Answers null for a stale handle and also for a live object of another class, which the cast
  // refuses.
  static SavedUnit* Of(uint32_t handle) {
    return dynamic_cast<SavedUnit*>(ScriptHandles().Get<CRefObject>(handle));
  }
};

// An object for player variables. It has no reference count, so no variable keeps it alive or
// frees it: whoever makes one must delete it.
struct SavedPlayer : CSerializable {
  static constexpr uint32_t kClassId = 0x7A52;
  int32_t number = 0;
  // Collects the players made by the class factory, as nothing else owns them. A test that loads
  // players deletes them and clears the list at its end, or the next count would be wrong.
  static std::vector<SavedPlayer*>& Made() {
    static std::vector<SavedPlayer*> made;
    return made;
  }
  ~SavedPlayer() override { ScriptHandles().Remove(static_cast<CSerializable*>(this)); }
  uint32_t GetClassID() const override { return kClassId; }
  void Save(CStream* s) override { s->WriteU32(uint32_t(number)); }
  void Load(CStream* s) override {
    uint32_t v = 0;
    s->ReadU32(&v);
    number = int32_t(v);
  }
  uint32_t Handle() { return ScriptHandles().HandleOf(static_cast<CSerializable*>(this)); }
};

// Runs before the tests start, because a stream can make an object from its class id only once a
// factory is registered. The value itself is not used.
const bool g_classes = [] {
  RegisterObjectClass(SavedUnit::kClassId, [] { return static_cast<CSerializable*>(new SavedUnit()); });
  RegisterObjectClass(SavedPlayer::kClassId, [] {
    auto* p = new SavedPlayer();
    SavedPlayer::Made().push_back(p);
    return static_cast<CSerializable*>(p);
  });
  return true;
}();

// Instance data: words 0 and 1, then one variable of each type.
enum : int32_t {
  // Variables are 4 bytes each and start at 8, behind words 0 and 1. D_NO_UNIT stays empty in the
  // tests, to cover a unit variable that refers to nothing.
  D_INT = 8,
  D_TEXT = 12,
  D_INTS = 16,
  D_TEXTS = 20,
  D_UNITS = 24,
  D_UNIT = 28,
  D_PLAYER = 32,
  D_WORLD = 36,
  D_MISSION = 40,
  D_NO_UNIT = 44,
  D_SIZE = 48
};

// Writes a module with three entries: 0 constructs the variables, 1 destroys them and 2 serializes
// them. The caller gets a reference and must release it; null means the module was refused.
CScriptModule* EveryTypeModule() {
  const ScriptLibrary& l = Lib();
  Builder b(D_SIZE);
  const std::vector<CScriptVar> vars = {Var(0),
                                        Var(4),
                                        Var(D_INT),
                                        Var(D_TEXT, nullptr, true),
                                        Var(D_INTS, l.Class(SC_INT_ARRAY)),
                                        Var(D_TEXTS, l.Class(SC_STRING_ARRAY)),
                                        Var(D_UNITS, l.Class(SC_UNIT_ARRAY)),
                                        Var(D_UNIT, l.Class(SC_UNIT)),
                                        Var(D_PLAYER, l.Class(SC_PLAYER)),
                                        Var(D_WORLD, l.Class(SC_WORLD)),
                                        Var(D_MISSION, l.Class(SC_MISSION)),
                                        Var(D_NO_UNIT, l.Class(SC_UNIT))};
  std::vector<ScriptEntryRow> rows(3, ScriptEntryRow{0, 0, {}});
  rows[0].code = b.Begin();
  b.gen.Constructor(vars);
  b.End(0);
  rows[1].code = b.Begin();
  // Begins behind words 0 and 1, which the constructor and the serializer do include.
  b.gen.Destructor(std::vector<CScriptVar>(vars.begin() + 2, vars.end()));
  b.End(0);
  rows[2].code = b.Begin();
  // The order of vars is the order in the save, so the bytes expected in the round-trip test begin
  // with words 0 and 1.
  b.gen.Serializer(vars);
  b.End(0);
  b.image.m_Entries = rows;
  return b.Load();
}

// Lowest byte first: 0x1234 is appended as 34 12 00 00.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

// Saves one instance into a new buffer and answers its bytes. The stream is closed and gone before
// the buffer is read, so nothing is left unwritten.
std::vector<uint8_t> SaveOf(CScriptInstance* inst) {
  SaveBuffer buffer;
  {
    CObjectStream os(new CMemoryStream(&buffer.block, &buffer.size, STREAM_WRITE, 0, 4096));
    CScriptInstance::Save(&os, inst);
    os.Close();
  }
  return buffer.Bytes();
}

// Fills one variable of each type, saves, destroys the instance, loads it again and saves once
// more. Reference counts are checked on the way, since a hook that counts wrongly would leak units
// or free them early.
TEST(ScriptSave, EveryVariableTypeRoundTripsByteForByte) {
  CScriptModule* module = EveryTypeModule();
  ASSERT_NE(module, nullptr);
  CScriptInstance* inst = CScriptInstance::Create(module, 0, 0x1234);
  // The instance keeps the module in use, so the test's own reference can go at once.
  CScriptModule::Release(module);
  ASSERT_NE(inst, nullptr);
  const uint32_t data = inst->DataAddress();
  x86::GuestMemory& mem = x86::GuestMemory::Get();

  auto* u1 = new SavedUnit();
  auto* u2 = new SavedUnit();
  u1->tag = 11;
  u2->tag = 22;
  SavedPlayer player;
  player.number = 5;
  mem.Write32(data + D_INT, 0x89ABCDEFu);
  ScriptString::Set(data + D_TEXT, GuestText("saved text"));
  A::Create<A::INT_ARRAY>(data + D_INTS, 0);
  for (int32_t v : {7, -1, 0x10000}) A::Add<A::INT_ARRAY>(GuestWord(data + D_INTS), uint32_t(v));
  A::Create<A::STRING_ARRAY>(data + D_TEXTS, 0);
  for (const char* t : {"one", "", "three"}) A::Add<A::STRING_ARRAY>(GuestWord(data + D_TEXTS), GuestText(t));
  A::Create<A::UNIT_ARRAY>(data + D_UNITS, 0);
  // The array takes a reference of its own: u1 lives on after the test releases it below. The
  // second element is an empty reference, which must keep its place.
  A::Add<A::UNIT_ARRAY>(GuestWord(data + D_UNITS), u1->Handle());
  A::Add<A::UNIT_ARRAY>(GuestWord(data + D_UNITS), 0);
  // A plain memory write counts nothing, so the reference of the variable is taken by hand through
  // the hook, as a script's assignment would need it.
  mem.Write32(data + D_UNIT, ScriptHandleHooks::UnitAddRef(u2->Handle()));
  // No reference is taken for a player; the object is a local of this test and outlives the
  // instance.
  mem.Write32(data + D_PLAYER, player.Handle());
  // Any value other than 0 serves for the world and the mission: it shows after loading that these
  // words did not come from the save.
  mem.Write32(data + D_WORLD, 0x77);
  mem.Write32(data + D_MISSION, 0x88);
  u1->Release();
  u2->Release();  // the instance's variables hold them now
  EXPECT_EQ(u2->GetRefCount(), 1);

  const std::vector<uint8_t> first = SaveOf(inst);
  // The scalar part as the hooks lay it out: 4 bytes per int, a length and
  // the characters, a presence flag, a count and the elements.
  std::vector<uint8_t> expect;
  // Word 0 is 0 and word 1 is 0x1234, the last two arguments given to Create.
  Put32(&expect, 0);
  Put32(&expect, 0x1234);
  Put32(&expect, 0x89ABCDEFu);
  // "saved text" has ten characters; they follow the length without a closing zero.
  Put32(&expect, 10);
  for (char c : std::string("saved text")) expect.push_back(uint8_t(c));
  // One for "array present", three for the count, then the elements, with -1 stored as 0xFFFFFFFF.
  for (uint32_t v : {1u, 3u, 7u, 0xFFFFFFFFu, 0x10000u}) Put32(&expect, v);
  Put32(&expect, 1);
  Put32(&expect, 3);
  for (const std::string t : {"one", "", "three"}) {
    // The empty text is stored as a length of 0 and no characters, so it stays apart from a
    // missing element.
    Put32(&expect, uint32_t(t.size()));
    for (char c : t) expect.push_back(uint8_t(c));
  }
  // Searched for inside the save and not compared from its start, as the stream puts data of its
  // own around the variables. The units and the player are left to the checks after loading.
  EXPECT_NE(std::search(first.begin(), first.end(), expect.begin(), expect.end()), first.end());
  CScriptInstance::Destroy(inst);  // the variables' references go: both units too
  EXPECT_EQ(ScriptHandles().Get<CRefObject>(GuestWord(data + D_UNIT)), nullptr);

  SaveBuffer buffer;
  buffer.Assign(first);
  CObjectStream in(new CMemoryStream(&buffer.block, &buffer.size, STREAM_READ, -1, 0));
  CScriptInstance* loaded = nullptr;
  ASSERT_EQ(CScriptInstance::Load(&in, 0, &loaded), 1);
  ASSERT_NE(loaded, nullptr);
  // Has to come before the counts are checked: until then the reader holds a further reference to
  // each unit it made.
  in.Close();  // the reader's references go; the variables keep theirs
  const uint32_t d = loaded->DataAddress();
  EXPECT_EQ(GuestWord(d + D_INT), 0x89ABCDEFu);
  EXPECT_EQ(GuestString(ScriptString::CastString(d + D_TEXT)), "saved text");
  A::View view;
  ASSERT_TRUE(A::Inspect(GuestWord(d + D_INTS), &view));
  EXPECT_EQ(*view.words, (std::vector<uint32_t>{7, 0xFFFFFFFFu, 0x10000}));
  ASSERT_TRUE(A::Inspect(GuestWord(d + D_TEXTS), &view));
  ASSERT_EQ(view.words->size(), 3u);
  EXPECT_EQ(GuestString(A::GetAtString(GuestWord(d + D_TEXTS), 2)), "three");
  ASSERT_TRUE(A::Inspect(GuestWord(d + D_UNITS), &view));
  ASSERT_EQ(view.words->size(), 2u);
  // Handles are given out anew on loading, so the units are recognised by their tags, 11 in the
  // array and 22 in the variable.
  SavedUnit* lu1 = SavedUnit::Of((*view.words)[0]);
  SavedUnit* lu2 = SavedUnit::Of(GuestWord(d + D_UNIT));
  ASSERT_TRUE(lu1 && lu2);
  EXPECT_EQ(lu1->tag, 11);
  EXPECT_EQ(lu2->tag, 22);
  EXPECT_EQ(lu2->GetRefCount(), 1);  // the variable's reference, from the save
  EXPECT_EQ((*view.words)[1], 0u);
  // The player saved above was a local and not made by the factory, so exactly one entry is
  // expected here.
  ASSERT_EQ(SavedPlayer::Made().size(), 1u);
  EXPECT_EQ(GuestWord(d + D_PLAYER), SavedPlayer::Made()[0]->Handle());
  EXPECT_EQ(SavedPlayer::Made()[0]->number, 5);
  EXPECT_EQ(GuestWord(d + D_WORLD), 0u);  // world and mission save nothing
  EXPECT_EQ(GuestWord(d + D_NO_UNIT), 0u);

  // The loaded objects are new ones and the world and mission words are now 0, yet the bytes
  // agree: neither handles nor those words may enter the save.
  EXPECT_EQ(SaveOf(loaded), first);
  CScriptInstance::Destroy(loaded);
  // Deleted only after the instance, whose player variable still named them.
  for (SavedPlayer* p : SavedPlayer::Made()) delete p;
  SavedPlayer::Made().clear();
}

// Loading into a unit variable gives back the reference it held.
TEST(ScriptSave, UnitHooksCountTheVariablesReference) {
  SaveBuffer buffer;
  auto* saved = new SavedUnit();
  saved->tag = 3;
  uint32_t var = x86::GuestMemory::Get().Alloc(4);
  {
    CObjectStream os(new CMemoryStream(&buffer.block, &buffer.size, STREAM_WRITE, 0, 4096));
    // Sets the stream by hand, so the hooks can be called directly without an instance and its
    // serialize entry.
    SetScriptArchive(&os);
    x86::GuestMemory::Get().Write32(var, saved->Handle());
    ScriptHandleHooks::UnitSerialize(var);
    // The handle was written above without taking a reference, so it can be overwritten here
    // without releasing one.
    x86::GuestMemory::Get().Write32(var, 0);
    ScriptHandleHooks::UnitSerialize(var);  // the empty reference
    os.Close();
  }
  auto* held = new SavedUnit();
  // The held unit now counts 2, one for the test and one for the variable. Loading over the
  // variable must bring it back to 1.
  x86::GuestMemory::Get().Write32(var, ScriptHandleHooks::UnitAddRef(held->Handle()));  // the variable's
  CObjectStream in(new CMemoryStream(&buffer.block, &buffer.size, STREAM_READ, -1, 0));
  SetScriptArchive(&in);
  ScriptHandleHooks::UnitSerialize(var);
  EXPECT_EQ(held->GetRefCount(), 1);
  SavedUnit* read = SavedUnit::Of(GuestWord(var));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->tag, 3);
  // Kept apart because the next load overwrites the variable, and the handle is needed to see that
  // the unit is gone.
  const uint32_t readHandle = GuestWord(var);
  // Reads the empty reference saved second. The loaded unit survives this call only through the
  // reader, so it is freed by the Close below.
  ScriptHandleHooks::UnitSerialize(var);  // drops the variable's reference to it
  EXPECT_EQ(GuestWord(var), 0u);
  in.Close();  // and the reader's own
  EXPECT_EQ(SavedUnit::Of(readHandle), nullptr);

  // $AddRef and $Release count; 0 and stale handles are left alone.
  const uint32_t h = held->Handle();
  EXPECT_EQ(ScriptHandleHooks::UnitAddRef(h), h);
  EXPECT_EQ(held->GetRefCount(), 2);
  ScriptHandleHooks::UnitRelease(h);
  EXPECT_EQ(ScriptHandleHooks::UnitAddRef(0), 0u);
  ScriptHandleHooks::UnitRelease(0);
  held->Release();  // gone
  // A stale handle is answered unchanged, just as a live one is, so the answer does not tell
  // whether the unit still exists.
  EXPECT_EQ(ScriptHandleHooks::UnitAddRef(h), h);
  ScriptHandleHooks::UnitRelease(h);
  saved->Release();
  // The archive still points at the local stream, which ends with this test, so it must not stay
  // set.
  SetScriptArchive(nullptr);
  x86::GuestMemory::Get().Free(var);
}

// $Release drops only references that scripts took: the world's own
// reference of a unit survives any number of releases by a script.
TEST(ScriptSave, ReleaseDropsOnlyReferencesScriptsTook) {
  // The count starts at 1 for the creator. Two releases without an earlier UnitAddRef leave it
  // alone, so the hooks must know how many references scripts hold.
  auto* unit = new SavedUnit();  // the world's reference
  const uint32_t h = unit->Handle();
  ScriptHandleHooks::UnitRelease(h);
  ScriptHandleHooks::UnitRelease(h);
  EXPECT_EQ(unit->GetRefCount(), 1);
  ScriptHandleHooks::UnitAddRef(h);
  ScriptHandleHooks::UnitAddRef(h);
  EXPECT_EQ(unit->GetRefCount(), 3);
  // Two of the four releases match the two references taken, 3 down to 1; the other two find none
  // left and do nothing.
  for (int i = 0; i < 4; ++i) ScriptHandleHooks::UnitRelease(h);
  EXPECT_EQ(unit->GetRefCount(), 1);
  EXPECT_EQ(SavedUnit::Of(h), unit);
  unit->Release();
  EXPECT_EQ(SavedUnit::Of(h), nullptr);
}

// A counted object that is no unit (an order record, say) named by a saved
// unit variable gets a handle; it goes stale when the object is freed.
struct SavedRecord : CRefObject {
  static constexpr uint32_t kClassId = 0x7A53;
  uint32_t GetClassID() const override { return kClassId; }
};
// Registered like the classes above, so the reader can make the record from its class id.
const bool g_recordClass = [] {
  RegisterObjectClass(SavedRecord::kClassId, [] { return static_cast<CSerializable*>(new SavedRecord()); });
  return true;
}();

// SavedRecord has no destructor that calls Remove, unlike SavedUnit, so the handle must go stale
// without help from the object's own class.
TEST(ScriptSave, HandleOfAnyFreedObjectGoesStale) {
  SaveBuffer buffer;
  uint32_t var = x86::GuestMemory::Get().Alloc(4);
  {
    auto* record = new SavedRecord();
    CObjectStream os(new CMemoryStream(&buffer.block, &buffer.size, STREAM_WRITE, 0, 4096));
    // Written directly as an object reference, the same form that UnitSerialize reads for a
    // variable.
    os.WriteObjectRef(record);
    os.Close();
    record->Release();
  }
  // Loading releases what the variable held before, so the new memory must first be set to the
  // empty reference.
  x86::GuestMemory::Get().Write32(var, 0);
  CObjectStream in(new CMemoryStream(&buffer.block, &buffer.size, STREAM_READ, -1, 0));
  SetScriptArchive(&in);
  ScriptHandleHooks::UnitSerialize(var);
  SetScriptArchive(nullptr);
  // Drops the reader's reference, which leaves the one of the variable as the last; the release
  // below then frees the record.
  in.Close();
  const uint32_t h = GuestWord(var);
  ASSERT_NE(ScriptHandles().Get<CRefObject>(h), nullptr);
  ScriptHandleHooks::UnitRelease(h);  // the variable's reference: the record goes
  EXPECT_EQ(ScriptHandles().Get<CRefObject>(h), nullptr);
  EXPECT_EQ(ScriptHandleHooks::UnitAddRef(h), h);  // stale: nothing happens
  x86::GuestMemory::Get().Free(var);
}

// The hooks reach the stream only while the serialize entry runs: after a
// save or load they find none and change nothing.
TEST(ScriptSave, HooksFindNoArchiveOutsideTheSerializeEntry) {
  CScriptModule* module = EveryTypeModule();
  ASSERT_NE(module, nullptr);
  CScriptInstance* inst = CScriptInstance::Create(module, 0, 0);
  CScriptModule::Release(module);
  ASSERT_NE(inst, nullptr);
  const std::vector<uint8_t> bytes = SaveOf(inst);
  // The instance's save has set the archive for its serialize entry and must have taken it back by
  // the time it returns.
  EXPECT_EQ(GetScriptArchive(), nullptr);
  CScriptInstance::Destroy(inst);

  SaveBuffer buffer;
  buffer.Assign(bytes);
  CScriptInstance* loaded = nullptr;
  {
    CObjectStream in(new CMemoryStream(&buffer.block, &buffer.size, STREAM_READ, -1, 0));
    ASSERT_EQ(CScriptInstance::Load(&in, 0, &loaded), 1);
    // Checked while the stream is still open, so it is the end of the load that clears the archive
    // and not the closing of the stream.
    EXPECT_EQ(GetScriptArchive(), nullptr);
    in.Close();
  }
  const uint32_t var = loaded->DataAddress() + D_INT;
  x86::GuestMemory::Get().Write32(var, 0x5A5A5A5Au);
  // With a reading stream still set, this call would replace the word with data from it. The
  // pattern must survive, which shows that the hook returns without touching the variable.
  ScriptGeneral::SerializeInt(var);
  EXPECT_EQ(GuestWord(var), 0x5A5A5A5Au);
  CScriptInstance::Destroy(loaded);
  for (SavedPlayer* p : SavedPlayer::Made()) delete p;
  SavedPlayer::Made().clear();
}

}  // namespace savetest
