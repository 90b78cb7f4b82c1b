// Reference-counted bases: counts, destruction at 0 and the slot helpers.
#include <gtest/gtest.h>

#include "engine/Misc/refobject.h"

#include <cstdlib>

#include "engine/Misc/stream.h"

namespace {

// Shared by all destructors below. A test that checks it sets it to 0 first, as other tests
// destroy objects too.
int g_destroyed = 0;

struct Saved : CRefObject {
  ~Saved() override { ++g_destroyed; }
};
struct Unsaved : CRefObjectUnsaved {
  ~Unsaved() override { ++g_destroyed; }
};
struct PlainCounted : CRefCounted {
  ~PlainCounted() override { ++g_destroyed; }
};

// Walks the count from 1 up to 3 and down to 0. Release returns the count that remains, so the
// object is gone once it gives 0 and must not be touched again.
template <class T>
void CheckCountedLifetime() {
  g_destroyed = 0;
  T* object = new T;
  EXPECT_EQ(object->GetRefCount(), 1);
  object->AddRef();
  object->AddRef();
  EXPECT_EQ(object->Release(), 2);
  EXPECT_EQ(object->Release(), 1);
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(object->Release(), 0);
  EXPECT_EQ(g_destroyed, 1);
}

TEST(RefObject, CountStartsAtOneAndLastReleaseDestroys) {
  CheckCountedLifetime<Saved>();
  CheckCountedLifetime<Unsaved>();
  CheckCountedLifetime<PlainCounted>();
}

TEST(RefObject, SlotHelpersReleaseButKeepTheSlot) {
  g_destroyed = 0;
  Saved* saved = new Saved;
  saved->AddRef();
  // The static form takes the address of the pointer. Here the count falls from 2 to 1, so the
  // object may still be asked.
  CRefObject::Release(&saved);
  EXPECT_EQ(saved->GetRefCount(), 1);
  CRefObject::Release(&saved);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_NE(saved, nullptr);  // the slot is not cleared

  PlainCounted* plain = new PlainCounted;
  CRefCounted::Release(&plain);
  EXPECT_EQ(g_destroyed, 2);
  EXPECT_NE(plain, nullptr);

  PlainCounted* none = nullptr;
  // An empty slot is accepted and changes nothing.
  CRefCounted::Release(&none);
  EXPECT_EQ(g_destroyed, 2);
}

TEST(RefObject, ReleaseRefAndHolder) {
  g_destroyed = 0;
  PlainCounted* plain = new PlainCounted;
  plain->AddRef();
  EXPECT_EQ(ReleaseRef(plain), 1);
  EXPECT_EQ(ReleaseRef(plain), 0);
  EXPECT_EQ(g_destroyed, 1);

  CRefHolder holder;
  holder.Release();  // empty holder: nothing
  // Stored without AddRef: the holder takes over the initial count of 1, so its Release destroys
  // the object.
  holder.m_pObject = new Saved;
  holder.Release();
  EXPECT_EQ(g_destroyed, 2);
}

TEST(RefObject, SavedFormBeginsWithTheCount) {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    // A local object, destroyed at the end of the scope whatever its count says; it must never be
    // released down to 0.
    Saved saved;
    saved.AddRef();
    saved.AddRef();
    CMemoryStream w(&block, &size, STREAM_WRITE, 0, 0);
    saved.Save(&w);
    EXPECT_EQ(w.Close(), 1);
  }
  ASSERT_EQ(size, 4u);
  // The count is 1 + 2 = 3, stored low byte first as 03 00 00 00.
  EXPECT_EQ(block[0], 3);
  EXPECT_EQ(block[3], 0);

  Saved loaded;
  CMemoryStream r(&block, &size, STREAM_READ, -1, 0);
  loaded.Load(&r);
  EXPECT_TRUE(r.IsOk());
  // The stored count is read past, not taken: holders count themselves.
  EXPECT_EQ(loaded.GetRefCount(), 1);
  EXPECT_EQ(r.TellRead(), 4);

  // Truncated: the count stays and the stream reports the failure.
  uint32_t shortSize = 2;
  // Only two of the four count bytes are readable.
  Saved damaged;
  CMemoryStream t(&block, &shortSize, STREAM_READ, -1, 0);
  damaged.Load(&t);
  EXPECT_FALSE(t.IsOk());
  EXPECT_EQ(damaged.GetRefCount(), 1);
  std::free(block);
}

TEST(RefObject, RootOperationsDoNothing) {
  CSerializable root;
  // A null stream works because these operations never use it.
  root.Load(nullptr);
  root.Save(nullptr);
  EXPECT_EQ(root.GetClassID(), 0u);
  Unsaved unsaved;
  unsaved.Load(nullptr);
  unsaved.Save(nullptr);
  EXPECT_EQ(unsaved.GetRefCount(), 1);
  EXPECT_EQ(unsaved.GetClassID(), 0u);
}

}  // namespace
