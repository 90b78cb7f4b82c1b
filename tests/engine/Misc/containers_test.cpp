/*
 * Checks the array, sorted array, string list and map templates, together with the node block pool
 * and the GUID hash they are tested alongside. Beside the contents, the tests pin down capacities,
 * storage addresses, chain order and reference counts, so a change in growth or sharing shows up
 * even when the stored values stay right. Counted objects report their destruction through a
 * counter owned by the test. Each test builds its own containers, so the tests do not depend on
 * their order.
 */
#include "engine/Misc/containers.h"
#include "engine/Misc/guid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// CArray growth

TEST(CArray, GrowthRule) {
  // With grow-by 0 the step is size / 8 held between 4 and 1024: 5 / 8 is raised to 4 and gives 9,
  // 100 / 8 is 12 and gives 112, 10000 / 8 is cut from 1250 to 1024. If the step falls short of
  // the new size, the new size is used, as in 10 to 50.
  struct Case {
    const char* name;
    int32_t initial, growBy, newSize, capacity;
  } cases[] = {
      {"empty array gets exactly n", 0, 0, 5, 5},
      {"small step is at least 4", 5, 0, 6, 9},
      {"step is size / 8", 100, 0, 101, 112},
      {"step is at most 1024", 10000, 0, 10001, 11024},
      {"fixed grow-by", 100, 8, 101, 108},
      {"at least the new size", 10, 0, 50, 50},
      {"within capacity nothing moves", 10, 0, 10, 10},
  };
  for (const auto& c : cases) {
    CArray<int32_t> a;
    // An empty array gets exactly the initial size, so the next call starts out full and any
    // increase has to grow it. That call gives no grow-by and must keep this one.
    a.SetSize(c.initial, c.growBy);
    a.SetSize(c.newSize);
    EXPECT_EQ(a.GetSize(), c.newSize) << c.name;
    EXPECT_EQ(a.GetCapacity(), c.capacity) << c.name;
    EXPECT_EQ(a.GetGrowBy(), c.growBy) << c.name;
  }
}

TEST(CArray, AppendingOneAtATimeFollowsTheRule) {
  CArray<uint32_t> a;
  std::vector<int32_t> capacities;
  for (uint32_t i = 0; i < 30; ++i) {
    int32_t before = a.GetCapacity();
    a.Add(i);
    if (a.GetCapacity() != before) capacities.push_back(a.GetCapacity());
  }
  // The first Add allocates one slot. From then on size / 8 is 3 at most, so the minimum step of 4
  // applies each time.
  EXPECT_EQ(capacities, (std::vector<int32_t>{1, 5, 9, 13, 17, 21, 25, 29, 33}));
  for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(a[i], i);
}

TEST(CArray, SetSizeZeroKeepsOrFreesStorage) {
  CArray<int32_t> a;
  a.SetSize(7);
  a[6] = 99;
  const int32_t* data = a.GetData();
  // The last argument decides whether the storage is freed. With false the block and its 7 slots
  // stay for reuse, which the unchanged pointer proves.
  a.SetSize(0, -1, false);
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(a.GetCapacity(), 7);
  EXPECT_EQ(a.GetData(), data);
  a.SetSize(7);  // regrown slots read as zero again
  EXPECT_EQ(a.GetData(), data);
  // The slot held 99 before the array was emptied, so a zero shows that regrowing clears slots in
  // storage that was kept.
  EXPECT_EQ(a[6], 0);
  a.SetSize(0, -1, true);
  EXPECT_EQ(a.GetCapacity(), 0);
  EXPECT_EQ(a.GetData(), nullptr);
  a.SetSize(0);  // no storage, nothing happens
  EXPECT_EQ(a.GetData(), nullptr);
}

