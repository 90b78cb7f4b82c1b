// Gradient noise with fractal sums, the wave spectrum the water waves draw
// their heights from, and block copies that stream into write-combined
// memory (locked surfaces and buffers) around the cache.
#pragma once

#include <cstddef>
#include <cstdint>

// Noise tables: built once, on first use, from their own generator state
// (x = x * 214013 + 2531011, seed 4660); never the C library's generator.
struct NoiseTables {
  int32_t permutation[514];
  float gradients[514][3];
  int32_t initialised;  // 1 until the tables are built
};
const NoiseTables& GetNoiseTables();

float Noise3(float x, float y, float z);
// Sum over five octaves of Noise3(p * 2^i) / 1.7^i.
float NoiseFractal(float x, float y, float z);
// Octaves of noise; after each one the divisor is multiplied by the amplitude
// factor and the point by the frequency factor. 0 octaves or fewer give 0.
float NoiseFractalN(int32_t octaves, float x, float y, float z, float amplitudeFactor, float frequencyFactor);

float WaveSpectrum(float amplitude, float kx, float ky, float windSpeed, float windX, float windY, float blend);

void StreamCopy(void* destination, const void* source, size_t bytes);
void StreamCopyRect(void* destination, const void* source, int32_t rows, int32_t sourcePitch,
                    int32_t destinationPitch, int32_t rowBytes);

// How the last StreamCopy split its work (for tests): bytes copied one by one
// before the blocks, 32-byte blocks, bytes copied one by one after them.
struct StreamCopySplit {
  size_t head, blocks, tail;
};
StreamCopySplit LastStreamCopySplit();
