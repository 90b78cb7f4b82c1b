// OpenGL tests compare their frames with small kept PNG images.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/test_support.h"

namespace kept_image {

// Writes `frame` (width x height pixels, blue in the low byte) as the PNG
// `name` into the folder Z4410_RENDER_OUT names (the test's temp folder
// without it), so a changed picture can renew the kept image; then reads the
// kept image `keptPath` (below the source tree, the same size) into `kept`.
// `opaque` writes alpha 255.
inline void WriteAndReadKept(const std::vector<uint32_t>& frame, int width, int height, const std::string& name,
                             const std::string& keptPath, bool opaque, std::vector<uint32_t>* kept) {
  ASSERT_EQ(frame.size(), size_t(width) * size_t(height)) << name;
  std::vector<uint8_t> bgra(frame.size() * 4), png;
  for (size_t i = 0; i < frame.size(); ++i)
    for (int k = 0; k < 4; ++k) bgra[i * 4 + k] = k == 3 && opaque ? 0xFF : uint8_t(frame[i] >> (8 * k));
  ASSERT_TRUE(d3dximg::EncodePNG(bgra.data(), width, height, &png)) << name;
  const char* out = std::getenv("Z4410_RENDER_OUT");
  std::ofstream(std::string(out ? out : ztest::TempDir().c_str()) + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  std::ifstream in(std::string(Z_SOURCE_DIR) + "/" + keptPath, std::ios::binary);
  ASSERT_TRUE(in.good()) << "no kept image " << keptPath << "; this frame is in " << ztest::TempDir();
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  d3dximg::Image image;
  ASSERT_EQ(d3dximg::DecodePNG(bytes.data(), bytes.size(), &image), S_OK) << name;
  ASSERT_EQ(image.width, uint32_t(width)) << name;
  ASSERT_EQ(image.height, uint32_t(height)) << name;
  kept->resize(frame.size());
  std::memcpy(kept->data(), image.Level(0, 0).data(), kept->size() * 4);
}

// WriteAndReadKept for a width x height frame, then compares it with the
// kept image: the mean channel difference stays below `meanLimit` and fewer
// than width * height / `badDivisor` pixels differ by more than 48 in a
// channel.
inline void ExpectMatchesRect(const std::vector<uint32_t>& frame, int width, int height, const std::string& name,
                              const std::string& keptPath, double meanLimit = 2.0, int badDivisor = 100,
                              bool opaque = false) {
  std::vector<uint32_t> kept;
  WriteAndReadKept(frame, width, height, name, keptPath, opaque, &kept);
  if (::testing::Test::HasFatalFailure()) return;
  double sum = 0;
  int bad = 0;
  for (size_t i = 0; i < frame.size(); ++i) {
    int worst = 0;
    for (int k = 0; k < 3; ++k) {
      const int d = std::abs(int((frame[i] >> (8 * k)) & 0xFF) - int((kept[i] >> (8 * k)) & 0xFF));
      sum += d;
      worst = std::max(worst, d);
    }
    bad += worst > 48;
  }
  EXPECT_LT(sum / double(frame.size() * 3), meanLimit) << name;
  EXPECT_LT(bad, width * height / badDivisor) << name;
}

// ExpectMatchesRect for a square frame.
inline void ExpectMatches(const std::vector<uint32_t>& frame, int size, const std::string& name,
                          const std::string& keptPath, double meanLimit = 2.0, int badDivisor = 100,
                          bool opaque = false) {
  ExpectMatchesRect(frame, size, size, name, keptPath, meanLimit, badDivisor, opaque);
}

}  // namespace kept_image
