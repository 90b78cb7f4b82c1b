// Stream forms of the containers and of the random streams, and how their
// readers treat truncated and damaged data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/Misc/containers.h"
#include "engine/Misc/int_math.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

template <class Saver>
Bytes WriteWith(Saver save) {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream w(&block, &size, STREAM_WRITE, 0, 0);
    save(&w);
    EXPECT_TRUE(w.IsOk());
    w.Close();
  }
  Bytes out(block, block + size);
  MemFree(block);
  return out;
}

// Runs load over a read stream of the bytes; returns whether the stream is
// still good afterwards.
template <class Loader>
bool ReadWith(const Bytes& bytes, Loader load) {
  uint32_t size = static_cast<uint32_t>(bytes.size());
  uint8_t* block = static_cast<uint8_t*>(MemAlloc(size + 1));
  if (size) std::memcpy(block, bytes.data(), size);
  bool ok;
  {
    CMemoryStream r(&block, &size, STREAM_READ, -1, 0);
    load(&r);
    ok = r.IsOk();
    r.Close();
  }
  MemFree(block);
  return ok;
}

Bytes Le32(std::initializer_list<uint32_t> words) {
  Bytes out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}

TEST(ContainerStreams, IntArrayLayoutAndGrowth) {
  CArray<int32_t> a;
  a.SetSize(0, 8);
  a.Add(1);
  a.Add(-2);
  Bytes bytes = WriteWith([&](CStream* s) { a.Save(s); });
  EXPECT_EQ(bytes, Le32({2, 8, 1, 0xFFFFFFFE}));

  CArray<int32_t> b;
  b.SetSize(50);  // old contents go
  ASSERT_TRUE(ReadWith(bytes, [&](CStream* s) { b.Load(s); }));
  EXPECT_EQ(b.GetGrowBy(), 8);
  ASSERT_EQ(b.GetSize(), 2);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1], -2);
  EXPECT_EQ(b.GetCapacity(), 9);  // 1, then 1 + 8: appended one at a time

  // A saved grow-by of -1 keeps the array's own.
  CArray<uint32_t> c;
  c.SetSize(0, 3);
  ASSERT_TRUE(ReadWith(Le32({1, 0xFFFFFFFF, 7}), [&](CStream* s) { c.Load(s); }));
  EXPECT_EQ(c.GetGrowBy(), 3);
  EXPECT_EQ(c[0], 7u);
}

