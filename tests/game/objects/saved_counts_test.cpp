// Reference counts of objects read through an object stream: each counted
// holder that reads a reference adds one; the stored count is not taken, so
// damaged counts and cycles release nothing twice.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "engine/Misc/object_stream.h"
#include "game/objects/object_factory.h"
#include "tests/game/objects/objects_test_util.h"

namespace saved_counts_test {

constexpr uint32_t kNodeClass = 0x7A5C0DE1;

// A counted object with one counted reference.
struct Node : CRefObject {
  static int& Alive() {
    static int n = 0;
    return n;
  }
  Node() { ++Alive(); }
  ~Node() override {
    --Alive();
    CRefObject::Release(&next);
  }
  uint32_t GetClassID() const override { return kNodeClass; }
  void Save(CStream* s) override {
    CRefObject::Save(s);
    WriteObjectReference(s, next);
  }
  void Load(CStream* s) override {
    CRefObject::Load(s);
    ReadObjectReference(s, &next);
  }
  void Link(Node* to) {
    if (to) to->AddRef();
    CRefObject::Release(&next);
    next = to;
  }
  Node* next = nullptr;
};

class SavedCounts : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterObjectClass(kNodeClass, [] { return static_cast<CSerializable*>(new Node); });
    Node::Alive() = 0;
  }
  void TearDown() override {
    UnregisterObjectClass(kNodeClass);
    EXPECT_EQ(Node::Alive(), 0);
  }
  static void Save(objtest::Block& block, std::initializer_list<Node*> tops) {
    auto out = objtest::Writer(block);
    for (Node* n : tops) WriteObjectReference(out.get(), n);
    EXPECT_TRUE(out->IsOk());
  }
  // Overwrites every stored count (the word after each object's class ID).
  static void SetStoredCounts(objtest::Block& block, int32_t count) {
    for (uint32_t i = 0; i + 8 <= block.size; i += 4) {
      uint32_t word;
      std::memcpy(&word, block.data + i, 4);
      if (word == kNodeClass) std::memcpy(block.data + i + 4, &count, 4);
    }
  }
  // Reads the top-level references, holding each as the caller would.
  static std::vector<Node*> Load(objtest::Block& block, size_t count) {
    std::vector<Node*> tops;
    auto in = objtest::Reader(block);
    for (size_t i = 0; i < count; ++i) {
      Node* n = dynamic_cast<Node*>(ReadObjectReference(in.get()));
      if (n) n->AddRef();
      tops.push_back(n);
    }
    EXPECT_TRUE(in->IsOk());
    return tops;
  }
};

TEST_F(SavedCounts, RoundTripKeepsCounts) {
  // a -> b <- c: b has two holders.
  Node *a = new Node, *b = new Node, *c = new Node;
  a->Link(b);
  c->Link(b);
  b->Release();
  objtest::Block block;
  Save(block, {a, c});
  const int32_t counts[] = {a->GetRefCount(), b->GetRefCount(), c->GetRefCount()};
  EXPECT_EQ(counts[1], 2);
  a->Release();
  c->Release();
  ASSERT_EQ(Node::Alive(), 0);

  std::vector<Node*> back = Load(block, 2);
  ASSERT_TRUE(back[0] && back[1]);
  EXPECT_EQ(back[0]->next, back[1]->next);
  EXPECT_EQ(back[0]->GetRefCount(), counts[0]);
  EXPECT_EQ(back[0]->next->GetRefCount(), counts[1]);
  EXPECT_EQ(back[1]->GetRefCount(), counts[2]);
  back[0]->Release();
  back[1]->Release();
}

TEST_F(SavedCounts, DamagedStoredCountsReleaseNothingTwice) {
  for (bool cycle : {false, true}) {
    for (int32_t stored : {0, 1, -1, 1000, INT_MIN}) {
      // a -> b -> c, or a -> b -> a.
      Node *a = new Node, *b = new Node, *c = new Node;
      a->Link(b);
      b->Link(cycle ? a : c);
      objtest::Block block;
      Save(block, {a});
      a->Link(nullptr);
      b->Link(nullptr);
      for (Node* n : {a, b, c}) n->Release();
      ASSERT_EQ(Node::Alive(), 0);

      SetStoredCounts(block, stored);
      Node* top = Load(block, 1)[0];
      ASSERT_NE(top, nullptr) << stored;
      Node* second = top->next;
      ASSERT_NE(second, nullptr);
      // Only the holders count: the caller (and in a cycle the last node).
      EXPECT_EQ(top->GetRefCount(), cycle ? 2 : 1) << stored;
      EXPECT_EQ(second->GetRefCount(), 1) << stored;
      if (cycle) second->Link(nullptr);  // break the cycle as the world does
      top->Release();
      EXPECT_EQ(Node::Alive(), 0) << stored << (cycle ? " cycle" : "");
    }
  }
}

}  // namespace saved_counts_test
