// Stored form of the nine resource amounts (three kinds by three shares).
#pragma once

#include <cstdint>

class CStream;

struct CResourceMatrix {
  int32_t m_nAmounts[3][3] = {};  // [kind][share]
};

// The nine amounts in row order, 4 bytes each, always as integers.
CStream* WriteResourceMatrix(CStream* stream, const CResourceMatrix& matrix);
// Data before format 2.3 holds floats, rounded half up from the fraction.
CStream* ReadResourceMatrix(CStream* stream, CResourceMatrix& matrix);

// The conversions of old saves: truncation toward zero plus 1 when the
// fraction left is above 0.5.
int32_t RoundOldAmount(float value);
// Reads a 32-bit value that is an integer from format 2.3 on and a float
// (converted with RoundOldAmount) before; false when the read failed.
bool ReadAmount(CStream* stream, int32_t* out);
