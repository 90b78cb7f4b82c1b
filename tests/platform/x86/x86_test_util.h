// Small helpers for the script CPU tests: code placed in guest pages.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/x86/x86_cpu.h"

namespace x86test {

struct Bytes {
  std::vector<uint8_t> b;
  Bytes& operator()(std::initializer_list<int> bytes) {
    for (int v : bytes) b.push_back(uint8_t(v));
    return *this;
  }
  Bytes& d32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  Bytes& d16(uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
    return *this;
  }
};

// Copies code into fresh guest pages; frees them at scope end.
class GuestCode {
 public:
  explicit GuestCode(const std::vector<uint8_t>& code, uint32_t extra = 0)
      : size_(uint32_t(code.size()) + extra) {
    auto& mem = x86::GuestMemory::Get();
    addr_ = mem.AllocPages(size_);
    mem.Write(addr_, code.data(), uint32_t(code.size()));
  }
  ~GuestCode() { x86::GuestMemory::Get().FreePages(addr_, size_); }
  uint32_t addr() const { return addr_; }

 private:
  uint32_t addr_ = 0;
  uint32_t size_ = 0;
};

}  // namespace x86test
