// The inverse of a matrix, kept while the same matrix is asked for again: the
// draws of a frame share the camera's matrices, so each is inverted once a
// frame rather than once a draw.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/Math/matrix.h"

class c_KEPT_INVERSE {
 public:
  // The matrix as c_MATRIX::Invert leaves it; *ok takes Invert's answer.
  const c_MATRIX& Of(const c_MATRIX& source, int* ok = nullptr) {
    if (!m_valid || std::memcmp(&source, &m_source, sizeof source) != 0) {
      m_source = source;
      m_inverse = source;
      m_ok = m_inverse.Invert();
      m_valid = true;
      ++m_inversions;
    }
    if (ok) *ok = m_ok;
    return m_inverse;
  }
  int32_t Inversions() const { return m_inversions; }

 private:
  c_MATRIX m_source{}, m_inverse{};
  int m_ok = 0;
  bool m_valid = false;
  int32_t m_inversions = 0;
};