TEST(CArray, InsertRemoveAndCopy) {
  CArray<int32_t> a;
  for (int32_t v : {10, 20, 30}) a.Add(v);
  a.InsertAt(1, 15);
  a.InsertAt(0, 5);
  // The array has 5 elements here, so slots 5 and 6 are filled with zeros and the size becomes 8.
  a.InsertAt(7, 70);  // past the end: the gap is zero
  EXPECT_EQ(std::vector<int32_t>(a.begin(), a.end()),
            (std::vector<int32_t>{5, 10, 15, 20, 30, 0, 0, 70}));
  a.RemoveAt(0);
  // The first removal moved everything down by one, so index 6 is now the 70.
  a.RemoveAt(6);
  EXPECT_EQ(std::vector<int32_t>(a.begin(), a.end()),
            (std::vector<int32_t>{10, 15, 20, 30, 0, 0}));
  CArray<int32_t> b;
  b.SetSize(2, 3);
  b.Copy(a);
  EXPECT_EQ(std::vector<int32_t>(b.begin(), b.end()),
            std::vector<int32_t>(a.begin(), a.end()));
  EXPECT_EQ(b.GetCapacity(), 6);  // 2 + grow-by 3 is short of 6
  a.RemoveAll();
  EXPECT_EQ(a.GetData(), nullptr);
}

// Adding an element of the array itself while the storage is full must copy
// it before the storage moves.
TEST(CArray, AddOwnElementAcrossReallocation) {
  CArray<CString> a;
  a.Add(CString("first"));
  // The next Add must reallocate for this test to mean anything, so the array has to be full.
  ASSERT_EQ(a.GetSize(), a.GetCapacity());
  a.Add(a[0]);
  // Capacity is now 5, so the storage stays where it is, but the slots shift while the argument
  // refers to one of them.
  a.InsertAt(0, a[1]);
  EXPECT_STREQ(a[0].c_str(), "first");
  EXPECT_STREQ(a[2].c_str(), "first");
  // The three slots share one block and no temporary still holds it.
  EXPECT_EQ(a[0].GetRefCount(), 3);
}

TEST(CArray, StringSlotsShareEmptyAndReleaseDropped) {
  CString s("text");
  {
    CArray<CString> a;
    for (int i = 0; i < 3; ++i) a.Add(s);
    EXPECT_EQ(s.GetRefCount(), 4);
    a.SetSize(1);
    EXPECT_EQ(s.GetRefCount(), 2);
    // New string slots must hold a usable empty string and not a null one, so callers can read
    // them without a check.
    a.SetSize(4);
    CString empty;
    for (int i = 1; i < 4; ++i) {
      EXPECT_FALSE(a[i].IsNull());
      EXPECT_STREQ(a[i].c_str(), "");
    }
    a.InsertAt(0, s);
    // The insert moved the original slot to index 1. Removing it gives back its reference and
    // leaves s itself and slot 0.
    a.RemoveAt(1);
    EXPECT_EQ(s.GetRefCount(), 2);
    // Copying a plain array shares the string blocks, hence the third reference; CStringList
    // copies the characters instead.
    CArray<CString> b(a);
    EXPECT_EQ(s.GetRefCount(), 3);
    b.SetAt(0, CString("other"));
    EXPECT_EQ(s.GetRefCount(), 2);
  }
  EXPECT_EQ(s.GetRefCount(), 1);
}

// Counts its own destruction through a pointer, so the counter must outlive the object. A new one
// starts with a single reference, which belongs to its creator.
struct Counted : CRefCounted {
  explicit Counted(int* deaths) : m_pDeaths(deaths) {}
  ~Counted() override { ++*m_pDeaths; }
  int* m_pDeaths;
};

