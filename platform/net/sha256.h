// SHA-256 and HMAC-SHA-256, for the session password's challenge and response.
#pragma once

#include <cstddef>
#include <cstdint>

namespace netsha {

void Sha256(const uint8_t* data, size_t size, uint8_t digest[32]);
void HmacSha256(const uint8_t* key, size_t keySize, const uint8_t* data, size_t size, uint8_t mac[32]);
// Compares without an early exit, so the time taken tells nothing of the bytes.
bool EqualConstantTime(const uint8_t* a, const uint8_t* b, size_t size);

}  // namespace netsha
