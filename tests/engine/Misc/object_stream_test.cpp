// Object graphs: identities, shared objects, cycles, unknown classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Misc/file_manager.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/object_stream_claims.h"
#include "tests/engine/Misc/file_index_fixture.h"

namespace {

// Both ids are also written as raw words by the damaged-file tests below; only this one is
// registered.
const uint32_t kNodeClass = 0x4E4F4445;
const uint32_t kStrayClass = 0x53545259;

// One node of a graph. Its two links are bare pointers that own nothing, so the destructor frees
// no neighbour and even a cyclic graph can be deleted node by node. s_Alive counts the living
// nodes, which lets a test detect both a leak (above 0) and a double free (below 0).
class TestNode : public CSerializable {
 public:
  static inline int s_Alive = 0;
  TestNode() { ++s_Alive; }
  ~TestNode() override { --s_Alive; }
  // The reads must follow the order of Save: value, next, other. The cast is unchecked, so a node
  // may be loaded only through a CObjectStream. Reading next may load a whole chain of further
  // nodes before other is reached.
  void Load(CStream* s) override {
    CObjectStream* os = static_cast<CObjectStream*>(s);
    s->ReadI32(&value);
    next = os->ReadRefAs<TestNode>();
    other = os->ReadRefAs<TestNode>();
  }
  void Save(CStream* s) override {
    CObjectStream* os = static_cast<CObjectStream*>(s);
    s->WriteU32(static_cast<uint32_t>(value));
    os->WriteRef(next);
    os->WriteRef(other);
  }
  uint32_t GetClassID() const override { return kNodeClass; }
  int32_t value = 0;
  TestNode* next = nullptr;
  TestNode* other = nullptr;
};

// SetUp never registers this class, so writing one must fail.
class StrayNode : public CSerializable {
 public:
  uint32_t GetClassID() const override { return kStrayClass; }
};

CSerializable* CreateTestNode() { return new TestNode; }

// A plain object of another class, and a counted one holding a counted child.
const uint32_t kPlainClass = 0x504C4E4E;
const uint32_t kCountedClass = 0x434E5444;

class PlainOther : public CSerializable {
 public:
  static inline int s_Alive = 0;
  PlainOther() { ++s_Alive; }
  ~PlainOther() override { --s_Alive; }
  uint32_t GetClassID() const override { return kPlainClass; }
};

// Unlike TestNode, this one owns its child: Load takes a reference and the destructor gives it
// back. The two must stay paired, or the counts checked later no longer return to 0.
class CountedNode : public CRefObject {
 public:
  static inline int s_Alive = 0;
  CountedNode() { ++s_Alive; }
  ~CountedNode() override {
    --s_Alive;
    if (child) child->Release();
  }
  void Load(CStream* s) override {
    // The base consumes the stored count, one word, before the child. That is why the hand-written
    // records below carry a 1 between kCountedClass and the child's identity.
    CRefObject::Load(s);
    child = static_cast<CObjectStream*>(s)->ReadRefAs<CountedNode>();
    // A new object already has a count of 1, which belongs to the reader; the parent adds its own.
    // A null child, from identity 0 or a refused read, is left alone.
    if (child) child->AddRef();
  }
  uint32_t GetClassID() const override { return kCountedClass; }
  CountedNode* child = nullptr;
};

CSerializable* CreatePlainOther() { return new PlainOther; }
CSerializable* CreateCountedNode() { return new CountedNode; }

}  // namespace

// Gives each test a file index and the three registered classes.
class ObjectStreamTest : public zfix::FileIndexTest {
 protected:
  void SetUp() override {
    zfix::FileIndexTest::SetUp();
    RegisterObjectClass(kNodeClass, CreateTestNode);
    RegisterObjectClass(kPlainClass, CreatePlainOther);
    RegisterObjectClass(kCountedClass, CreateCountedNode);
    zfix::InitIndex(GameRoot() + "/>");
  }
  // An id can be registered only once at a time, and the table outlives a test, so each id is
  // removed before the next SetUp.
  void TearDown() override {
    UnregisterObjectClass(kNodeClass);
    UnregisterObjectClass(kPlainClass);
    UnregisterObjectClass(kCountedClass);
    zfix::FileIndexTest::TearDown();
  }
};