TEST(CArray, CountedPointerSlots) {
  int deaths = 0;
  Counted* x = new Counted(&deaths);
  Counted* y = new Counted(&deaths);
  {
    CRefCountedArray<Counted> a;
    a.Add(x);  // the array takes its own reference
    a.Add(y);
    // Slots added by growing hold null pointers, and Copy below has to cope with them too.
    a.SetSize(4);
    EXPECT_EQ(a[3], nullptr);
    EXPECT_EQ(x->GetRefCount(), 2);
    CRefCountedArray<Counted> b;
    b.Copy(a);
    EXPECT_EQ(x->GetRefCount(), 3);
    b.RemoveAt(0);
    EXPECT_EQ(x->GetRefCount(), 2);
  }
  EXPECT_EQ(x->GetRefCount(), 1);
  EXPECT_EQ(deaths, 0);
  // Both arrays are gone and have given back their references, so these releases drop the last
  // ones and destroy the objects.
  ReleaseRef(x);
  ReleaseRef(y);
  EXPECT_EQ(deaths, 2);
}

// ---------------------------------------------------------------------------
// Sorted arrays

TEST(CSortedArray, InsertAndFind) {
  CSortedArray a;
  for (uint32_t v : {9u, 1u, 5u}) a.Insert(v);
  // A duplicate goes in front of its equal: in 1, 5, 9 the new 5 lands at index 1. Find then
  // returns the first of the two.
  EXPECT_EQ(a.Insert(5), 1);
  EXPECT_EQ(a.Find(5), 1);
  EXPECT_EQ(a.Find(6), -1);
  EXPECT_EQ(a.Find(10), -1);
  EXPECT_EQ(a.Find(0), -1);
  EXPECT_EQ(a.Insert(0xFFFFFFFFu), 4);  // unsigned: after 1 and 9
  EXPECT_EQ(std::vector<uint32_t>(a.begin(), a.end()),
            (std::vector<uint32_t>{1, 5, 5, 9, 0xFFFFFFFFu}));
}

TEST(CSortedArray, EqualValuesGoInFront) {
  // Compares keys alone, so {5, 2} counts as equal to {5, 1} and goes in front of it, although its
  // value is larger.
  CSortedPairArray byKey([](const CSortedPair& e, const CSortedPair& v) -> int {
    return e.nKey < v.nKey;
  });
  byKey.Insert({5, 1});
  byKey.Insert({3, 0});
  EXPECT_EQ(byKey.Insert({5, 2}), 1);
  EXPECT_EQ(byKey[1].nValue, 2u);
  EXPECT_EQ(byKey[2].nValue, 1u);

  CSortedPairArray pairs;  // key, then value
  pairs.Insert({2, 7});
  pairs.Insert({2, 3});
  pairs.Insert({1, 9});
  // The default order gives {1, 9}, {2, 3}, {2, 7}. Find needs both fields to agree, so {2, 4} is
  // missing even though the key 2 occurs.
  EXPECT_EQ(pairs.Find({2, 7}), 2);
  EXPECT_EQ(pairs.Find({2, 4}), -1);

  CSortedArrayT<uint32_t> plain(nullptr);  // used as a plain array
  plain.Add(3);
  EXPECT_EQ(plain.GetLessFunction(), nullptr);
}

TEST(CSortedArray, StringsIgnoreCase) {
  CSortedStringArray a;
  for (const char* s : {"beta", "Alpha", "gamma"}) a.Insert(CString(s));
  EXPECT_EQ(a.Find(CString("BETA")), 1);
  EXPECT_EQ(a.Find(CString("delta")), -1);
}

// ---------------------------------------------------------------------------
// String lists

std::vector<std::string> Texts(const CStringList& list) {
  // Copies the characters, so the result holds no reference to the list's strings and does not
  // disturb the counts checked later.
  std::vector<std::string> out;
  for (const CString& s : list) out.emplace_back(s.c_str());
  return out;
}

