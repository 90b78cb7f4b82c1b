// Host answers the save layer needs: fresh identifiers and free disk space.
#pragma once

#include <cstdint>

namespace sys {

// Sixteen random bytes from the host's generator; false when it fails.
bool NewRandomId(uint8_t out[16]);
// Bytes free to the user on the drive holding an existing folder; false when
// the host cannot tell.
bool FreeBytesAt(const char* folder, uint64_t* bytes);

}  // namespace sys