// Writes a graph with a cycle, self references and a shared node, then reads it back. The links
// are a to b and itself, b to a and c, c to itself.
TEST_F(ObjectStreamTest, CyclicGraphRoundTripsThroughACompressedFile) {
  EXPECT_EQ(RegisterObjectClass(kNodeClass, CreateTestNode), 0);  // taken
  TestNode a, b, c;
  a.value = 1;
  b.value = 2;
  c.value = 3;
  a.next = &b;
  b.next = &a;   // a cycle
  a.other = &a;  // a self reference
  b.other = &c;
  c.other = &c;
  const GUID g = zfix::MakeGuid(9);
  {
    // The file stream is handed to os, which is why the test closes os and does not delete the
    // file stream.
    CFileStream* file = new CFileStream("Saves\\Graph.sav", STREAM_WRITE | STREAM_COMPRESSED, 16384);
    file->WriteFileHeader(&g, nullptr, 0x07025653, true);
    CObjectStream os(file);
    ASSERT_TRUE(os.IsOk());
    os.WriteRef(&a);
    os.WriteRef(&c);  // written before: only its identity
    os.WriteRef(nullptr);
    EXPECT_TRUE(os.IsOk());
    EXPECT_EQ(os.Close(), 1);
  }
  ASSERT_NE(CFileManager::GetFileTime("Saves\\Graph.sav"), 0u);
  // Opened with other letter case than it was written with; the lookup must still find the file.
  CObjectStream os(new CFileStream("saves\\graph.sav", STREAM_READ | STREAM_COMPRESSED, 16384));
  ASSERT_TRUE(os.IsOk());
  EXPECT_EQ(os.GetFileValue(), 0x07025653u);
  // This one read brings in all three nodes: a loads 1 and asks for b, b loads 2, finds a by
  // identity and creates c. The identity of a must be known before its Load ends, otherwise b's
  // link back would start a again without end.
  TestNode* ra = os.ReadRefAs<TestNode>();
  // c was already made while b was loading, so this returns that same object and creates nothing.
  TestNode* rc = os.ReadRefAs<TestNode>();
  EXPECT_EQ(os.ReadRef(), nullptr);
  EXPECT_TRUE(os.IsOk());
  ASSERT_TRUE(ra && rc);
  TestNode* rb = ra->next;
  ASSERT_TRUE(rb);
  EXPECT_EQ(ra->value, 1);
  EXPECT_EQ(rb->value, 2);
  EXPECT_EQ(rc->value, 3);
  EXPECT_EQ(rb->next, ra);
  EXPECT_EQ(ra->other, ra);
  EXPECT_EQ(rb->other, rc);
  EXPECT_EQ(rc->other, rc);
  EXPECT_EQ(os.Close(), 1);
  // The reader owns what it read. The nodes own no neighbours, so each is deleted once, and only
  // after the last look through its links.
  delete ra;
  delete rb;
  delete rc;

  // The same bytes through a plain file stream of the same mode.
  CFileStream plain("Saves\\Graph.sav", STREAM_READ, 512);
  // A new object's record starts with its identity and class id, followed by what its Save wrote.
  // Finding them at the very start shows that no header bytes precede the body for this reader.
  uint32_t identity = 0, classId = 0;
  plain.ReadU32(&identity);
  plain.ReadU32(&classId);
  EXPECT_NE(identity, 0u);
  EXPECT_EQ(classId, kNodeClass);
}

TEST_F(ObjectStreamTest, HeaderWrittenWithoutRestartStaysAhead) {
  TestNode a;
  a.value = 42;
  // The same steps run with and without the 0x6000 bits, while the reader uses plain STREAM_READ
  // both times.
  for (uint32_t mode : {0x0002u, 0x6002u}) {
    CFileStream* file = new CFileStream("Saves\\Head.sav", mode, 512);
    // With false as last argument the header must survive the object stream placed on top of it;
    // its name is looked up again after the close.
    file->WriteFileHeader(nullptr, "head", 5, false);
    CObjectStream os(file);
    os.WriteRef(&a);
    EXPECT_EQ(os.Close(), 1) << mode;
    EXPECT_STREQ(CFileManager::GetFileHeaderName("Saves\\Head.sav"), "head") << mode;
    CObjectStream in(new CFileStream("Saves\\Head.sav", STREAM_READ, 512));
    TestNode* r = in.ReadRefAs<TestNode>();
    ASSERT_TRUE(r) << mode;
    EXPECT_EQ(r->value, 42) << mode;
    delete r;
  }
}