TEST(CStringList, Split) {
  // Three separators make four pieces, so empty pieces between and after separators are kept. A
  // null text adds nothing.
  struct Case {
    const char* text;
    int32_t added;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a,,b,", 4, {"a", "", "b", ""}},
      {"abc", 1, {"abc"}},
      {",", 2, {"", ""}},
      {"", 0, {}},
      {nullptr, 0, {}},
  };
  for (const auto& c : cases) {
    CStringList list;
    // The text can be null, and a null char pointer must not be streamed into the message.
    EXPECT_EQ(list.Split(c.text, ','), c.added) << (c.text ? c.text : "null");
    EXPECT_EQ(Texts(list), c.pieces) << (c.text ? c.text : "null");
  }
  CStringList front("x;y", ';');
  EXPECT_EQ(front.Split("1;2", ';'), 2);  // pieces go in at positions 0, 1
  EXPECT_EQ(Texts(front), (std::vector<std::string>{"1", "2", "x", "y"}));

  CWStringList wide(u"p|q", u'|');
  ASSERT_EQ(wide.GetSize(), 2);
  EXPECT_EQ(wide[1], CWString(u"q"));
}

TEST(CStringList, CopyMakesPrivateBlocks) {
  CStringList a("one,,three", ',');
  CStringList b;
  b.Split("old", ',');
  b.Copy(a);
  EXPECT_EQ(Texts(b), Texts(a));
  EXPECT_EQ(a[0].GetRefCount(), 1);
  // Unlike a plain array of strings, a list copy makes a new block for each text, so the originals
  // keep a count of 1.
  EXPECT_NE(a[0].c_str(), b[0].c_str());
  EXPECT_EQ(a[1].c_str(), b[1].c_str());  // the shared empty block
  EXPECT_EQ(b.GetCapacity(), 5);          // appended one at a time: 1, then 1 + 4
  CStringList c(a);
  EXPECT_EQ(Texts(c), Texts(a));
}

TEST(CStringList, Sort) {
  CStringList a("b,A,a,B,\xE9,z", ',');
  CStringList b(a);
  a.Sort(true);
  // With true, bytes are compared as unsigned values: capitals come before small letters, and 0xE9
  // comes after z. As signed characters it would sort first.
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"A", "B", "a", "b", "z", "\xE9"}));
  b.Sort(false);
  EXPECT_EQ(Texts(b)[0].size(), 1u);
  // Strings that differ only in case may end up in either order, so neighbours are compared
  // instead of an exact list.
  for (int i = 1; i < b.GetSize(); ++i)
    EXPECT_LE(CompareNoCase(b[i - 1].c_str(), b[i].c_str()), 0);

  CWStringList w(u"\u00E9,z,A", u',');
  w.Sort(true);
  EXPECT_EQ(w[0], CWString(u"A"));
  EXPECT_EQ(w[2], CWString(u"\u00E9"));
}

TEST(CStringList, QuickSortOrdersIgnoringCase) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(4410);
  for (int round = 0; round < 50; ++round) {
    CStringList list;
    // The first five rounds use lengths 0 to 4 to be sure of the smallest lists; later ones have
    // up to 39 strings.
    int n = round < 5 ? round : static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      std::string s;
      // One to three letters out of five give many strings that are equal or differ only in case,
      // which is where a partition step is easily wrong.
      for (int k = static_cast<int>(rng() % 3); k >= 0; --k) s += "aAbBc"[rng() % 5];
      list.Add(CString(s.c_str()));
    }
    std::vector<std::string> before = Texts(list);
    list.QuickSort(0, -1);
    std::vector<std::string> after = Texts(list);
    // Both sides are put in the same strict order, which shows that the sort lost and duplicated
    // nothing.
    std::sort(before.begin(), before.end());
    std::vector<std::string> sortedAfter = after;
    std::sort(sortedAfter.begin(), sortedAfter.end());
    EXPECT_EQ(sortedAfter, before) << "same strings";
    for (int i = 1; i < n; ++i)
      EXPECT_LE(CompareNoCase(after[i - 1].c_str(), after[i].c_str()), 0) << round;
    // Exchanging elements must not leave two slots or a temporary sharing a block.
    for (const CString& s : list) EXPECT_EQ(s.GetRefCount(), 1);
  }
}

