// The allocator zero-fills every block, also for the global operators.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "engine/Misc/memory.h"
#include "engine/Misc/refobject.h"

namespace {

struct ZeroedRecord {
  int32_t a;
  double b;
  char text[40];
};

struct alignas(64) WideAligned {
  int32_t values[40];
};

template <class T>
bool AllZero(const T* p, size_t bytes = sizeof(T)) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  for (size_t i = 0; i < bytes; ++i) {
    if (b[i]) return false;
  }
  return true;
}

// The heap hands a freed block of the same size straight back, so dirtying
// and freeing one first shows whether the operator clears it.
template <class T>
void DirtyOneBlock() {
  void* p = ::operator new(sizeof(T));
  std::memset(p, 0xAB, sizeof(T));
  ::operator delete(p);
}

TEST(Memory, GlobalOperatorsZeroFill) {
  DirtyOneBlock<ZeroedRecord>();
  ZeroedRecord* one = new ZeroedRecord;
  EXPECT_TRUE(AllZero(one));
  delete one;

  DirtyOneBlock<ZeroedRecord[4]>();
  ZeroedRecord* many = new ZeroedRecord[4];
  EXPECT_TRUE(AllZero(many, sizeof(ZeroedRecord) * 4));
  delete[] many;

  WideAligned* aligned = new WideAligned;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
  EXPECT_TRUE(AllZero(aligned));
  delete aligned;

  ZeroedRecord* nothrowed = new (std::nothrow) ZeroedRecord;
  ASSERT_NE(nothrowed, nullptr);
  EXPECT_TRUE(AllZero(nothrowed));
  delete nothrowed;
}

TEST(Memory, MemAllocZeroFillsAndAcceptsZero) {
  auto* p = static_cast<unsigned char*>(MemAlloc(100));
  EXPECT_TRUE(AllZero(p, 100));
  MemFree(p);
  void* none = MemAlloc(0);
  EXPECT_NE(none, nullptr);
  MemFree(none);
  MemFree(nullptr);
}

TEST(Memory, AllocZeroedSizes) {
  struct Row {
    const char* name;
    int size;
    bool expectBlock;
  };
  const Row rows[] = {{"zero", 0, false}, {"negative", -5, false}, {"one", 1, true}, {"ten", 10, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* p = static_cast<unsigned char*>(AllocZeroed(row.size, __LINE__, __FILE__));
    EXPECT_EQ(p != nullptr, row.expectBlock);
    // size + 1 bytes: the spare byte behind the block is there and zero.
    if (p) {
      EXPECT_TRUE(AllZero(p, static_cast<size_t>(row.size) + 1));
    }
    SafeFree(p);
  }
  SafeFree(nullptr);
}

}  // namespace