TEST(ContainerStreams, StringListsRoundTrip) {
  CStringList list("alpha,,\xE9t\xE9", ',');
  Bytes bytes = WriteWith([&](CStream* s) { list.Save(s); });
  Bytes expected = Le32({3, 0, 5});
  for (char ch : std::string("alpha")) expected.push_back(static_cast<uint8_t>(ch));
  for (uint8_t b : Le32({0, 3})) expected.push_back(b);
  for (int ch : {0xE9, int('t'), 0xE9}) expected.push_back(static_cast<uint8_t>(ch));
  EXPECT_EQ(bytes, expected);

  CStringList back("stale", ',');
  ASSERT_TRUE(ReadWith(bytes, [&](CStream* s) { back.Load(s); }));
  ASSERT_EQ(back.GetSize(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(back[i], list[i]);

  CWStringList wide(u"x\u263A|", u'|');
  Bytes wbytes = WriteWith([&](CStream* s) { wide.Save(s); });
  EXPECT_EQ(wbytes.size(), 8u + 4 + 4 + 4);
  CWStringList wback;
  ASSERT_TRUE(ReadWith(wbytes, [&](CStream* s) { wback.Load(s); }));
  ASSERT_EQ(wback.GetSize(), 2);
  EXPECT_EQ(wback[0], CWString(u"x\u263A"));
  EXPECT_TRUE(wback[1].IsEmpty());
}

TEST(ContainerStreams, PlainRecordsHaveNoStreamForm) {
  struct Record {
    int32_t a, b;
  };
  CArray<Record> r;
  r.Add({1, 2});
  EXPECT_TRUE(WriteWith([&](CStream* s) { r.Save(s); }).empty());
}

// A small serialisable value: a table of operations and two words.
int g_WordPairsAlive = 0;
struct WordPair : CSerializable {
  WordPair() { ++g_WordPairsAlive; }
  WordPair(const WordPair& o) : CSerializable(), a(o.a), b(o.b) { ++g_WordPairsAlive; }
  WordPair& operator=(const WordPair&) = default;
  ~WordPair() override { --g_WordPairsAlive; }
  void Load(CStream* s) override {
    s->ReadI32(&a);
    s->ReadI32(&b);
  }
  void Save(CStream* s) override {
    s->WriteU32(static_cast<uint32_t>(a));
    s->WriteU32(static_cast<uint32_t>(b));
  }
  int32_t a = -1, b = -1;
};

TEST(ContainerStreams, SerialisableValuesUseTheirOwnForms) {
  {
    CArray<WordPair> pairs;
    pairs.SetSize(2);
    EXPECT_EQ(g_WordPairsAlive, 2);
    EXPECT_EQ(pairs[1].a, -1);  // the element's constructor ran
    pairs[0].a = 1;
    pairs[1].b = 2;
    Bytes bytes = WriteWith([&](CStream* s) { pairs.Save(s); });
    EXPECT_EQ(bytes, Le32({2, 0, 1, 0xFFFFFFFF, 0xFFFFFFFF, 2}));
    CArray<WordPair> back;
    ASSERT_TRUE(ReadWith(bytes, [&](CStream* s) { back.Load(s); }));
    ASSERT_EQ(back.GetSize(), 2);
    EXPECT_EQ(back[0].a, 1);
    EXPECT_EQ(back[1].b, 2);
    pairs.RemoveAt(0);
    EXPECT_EQ(g_WordPairsAlive, 3);
    Bytes cut(bytes.begin(), bytes.end() - 1);
    EXPECT_FALSE(ReadWith(cut, [&](CStream* s) { back.Load(s); }));
    EXPECT_TRUE(back.IsEmpty());
  }
  EXPECT_EQ(g_WordPairsAlive, 0);
}

TEST(ContainerStreams, DamagedArraysAreRefused) {
  CStringList list("one,two,three", ',');
  Bytes strings = WriteWith([&](CStream* s) { list.Save(s); });
  Bytes ints = Le32({3, 0, 10, 20, 30});

  // Every truncation fails and leaves the array empty.
  for (size_t cut = 0; cut < strings.size(); ++cut) {
    CStringList back("old", ',');
    Bytes part(strings.begin(), strings.begin() + cut);
    EXPECT_FALSE(ReadWith(part, [&](CStream* s) { back.Load(s); })) << cut;
    // Below 8 bytes not even the count was read: the old list stays.
    EXPECT_EQ(back.GetSize(), cut < 8 ? 1 : 0) << cut;
  }
  for (size_t cut = 8; cut < ints.size(); ++cut) {
    CArray<int32_t> back;
    Bytes part(ints.begin(), ints.begin() + cut);
    EXPECT_FALSE(ReadWith(part, [&](CStream* s) { back.Load(s); })) << cut;
    EXPECT_TRUE(back.IsEmpty()) << cut;
  }

  // The same bytes through an int array and a string list; intsRead is the
  // int array's size after loading, -1 when it is refused.
  struct Case {
    const char* name;
    Bytes bytes;
    int intsRead;
  } cases[] = {
      {"negative count", Le32({0xFFFFFFFF, 0, 1}), -1},
      {"count far past the end", Le32({0x7FFFFFFF, 0, 1, 2}), -1},
      {"count one past the end", Le32({4, 0, 1, 2, 3}), -1},
      {"string longer than the data", Le32({1, 0, 0x10000000, 0x41414141}), 1},
      {"negative string length", Le32({1, 0, 0x80000000}), 1},
  };
  for (const auto& c : cases) {
    CArray<int32_t> a;
    CStringList l;
    bool intsOk = ReadWith(c.bytes, [&](CStream* s) { a.Load(s); });
    EXPECT_EQ(intsOk, c.intsRead >= 0) << c.name;
    EXPECT_EQ(a.GetSize(), c.intsRead < 0 ? 0 : c.intsRead) << c.name;
    EXPECT_FALSE(ReadWith(c.bytes, [&](CStream* s) { l.Load(s); })) << c.name;
    EXPECT_TRUE(l.IsEmpty()) << c.name;
  }
}

TEST(ContainerStreams, SavedGrowByIsKeptButBoundedWhenGrowing) {
  // A grow-by that would ask for gigabytes: the load takes what the data holds
  // and keeps the word, so a rewrite gives the same bytes.
  for (uint32_t growBy : {0x7FFFFFFFu, 0x40000000u}) {
    Bytes bytes = Le32({3, growBy, 10, 20, 30});
    CArray<int32_t> a;
    ASSERT_TRUE(ReadWith(bytes, [&](CStream* s) { a.Load(s); })) << growBy;
    ASSERT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a[2], 30);
    EXPECT_EQ(a.GetGrowBy(), static_cast<int32_t>(growBy));
    EXPECT_LE(a.GetCapacity(), 1 + 1024);
    EXPECT_EQ(WriteWith([&](CStream* s) { a.Save(s); }), bytes);
    for (int i = 0; i < 3000; ++i) a.Add(i);  // later growth stays bounded too
    EXPECT_LE(a.GetCapacity(), 2 * a.GetSize() + 1024);
  }
}

TEST(RandomStreamsSaved, RoundTripAndTruncation) {
  SeedRandomStreams(2024);
  uint32_t saved[8];
  std::memcpy(saved, g_RandomStreams, sizeof saved);
  Bytes bytes = WriteWith([](CStream* s) { SaveRandomStreams(s); });
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), Le32({saved[0]}));

  ResetRandomStreams();
  EXPECT_TRUE(ReadWith(bytes, [](CStream* s) { LoadRandomStreams(s); }));
  EXPECT_EQ(std::memcmp(saved, g_RandomStreams, sizeof saved), 0);

  ResetRandomStreams();
  Bytes part(bytes.begin(), bytes.begin() + 31);
  EXPECT_FALSE(ReadWith(part, [](CStream* s) { LoadRandomStreams(s); }));
  for (uint32_t state : g_RandomStreams) EXPECT_EQ(state, 1u);  // nothing half-loaded
}

}  // namespace