TEST(CStringList, QuickSortOfOtherStringArrays) {
  // Add appends without regard to order, so Find can be relied on only after the sort below.
  CSortedStringArray names;  // filled unsorted, then sorted in place
  for (const char* s : {"b.lan", "A.lan", "c.lan", "a.LAN"}) names.Add(CString(s));
  QuickSortStrings<CString>(names, 0);
  EXPECT_EQ(CompareNoCase(names[0].c_str(), "a.lan"), 0);  // the two spellings, either order
  EXPECT_EQ(CompareNoCase(names[1].c_str(), "a.lan"), 0);
  EXPECT_STREQ(names[2].c_str(), "b.lan");
  EXPECT_STREQ(names[3].c_str(), "c.lan");
  EXPECT_EQ(names.Find(CString("C.LAN")), 3);

  CWStringList wide(u"z,Y,x", u',');
  wide.QuickSort(0);
  EXPECT_EQ(wide[0], CWString(u"x"));
  EXPECT_EQ(wide[2], CWString(u"z"));
}

// ---------------------------------------------------------------------------
// Maps

TEST(CMap, Buckets) {
  CMap m;
  EXPECT_EQ(m.GetHashTableSize(), 17);
  struct Case {
    uint32_t key;
    int32_t bucket;
  } cases[] = {{32, 2}, {48, 3}, {33, 2}, {47, 2}, {0, 0}, {16 * 17, 0}, {0xFFFFFFFFu, 0x0FFFFFFF % 17}};
  // The bucket is the key shifted right by 4, modulo the table size. Keys 32 to 47 share bucket 2,
  // 48 goes to 3, and 16 * 17 becomes 17 and wraps to 0.
  for (const auto& c : cases) EXPECT_EQ(m.GetBucketOf(c.key), c.bucket) << c.key;
  m.SetAt(32, 1);
  m.SetAt(33, 2);
  EXPECT_EQ(m.GetNode(32)->nBucket, 2);
  EXPECT_EQ(m.GetNode(33)->pNext, m.GetNode(32));  // head of the shared chain
}

TEST(CMap, LookupSetAndAdd) {
  CMap m;
  // The 77 is a marker: a failed lookup must leave the output variable as it was.
  uint32_t v = 77;
  EXPECT_EQ(m.Lookup(5, v), 0);  // no bucket array yet
  EXPECT_EQ(v, 77u);
  m.SetAt(5, 50);
  m.SetAt(5, 51);
  EXPECT_EQ(m.GetCount(), 1);
  EXPECT_EQ(m.Lookup(5, v), 1);
  EXPECT_EQ(v, 51u);
  EXPECT_EQ(m.Lookup(6, v), 0);
  EXPECT_EQ(v, 51u);
  // A missing key is added with value 0, so the += on the next line starts from zero.
  EXPECT_EQ(m.LookupOrAdd(6), 0u);
  m[6] += 3;
  EXPECT_EQ(m.Lookup(6, v), 1);
  EXPECT_EQ(v, 3u);
  EXPECT_EQ(m.RemoveKey(5), 1);
  EXPECT_EQ(m.RemoveKey(5), 0);
  EXPECT_EQ(m.GetCount(), 1);
}

TEST(CMap, NodesComeFromBlocks) {
  CMap m;
  m.SetAt(100, 1);
  void* first = m.GetBlocks();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(static_cast<const void*>(m.GetNode(100)), NodeBlockData(first));
  // These nine nodes and the one above fill the first block of ten, so no new block may appear
  // yet.
  for (uint32_t k = 1; k < 10; ++k) m.SetAt(k * 1000, k);
  EXPECT_EQ(m.GetBlocks(), first);
  m.SetAt(11, 11);  // the eleventh node needs a second block
  EXPECT_NE(m.GetBlocks(), first);
  // The newest block is the head, and its first word points to the block before it.
  EXPECT_EQ(*static_cast<void**>(m.GetBlocks()), first);
  // A removed node is handed out again before any new block.
  void* second = m.GetBlocks();
  const void* freed = m.GetNode(3000);
  m.RemoveKey(3000);
  m.SetAt(12, 12);
  EXPECT_EQ(static_cast<const void*>(m.GetNode(12)), freed);
  EXPECT_EQ(m.GetBlocks(), second);
  m.RemoveAll();
  EXPECT_EQ(m.GetCount(), 0);
  EXPECT_EQ(m.GetBlocks(), nullptr);
  uint32_t v;
  EXPECT_EQ(m.Lookup(100, v), 0);
}

