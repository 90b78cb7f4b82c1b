// Small facts about the machine and the process: computer name, debugger
// output, processor binding, yielding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Longest computer name the system hands out (the host name up to its first
// dot, cut to this many characters).
constexpr uint32_t SYS_MAX_COMPUTER_NAME = 15;

// Copies the computer name into buffer. *size holds the buffer's size in
// characters, terminator included. On success *size becomes the name's length
// and the result is true; when the name and its terminator do not fit, *size
// becomes the size needed and the result is false.
bool SysGetComputerName(char* buffer, uint32_t* size);

// Sends a text to the debugger output (standard error).
void SysDebugOutput(const char* text);

// Processors the process may run on (bit n = processor n, first 64); false
// when unknown.
bool SysGetProcessAffinityMask(uint64_t* mask);
// Binds the calling thread to the processors of the mask.
bool SysSetThreadAffinityMask(uint64_t mask);

// Gives up the rest of the time slice.
void SysYield();
void SysSleepMs(uint32_t milliseconds);

// Offset of local time from UTC, in seconds, at the given UTC time (seconds
// since 1970); false when the system cannot tell.
bool SysLocalTimeOffset(int64_t utcSeconds, int32_t* offsetSeconds);

// Keeps the machine and the display from sleeping while the program runs.
void SysKeepAwake();

// Has the C library keep freed memory for reuse (fixed thresholds: blocks
// below 1 MiB come from the heap, up to 32 MiB free at its top is kept)
// instead of handing it back to the system and faulting it in again when a
// frame frees and regrows the same blocks. Call once at start-up.
void SysKeepFreedMemory();

// Hands the heap's free pages back to the system, the kept top and the free
// blocks between live ones alike. For the end of a large turnover (a level
// replaced by another), not for every frame.
void SysReleaseFreedMemory();

// Gives the whole pages inside [start, start + bytes) of a block the caller
// owns back to the system; they read as zeros afterwards. For data read once
// that will not be read again.
void SysReleasePages(void* start, size_t bytes);

// Makes the whole pages inside [start, start + bytes) resident and writable
// in one call, for a block about to be written whole (the destination of a
// large read): the same memory its writes would take, without a page fault
// for each page. Does nothing where the system cannot.
void SysPrefaultPages(void* start, size_t bytes);

// True for a text the program may hand to the desktop's opener: an http:// or
// https:// address (scheme in any case) of printable characters without
// spaces. Anything else (files, other schemes, option-like texts) is refused.
bool SysIsOpenableUrl(const char* url);
// Opens such an address with the desktop's opener (xdg-open, started directly
// without a shell and not waited for); false when refused or not started.
bool SysOpenUrl(const char* url);

// The process's command-line arguments after the program name, readable
// before main (for the start-up objects); empty when the system cannot tell.
std::vector<std::string> SysProgramArguments();
