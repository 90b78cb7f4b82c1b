/*
 * Creates an in-place backward FFTW plan for each object and runs it on the caller's array;
 * without a plan the transform does nothing.
 */
#include "platform/fft/fft.h"

#include <fftw.h>

static_assert(sizeof(fftw_complex) == sizeof(FftComplex), "fftw_complex must be two doubles");

c_FFT2D::c_FFT2D(int32_t rows, int32_t columns) {
  if (rows < 1 || columns < 1) return;
  m_plan = fftw2d_create_plan(rows, columns, FFTW_BACKWARD, FFTW_ESTIMATE | FFTW_IN_PLACE);
}

c_FFT2D::~c_FFT2D() {
  if (m_plan) fftwnd_destroy_plan(static_cast<fftwnd_plan>(m_plan));
}

void c_FFT2D::Backward(FftComplex* data) const {
  if (!m_plan || !data) return;
  // The output is null because the plan works in place.
  fftwnd_one(static_cast<fftwnd_plan>(m_plan), reinterpret_cast<fftw_complex*>(data), nullptr);
}