TEST(CMap, IterationIsBucketByBucket) {
  CMap m;
  MAP_POSITION pos = m.GetStartPosition();
  EXPECT_EQ(pos, nullptr);
  uint32_t key, value;
  // GetStartPosition gives null for an empty map, so the start marker is fetched directly to test
  // the step itself on a map without nodes.
  pos = MapStartPosition();
  EXPECT_FALSE(m.GetNextAssoc(pos, key, value));  // empty map
  EXPECT_EQ(pos, nullptr);
  for (uint32_t k : {48u, 32u, 33u, 0u, 16u * 16}) m.SetAt(k, k + 1);
  std::vector<uint32_t> order;
  // GetNextAssoc moves pos on and sets it to null after the last pair, which ends the loop.
  for (pos = m.GetStartPosition(); pos;) {
    ASSERT_TRUE(m.GetNextAssoc(pos, key, value));
    EXPECT_EQ(value, key + 1);
    order.push_back(key);
  }
  // bucket 0: 0; bucket 2: 33 then 32 (newest first); bucket 3: 48; bucket 16: 256.
  EXPECT_EQ(order, (std::vector<uint32_t>{0, 33, 32, 48, 256}));
}

TEST(CMap, InitHashTable) {
  CMap m;
  m.InitHashTable(5);
  EXPECT_EQ(m.GetHashTableSize(), 5);
  EXPECT_EQ(m.GetBucketOf(32), 2);
  // 96 shifted right by 4 is 6, and 6 modulo 5 is 1.
  EXPECT_EQ(m.GetBucketOf(96), 1);
  // With 200 keys in 5 buckets the chains become long, so the lookups below have to walk them.
  for (uint32_t k = 0; k < 200; ++k) m.SetAt(k * 7, k);
  uint32_t v;
  for (uint32_t k = 0; k < 200; ++k) {
    ASSERT_EQ(m.Lookup(k * 7, v), 1);
    EXPECT_EQ(v, k);
  }
  m.RemoveAll();
  EXPECT_EQ(m.GetHashTableSize(), 5);
}

TEST(CMapWordToRef, CountsReferences) {
  int deaths = 0;
  Counted* a = new Counted(&deaths);
  Counted* b = new Counted(&deaths);
  {
    CMapWordToRefT<Counted> m;
    EXPECT_EQ(m.GetBucketOf(0x10020), 2);  // only the low 16 bits count
    // The key is cut to 0x20, so the lookups and the replacement below reach this same entry.
    m.SetAt(0x10020, a);
    EXPECT_EQ(a->GetRefCount(), 2);
    Counted* slot = nullptr;
    EXPECT_EQ(m.Lookup(0x20, &slot), 1);
    EXPECT_EQ(slot, a);
    // The test, the map and slot hold one reference each: Lookup adds one for the caller.
    EXPECT_EQ(a->GetRefCount(), 3);
    m.SetAt(0x20, b);  // replacing releases the old value
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(m.Lookup(0x20, &slot), 1);  // the slot's old object is released
    EXPECT_EQ(slot, b);
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(b->GetRefCount(), 3);
    EXPECT_EQ(m.Lookup(0x21, &slot), 0);
    EXPECT_EQ(slot, b);
    // slot is a plain pointer, so the reference it got from Lookup has to be given back by hand.
    // The failed lookup before this left it in place.
    ReleaseRef(slot);
    m.SetAt(7, a);
    EXPECT_EQ(m.RemoveKey(7), 1);
    EXPECT_EQ(a->GetRefCount(), 1);
    // Left in the map on purpose, so that the map's destructor has to release both a and b.
    m.SetAt(8, a);
  }
  EXPECT_EQ(a->GetRefCount(), 1);
  EXPECT_EQ(b->GetRefCount(), 1);
  ReleaseRef(a);
  ReleaseRef(b);
  EXPECT_EQ(deaths, 2);
}