TEST_F(ObjectStreamTest, UnknownClassesAndUnusableStreams) {
  {
    CObjectStream os(new CFileStream("Saves\\Stray.sav", STREAM_WRITE, 512));
    StrayNode stray;
    os.WriteRef(&stray);  // its class is not registered
    EXPECT_EQ(os.m_State, 2u);
    os.Close();
  }
  EXPECT_EQ(CFileManager::GetFileTime("Saves\\Stray.sav"), 0u);  // the failed file is gone

  // Each row is a raw file body. A node takes identity, class id, value, next and other, so {7,
  // kNodeClass, 5} ends before next. In the last row next is 7, the node itself, and other starts
  // node 9, whose value is missing; both nodes must then be destroyed although one points to
  // itself.
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
  } cases[] = {
      {"unregistered class id", {7, kStrayClass}},
      {"identity without class id", {7}},
      {"node cut short", {7, kNodeClass, 5}},
      {"node whose next node is cut short", {7, kNodeClass, 5, 8, kNodeClass, 6}},
      {"node whose second reference is cut short", {7, kNodeClass, 5, 7, 9, kNodeClass}},
  };
  for (const Case& c : cases) {
    {
      CFileStream w("Saves\\Bad.sav", STREAM_WRITE, 512);
      for (uint32_t word : c.words) w.WriteU32(word);
    }
    CObjectStream os(new CFileStream("Saves\\Bad.sav", STREAM_READ, 512));
    // Opening succeeds because nothing of the body has been judged yet; the damage shows only when
    // the object is read.
    ASSERT_TRUE(os.IsOk()) << c.name;
    CSerializable* object = os.ReadRef();
    EXPECT_FALSE(os.IsOk()) << c.name;
    EXPECT_EQ(object, nullptr) << c.name;
    // The failure is lasting: a further read gives null too.
    EXPECT_EQ(os.ReadRef(), nullptr) << c.name;
    os.Close();
    EXPECT_EQ(TestNode::s_Alive, 0) << c.name;  // what a failed read created is gone
  }

  // A file that cannot be opened still yields a usable wrapper object: it reports not ok and reads
  // null.
  CObjectStream closed(new CFileStream("Saves\\Missing.sav", STREAM_READ, 512));
  EXPECT_FALSE(closed.IsOk());
  EXPECT_EQ(closed.ReadRef(), nullptr);
}

// An object of the wrong type for a typed read is refused and freed exactly
// once: by the stream when that read made it, else by whoever holds it.
TEST_F(ObjectStreamTest, ObjectsRefusedByATypedReadAreFreedOnce) {
  // In the fourth row object 8 is refused as a TestNode. It holds child 9, which has the reader's
  // reference and the parent's, so freeing 8 alone would leave 9 alive. In the last row node 7 is
  // complete with two null links, and the trailing 7 names it again.
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    bool typedTop;  // else the top object is read untyped, then its identity again as a PlainOther
  } cases[] = {
      {"plain object made for a node's field", {7, kNodeClass, 5, 8, kPlainClass, 0}, true},
      {"counted object made for a node's field", {7, kNodeClass, 5, 8, kCountedClass, 1, 0, 0}, true},
      {"node made for a counted child", {7, kCountedClass, 1, 8, kNodeClass, 5, 0, 0}, false},
      {"counted child inside a refused counted child", {7, kNodeClass, 5, 8, kCountedClass, 1, 9, kCountedClass, 1, 0, 0}, true},
      {"known node read again as another type", {7, kNodeClass, 5, 0, 0, 7}, false},
  };
  for (const Case& c : cases) {
    {
      CFileStream w("Saves\\Typed.sav", STREAM_WRITE, 512);
      for (uint32_t word : c.words) w.WriteU32(word);
    }
    // Declared outside the stream's scope, since the counts are checked only after the stream has
    // been destroyed and has dropped what it still held.
    CSerializable* top = nullptr;
    {
      CObjectStream os(new CFileStream("Saves\\Typed.sav", STREAM_READ, 512));
      ASSERT_TRUE(os.IsOk()) << c.name;
      if (c.typedTop) {
        top = os.ReadRefAs<TestNode>();
      } else {
        top = os.ReadRef();
        // The third row already fails inside the first read, at its child. Only the last row gets
        // here in good state: the node was handed out, so the refused second read must not free
        // it.
        if (os.IsOk()) {
          EXPECT_EQ(os.ReadRefAs<PlainOther>(), nullptr) << c.name;
        }
      }
      EXPECT_FALSE(os.IsOk()) << c.name;
    }
    // A counted object must go through Release, because others may still hold it. For a null top
    // the cast gives null and the delete does nothing.
    if (auto* counted = dynamic_cast<CRefObject*>(top))
      counted->Release();  // the reader's own reference
    else
      delete top;
    EXPECT_EQ(TestNode::s_Alive, 0) << c.name;
    EXPECT_EQ(PlainOther::s_Alive, 0) << c.name;
    EXPECT_EQ(CountedNode::s_Alive, 0) << c.name;
  }
}

