// The program-wide allocator. Every block it hands out is zero-filled, and the
// global allocation operators forward to it, so fresh objects and container
// storage read as zero.
#pragma once

#include <cstddef>
#include <cstdint>

// Zero-filled block from the C heap. Never returns null: an exhausted heap
// ends the program.
void* MemAlloc(size_t size);
// Releases a block from MemAlloc; null does nothing.
void MemFree(void* block);
// Blocks MemAlloc and the aligned operators handed out since the start (a
// process figure: tests measure allocations with it).
uint64_t MemAllocationCount();

// C-style helper for large buffers: size + 1 zeroed bytes (a spare terminator
// behind the requested size), or null when size < 1 or the heap has no room
// (reported through the current error handler). The caller's line and file
// are not used.
void* AllocZeroed(int size, int line, const char* file);
// Frees a block when the pointer is not null.
void SafeFree(void* block);