TEST(CStringMap, KeysIgnoreCase) {
  CStringMap m;
  m.SetAt("Texture", 3);
  m.SetAt("TEXTURE", 4);
  EXPECT_EQ(m.GetCount(), 1);
  uint32_t v = 0;
  EXPECT_EQ(m.Find("texture", v), 1);
  EXPECT_EQ(v, 4u);
  EXPECT_EQ(m.Find("textures", v), 0);
  // String keys are hashed in lower case with h * 33 + c, without the shift used for number keys:
  // 97 * 33 + 98 is 3299, which falls in bucket 1.
  EXPECT_EQ(m.GetBucketOf("AB"), static_cast<int32_t>(3299u % 17));
  EXPECT_EQ(m.GetNode("texture")->nBucket, m.GetBucketOf("TEXTURE"));
  EXPECT_STREQ(m.GetNode("texture")->key.c_str(), "Texture");  // first spelling kept

  CStringToWStringMap lang;
  lang.SetAt("hello", CWString(u"Hallo"));
  lang["bye"] = CWString(u"Tsch\u00FCss");
  CWString out;
  EXPECT_EQ(lang.Find("HELLO", out), 1);
  EXPECT_EQ(out, CWString(u"Hallo"));
  EXPECT_EQ(lang.RemoveKey("Bye"), 1);
  CString key;
  MAP_POSITION pos = lang.GetStartPosition();
  ASSERT_TRUE(lang.GetNextAssoc(pos, key, out));
  EXPECT_STREQ(key.c_str(), "hello");
  EXPECT_EQ(pos, nullptr);
}

// ---------------------------------------------------------------------------

TEST(NodeBlockPool, PushesZeroedBlocksAndFreesAll) {
  void* head = nullptr;
  void* a = NodeBlockAlloc(&head, 4, 24);
  void* b = NodeBlockAlloc(&head, 4, 24);
  EXPECT_EQ(head, b);
  EXPECT_EQ(*static_cast<void**>(b), a);
  // The oldest block has a null link, which is where freeing the whole chain from its head stops.
  EXPECT_EQ(*static_cast<void**>(a), nullptr);
  const uint8_t* nodes = static_cast<const uint8_t*>(NodeBlockData(b));
  EXPECT_TRUE(std::all_of(nodes, nodes + 4 * 24, [](uint8_t x) { return x == 0; }));
  NodeBlockFreeAll(head);
  NodeBlockFreeAll(nullptr);
}

TEST(HashGuid, ByValueAndByPointer) {
  // Memory order: Data1 and the 16-bit fields little-endian, then Data4.
  const GUID guid = {0x03020100, 0x0504, 0x0706, {8, 9, 10, 11, 12, 13, 14, 0xFF}};
  // The hash starts at 0 and takes the 16 bytes in memory order, so the wider fields contribute
  // their low byte first.
  uint32_t h = 0;
  for (uint32_t b : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 0xFFu})
    h = h * 33 + b;
  EXPECT_EQ(HashGuid(guid), h);
  EXPECT_EQ(HashGuid(&guid), h);
  // The first two bytes are 1 and 2, giving 1 * 33 + 2 = 35. Each of the 14 zero bytes after them
  // still multiplies by 33.
  const GUID two = {0x0201, 0, 0, {}};
  EXPECT_EQ(HashGuid(two), 0x52C40163u);  // 35 * 33^14 mod 2^32
}

}  // namespace