// ---------------------------------------------------------------------------
// Counted objects through the object stream.


namespace {

const uint32_t kThingClass = 0x54484E47;
const uint32_t kOtherClass = 0x4F544852;

// A counted object's saved form: its reference count first.
class Thing : public CRefObject {
 public:
  void Load(CStream* s) override {
    CRefObject::Load(s);
    s->ReadI32(&m_nValue);
  }
  void Save(CStream* s) override {
    CRefObject::Save(s);
    s->WriteU32(static_cast<uint32_t>(m_nValue));
  }
  uint32_t GetClassID() const override { return kThingClass; }
  int32_t m_nValue = 0;
};

class OtherThing : public CRefObject {
 public:
  uint32_t GetClassID() const override { return kOtherClass; }
};

const uint32_t kLooseClass = 0x4C4F4F53;

// An uncounted object whose load takes no hold on the stream: only the stream
// can free it when a reader refuses it.
class Loose : public CSerializable {
 public:
  Loose() { ++s_nLive; }
  ~Loose() override { --s_nLive; }
  void Load(CStream*) override {}
  void Save(CStream*) override {}
  uint32_t GetClassID() const override { return kLooseClass; }
  static int s_nLive;
};
int Loose::s_nLive = 0;

class CountedObjectStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterObjectClass(kThingClass, [] { return static_cast<CSerializable*>(new Thing); });
    RegisterObjectClass(kOtherClass, [] { return static_cast<CSerializable*>(new OtherThing); });
    RegisterObjectClass(kLooseClass, [] { return static_cast<CSerializable*>(new Loose); });
  }
  void TearDown() override {
    UnregisterObjectClass(kThingClass);
    UnregisterObjectClass(kOtherClass);
    UnregisterObjectClass(kLooseClass);
  }

  template <class Saver>
  static Bytes WriteObjects(Saver save) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    {
      CObjectStream os(new CMemoryStream(&block, &size, STREAM_WRITE, 0, 0));
      save(&os);
      EXPECT_TRUE(os.IsOk());
      os.Close();
    }
    Bytes out(block, block + size);
    MemFree(block);
    return out;
  }
  template <class Loader>
  static bool ReadObjects(const Bytes& bytes, Loader load) {
    uint32_t size = static_cast<uint32_t>(bytes.size());
    uint8_t* block = static_cast<uint8_t*>(MemAlloc(size + 1));
    if (size) std::memcpy(block, bytes.data(), size);
    bool ok;
    {
      CObjectStream os(new CMemoryStream(&block, &size, STREAM_READ, -1, 0));
      load(&os);
      ok = os.IsOk();
      os.Close();
    }
    MemFree(block);
    return ok;
  }
};

