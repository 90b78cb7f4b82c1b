/*
 * Turns a fatal signal into one call of the installed report function and then lets the process
 * die from that same signal. SysInstallCrashHandler stores the function and sets the signal
 * actions; CrashSignalHandler builds a SysCrashInfo from the signal and the saved processor
 * context, calls the function and raises the signal again under its default action. The remaining
 * functions are services a report can call while it runs: writing through a raw descriptor,
 * probing memory, naming the module of an address and formatting times.
 */
#include "platform/system/crash_signals.h"

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/system/file_system.h"

namespace {

SysCrashHandler g_crashHandler = nullptr;
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Static, so that no allocation is needed and the memory stays valid for as long as the handlers
// are installed.
alignas(16) char g_crashStack[64 * 1024];

void FillRegisters(const ucontext_t* uc, SysCrashInfo* info) {
#if defined(__x86_64__)
  const greg_t* g = uc->uc_mcontext.gregs;
  info->rax = uint64_t(g[REG_RAX]);
  info->rbx = uint64_t(g[REG_RBX]);
  info->rcx = uint64_t(g[REG_RCX]);
  info->rdx = uint64_t(g[REG_RDX]);
  info->rsi = uint64_t(g[REG_RSI]);
  info->rdi = uint64_t(g[REG_RDI]);
  info->rbp = uint64_t(g[REG_RBP]);
  info->rsp = uint64_t(g[REG_RSP]);
  info->rip = uint64_t(g[REG_RIP]);
  info->flags = uint64_t(g[REG_EFL]);
  info->r8 = uint64_t(g[REG_R8]);
  info->r9 = uint64_t(g[REG_R9]);
  info->r10 = uint64_t(g[REG_R10]);
  info->r11 = uint64_t(g[REG_R11]);
  info->r12 = uint64_t(g[REG_R12]);
  info->r13 = uint64_t(g[REG_R13]);
  info->r14 = uint64_t(g[REG_R14]);
  info->r15 = uint64_t(g[REG_R15]);
  // For example 0x002B000000000033 gives cs 0x33, gs 0, fs 0 and ss 0x2B. ds and es are not in the
  // context and keep the zeros the caller put there.
  uint64_t segments = uint64_t(g[REG_CSGSFS]);  // cs, gs, fs, ss in 16-bit fields
  info->cs = uint32_t(segments & 0xFFFF);
  info->gs = uint32_t((segments >> 16) & 0xFFFF);
  info->fs = uint32_t((segments >> 32) & 0xFFFF);
  info->ss = uint32_t((segments >> 48) & 0xFFFF);
  info->address = info->rip;
#else
  (void)uc;
  (void)info;
#endif
}

void CrashSignalHandler(int signal, siginfo_t* si, void* context) {
  // A report that blocks (a fault inside the allocator holding its lock)
  // must not keep the process alive: the alarm's default action ends it.
  struct sigaction alarmDefault = {};
  alarmDefault.sa_handler = SIG_DFL;
  sigemptyset(&alarmDefault.sa_mask);
  sigaction(SIGALRM, &alarmDefault, nullptr);
  sigset_t alarmSet;
  sigemptyset(&alarmSet);
  sigaddset(&alarmSet, SIGALRM);
  // The crashing thread may have SIGALRM blocked, which would hold the alarm back for good.
  pthread_sigmask(SIG_UNBLOCK, &alarmSet, nullptr);
  alarm(10);
  SysCrashInfo info = {};
  info.signal = signal;
  info.code = SysCrashCodeOf(signal, si ? si->si_code : 0);
  if (context) FillRegisters(static_cast<const ucontext_t*>(context), &info);
  if (g_crashHandler) g_crashHandler(&info);
  // The default action ends the process.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal, &dfl, nullptr);
  // The signal is still blocked while its own handler runs, so this one stays pending and ends the
  // process when the handler returns.
  raise(signal);
}

struct ModuleSearch {
  uint64_t address;
  bool found;
  uint64_t base;
  const char* name;
};

// Called by dl_iterate_phdr for each loaded module; a non-zero return stops the walk. With a load
// base of 0x7000, a segment at 0x1000 of size 0x500 covers 0x8000 to 0x84FF, and the base reported
// is 0x7000, not the segment's start.
int FindModuleCallback(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<ModuleSearch*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uint64_t start = info->dlpi_addr + ph.p_vaddr;
    if (search->address >= start && search->address < start + ph.p_memsz) {
      search->found = true;
      search->base = info->dlpi_addr;
      search->name = info->dlpi_name;
      return 1;
    }
  }
  return 0;
}

}  // namespace

