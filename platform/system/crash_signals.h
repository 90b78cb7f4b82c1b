// Fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) handed to one
// report function with the processor state, then the default action ends
// the process. Plus the few raw services a crash report needs: an appending
// file, readability of memory, the loaded module of an address, time texts.
#pragma once

#include <cstddef>
#include <cstdint>

// The exception codes the report names, by signal and cause.
struct SysCrashInfo {
  uint32_t code;
  int signal;
  uint64_t address;  // the faulting instruction
  // x86-64 registers, 0 where the host does not give them.
  uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp, rip, flags;
  uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  uint32_t cs, ss, ds, es, fs, gs;
};

typedef void (*SysCrashHandler)(const SysCrashInfo* info);
// Installs the handler for every fatal signal (on an alternate stack).
void SysInstallCrashHandler(SysCrashHandler handler);

// The code of a signal and its si_code cause.
uint32_t SysCrashCodeOf(int signal, int cause);

// Appending file: -1 when it cannot be opened.
int SysCrashFileOpen(const char* path);
void SysCrashFileWrite(int file, const char* data, size_t size);
void SysCrashFileClose(int file);

// True when size bytes at address can be read.
bool SysCrashCanRead(uint64_t address, size_t size);
// The loaded module holding the address: its path and load base; false when
// the address is in no module.
bool SysCrashModuleOf(uint64_t address, char* name, size_t nameSize, uint64_t* base);

// The C library's asctime text (without its newline) of the program file's
// last write, and of now, in local time; false when there is none.
bool SysCrashProgramTimeText(char* text, size_t size);
void SysCrashNowText(char* text, size_t size);