// An uncounted object kept for a later owner: freed at close unless claimed,
// and only by a reader that expects claims.
TEST_F(ObjectStreamTest, ObjectsKeptForAnOwnerAreFreedUnlessClaimed) {
  // With neither claim nor refusal, the close frees the object only if claims were expected. A
  // second free in the last row would bring the count to -1 instead of 0.
  struct Case {
    const char* name;
    bool expect, claim, refuse;
    int aliveAfterClose;
  } cases[] = {
      {"never claimed", true, false, false, 0},
      {"claimed by its owner", true, true, false, 1},
      {"a reader that keeps what it reads", false, false, false, 1},
      {"kept, then refused: freed once", true, false, true, 0},
  };
  {
    CFileStream w("Saves\\Kept.sav", STREAM_WRITE, 512);
    // Identity and class id are the whole record, as PlainOther has no Load of its own.
    w.WriteU32(7);
    w.WriteU32(kPlainClass);
  }
  for (const Case& c : cases) {
    CSerializable* object = nullptr;
    {
      CObjectStream os(new CFileStream("Saves\\Kept.sav", STREAM_READ, 512));
      // Must come before HoldUntilClaimed: without it the hold records nothing, and the object
      // stays with the reader.
      if (c.expect) ExpectClaims(&os);
      object = os.ReadRef();
      ASSERT_NE(object, nullptr) << c.name;
      HoldUntilClaimed(&os, object);
      EXPECT_EQ(HasUnclaimedObjects(&os), c.expect) << c.name;
      if (c.refuse) os.RefuseRead(object);
      if (c.claim) ClaimObject(&os, object);
    }
    EXPECT_EQ(PlainOther::s_Alive, c.aliveAfterClose) << c.name;
    // Once the count is 0 the pointer is stale, so the count decides whether it may be deleted.
    // Deleting the survivor also lets the next row start from 0.
    if (PlainOther::s_Alive) delete object;
  }
}

// Works on disk streams directly, without the index fixture, and so registers the class itself.
TEST(ObjectStreamNoIndex, InnerStreamThatDetectedAHeaderIsReadFromItsBody) {
  RegisterObjectClass(kNodeClass, CreateTestNode);
  TestNode a;
  a.value = 7;
  a.other = &a;
  for (uint32_t mode : {0u, 0x6000u}) {
    {
      CDiskStream* file = new CDiskStream("graph.bin", STREAM_WRITE | mode, 0, -1, 512);
      file->WriteFileHeader(nullptr, "graph", 0x07025653, true);
      CObjectStream os(file);
      os.WriteRef(&a);
      ASSERT_EQ(os.Close(), 1);
    }
    CDiskStream* file = new CDiskStream("graph.bin", STREAM_READ | mode, 0, -1, 512);
    ASSERT_EQ(file->GetFileValue(), 0x07025653u) << mode;  // the header was detected and consumed
    // Wrapping must go on from the body. Starting over at the first byte would take header bytes
    // for an identity.
    CObjectStream os(file);
    TestNode* r = os.ReadRefAs<TestNode>();
    ASSERT_TRUE(r) << mode;
    EXPECT_EQ(r->value, 7) << mode;
    EXPECT_EQ(r->other, r) << mode;
    // The stored 0x07025653 is above 0x07020000, so the header's value serves as the version.
    EXPECT_TRUE(os.IsVersionAtLeast(0x07020000)) << mode;
    delete r;
  }
  UnregisterObjectClass(kNodeClass);
}

TEST(ObjectStreamNoIndex, CloseReportsAFailedWrite) {
  // The inner block cannot grow: the write fails at the final write-out, or
  // before it when more than a buffer is written.
  for (uint32_t words : {1u, 1000u}) {
    uint8_t* block = static_cast<uint8_t*>(MemAlloc(4));
    uint32_t size = 4;
    CObjectStream os(new CMemoryStream(&block, &size, STREAM_WRITE, -1, 0));
    ASSERT_TRUE(os.IsOk());
    for (uint32_t i = 0; i < words; ++i) os.WriteU32(i);
    EXPECT_EQ(os.Close(), 0) << words;
    EXPECT_NE(os.m_State, 0u) << words;  // the error stays
    // Closing again must not turn the earlier failure into a success.
    EXPECT_EQ(os.Close(), 0) << words;
    // The block stays the caller's, also after the stream has failed.
    MemFree(block);
  }
  // A good write still closes with 1, and the stream can be used again.
  uint8_t* block = nullptr;
  uint32_t size = 0;
  CObjectStream os(new CMemoryStream(&block, &size, STREAM_WRITE, 0, 0));
  os.Close();
  // After a close, Attach puts a new inner stream under the same object.
  ASSERT_EQ(os.Attach(new CMemoryStream(&block, &size, STREAM_WRITE, 0, 64)), 1);
  os.WriteU32(5);
  EXPECT_EQ(os.Close(), 1);
  EXPECT_EQ(size, 4u);
  MemFree(block);
}