TEST_F(CountedObjectStreams, ArrayOfObjectsKeepsSharing) {
  Thing* a = new Thing;
  Thing* b = new Thing;
  a->m_nValue = 5;
  b->m_nValue = 6;
  Bytes bytes;
  {
    CRefObjectArray<Thing> arr;
    for (Thing* t : {a, static_cast<Thing*>(nullptr), a, b}) arr.Add(t);
    bytes = WriteObjects([&](CStream* s) { arr.Save(s); });
  }
  a->Release();
  b->Release();

  CRefObjectArray<Thing> back;
  ASSERT_TRUE(ReadObjects(bytes, [&](CStream* s) { back.Load(s); }));
  ASSERT_EQ(back.GetSize(), 4);
  EXPECT_EQ(back[1], nullptr);
  ASSERT_NE(back[0], nullptr);
  EXPECT_EQ(back[0], back[2]);  // one object for both references
  EXPECT_EQ(back[0]->m_nValue, 5);
  EXPECT_EQ(back[3]->m_nValue, 6);
  // A reference per slot read; the stream's own went when it closed.
  EXPECT_EQ(back[0]->GetRefCount(), 2);
  EXPECT_EQ(back[3]->GetRefCount(), 1);
}

TEST_F(CountedObjectStreams, MapOfObjects) {
  Bytes bytes;
  {
    CMapToRef<Thing> m;
    Thing* t = new Thing;
    t->m_nValue = 42;
    m.SetAt(32, t);
    m.SetAt(48, t);
    m.SetAt(49, nullptr);
    t->Release();
    bytes = WriteObjects([&](CStream* s) { m.Save(s); });
  }
  CMapToRef<Thing> back;
  ASSERT_TRUE(ReadObjects(bytes, [&](CStream* s) { back.Load(s); }));
  EXPECT_EQ(back.GetCount(), 3);
  Thing* x = nullptr;
  Thing* y = nullptr;
  ASSERT_EQ(back.Lookup(32, x), 1);
  ASSERT_EQ(back.Lookup(48, y), 1);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x, y);
  EXPECT_EQ(x->m_nValue, 42);
  EXPECT_EQ(x->GetRefCount(), 2);  // a reference per SetAt
}

TEST_F(CountedObjectStreams, ObjectsOfAnotherClassAreRefused) {
  OtherThing* o = new OtherThing;
  Bytes bytes;
  {
    CRefObjectArray<OtherThing> arr;
    arr.Add(o);
    bytes = WriteObjects([&](CStream* s) { arr.Save(s); });
  }
  CRefObjectArray<Thing> back;
  EXPECT_FALSE(ReadObjects(bytes, [&](CStream* s) { back.Load(s); }));
  EXPECT_TRUE(back.IsEmpty());
  o->Release();

  // An uncounted object made by the refused read is freed with the stream,
  // whether an array or a map refused it.
  Loose loose;
  Bytes inArray = WriteObjects([&](CStream* s) {
    containers_detail::WriteCountAndGrowBy(s, 1, -1);
    containers_detail::WriteObjectRef(s, &loose);
  });
  Bytes inMap = WriteObjects([&](CStream* s) {
    containers_detail::WriteCount(s, 1);
    containers_detail::WriteCount(s, 7);
    containers_detail::WriteObjectRef(s, &loose);
  });
  EXPECT_FALSE(ReadObjects(inArray, [&](CStream* s) { back.Load(s); }));
  CMapToRef<Thing> map;
  EXPECT_FALSE(ReadObjects(inMap, [&](CStream* s) { map.Load(s); }));
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_EQ(Loose::s_nLive, 1);  // only the one on this stack

  // Outside an object stream the stream form is a bad call.
  CRefObjectArray<Thing> plain;
  plain.Add(nullptr);
  EXPECT_FALSE(ReadWith(Le32({1, 0, 0}), [&](CStream* s) { plain.Load(s); }));
  EXPECT_TRUE(plain.IsEmpty());
}

}  // namespace
