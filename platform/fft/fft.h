// Square inverse 2-D FFT of double complex values, transformed in place
// (unnormalised backward transform, row-major).
#pragma once

#include <cstdint>

struct FftComplex {
  double re, im;
};

class c_FFT2D {
 public:
  // A plan for rows x columns values; Valid() is false when it could not be made.
  c_FFT2D(int32_t rows, int32_t columns);
  ~c_FFT2D();
  c_FFT2D(const c_FFT2D&) = delete;
  c_FFT2D& operator=(const c_FFT2D&) = delete;

  bool Valid() const { return m_plan != nullptr; }
  // Backward transform of rows x columns values in place; nothing without a plan.
  void Backward(FftComplex* data) const;

 private:
  void* m_plan = nullptr;
};