void SysInstallCrashHandler(SysCrashHandler handler) {
  // Stored before the signal actions are set, so a signal that arrives right after finds the
  // function in place.
  g_crashHandler = handler;
  stack_t stack = {};
  stack.ss_sp = g_crashStack;
  stack.ss_size = sizeof g_crashStack;
  // A SIGSEGV from an exhausted stack cannot run its handler on that stack. The setting holds for
  // the calling thread.
  sigaltstack(&stack, nullptr);
  struct sigaction action = {};
  action.sa_sigaction = CrashSignalHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int s : kCrashSignals) sigaction(s, &action, nullptr);
}

// The cause matters only for SIGBUS, SIGILL and SIGFPE: SIGFPE with FPE_INTDIV gives 0xC0000094,
// with an unlisted cause 0xC0000090.
uint32_t SysCrashCodeOf(int signal, int cause) {
  switch (signal) {
    case SIGSEGV: return 0xC0000005;
    case SIGBUS: return cause == BUS_ADRALN ? 0x80000002 : 0xC0000006;
    case SIGILL: return cause == ILL_PRVOPC || cause == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
    case SIGFPE:
      switch (cause) {
        case FPE_INTDIV: return 0xC0000094;
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        default: return 0xC0000090;
      }
    default: return 0x40000015;  // the program ended itself (abort)
  }
}

int SysCrashFileOpen(const char* path) { return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644); }

void SysCrashFileWrite(int file, const char* data, size_t size) {
  // The -1 of a failed open can be passed straight in and is ignored.
  if (file < 0) return;
  while (size > 0) {
    ssize_t n = write(file, data, size);
    if (n <= 0) return;
    data += n;
    size -= size_t(n);
  }
  // Waits until the data has reached the disk, so each finished call is kept even if a later step
  // of the report hangs or faults.
  fdatasync(file);
}

void SysCrashFileClose(int file) {
  if (file >= 0) close(file);
}

bool SysCrashCanRead(uint64_t address, size_t size) {
  char buffer[64];
  if (size > sizeof buffer) return false;
  iovec local = {buffer, size};
  iovec remote = {reinterpret_cast<void*>(address), size};
  // The kernel does the copy, so an unmapped address gives an error or a short count here instead
  // of a second fault. Sizes above the 64-byte buffer are refused.
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == ssize_t(size);
}

bool SysCrashModuleOf(uint64_t address, char* name, size_t nameSize, uint64_t* base) {
  ModuleSearch search = {address, false, 0, nullptr};
  dl_iterate_phdr(FindModuleCallback, &search);
  if (!search.found) return false;
  // The program itself has an empty name.
  std::string path = search.name && *search.name ? std::string(search.name) : sys::ProgramPath();
  snprintf(name, nameSize, "%s", path.c_str());
  *base = search.base;
  return true;
}

bool SysCrashProgramTimeText(char* text, size_t size) {
  struct stat st;
  if (stat(sys::ProgramPath().c_str(), &st) != 0) return false;
  struct tm local;
  char buffer[32];
  if (!localtime_r(&st.st_mtime, &local) || !asctime_r(&local, buffer)) return false;
  // asctime_r ends its text with a newline; without one, strcspn gives the length and the write
  // just repeats the terminator.
  buffer[strcspn(buffer, "\n")] = 0;
  snprintf(text, size, "%s", buffer);
  return true;
}

void SysCrashNowText(char* text, size_t size) {
  time_t now = time(nullptr);
  struct tm local;
  // Starts empty so that a failed conversion yields an empty text.
  char buffer[32] = "";
  if (localtime_r(&now, &local)) asctime_r(&local, buffer);
  buffer[strcspn(buffer, "\n")] = 0;
  snprintf(text, size, "%s", buffer);
}
