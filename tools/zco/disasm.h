// Disassembly of one instruction for module dumps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Intel-syntax text of the instruction at code; *length its size in bytes
// (1 for a byte it does not know, printed as "db").
std::string DisassembleOne(const uint8_t* code, size_t size, uint32_t address, size_t* length);
