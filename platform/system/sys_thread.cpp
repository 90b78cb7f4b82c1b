/*
 * Runs a plain function on a pthread and gives the caller an opaque handle, which is a pthread_t
 * on the heap. A handle goes to either SysJoinThread or SysDetachThread, and only once, because
 * both delete it.
 */
#include "platform/system/sys_thread.h"

#include <pthread.h>

#include <atomic>
#include <new>

namespace {

struct SysThreadStart {
  uint32_t (*function)(void*);
  void* parameter;
};

std::atomic<uint32_t> g_nextThreadId{1};

void* SysThreadEntry(void* raw) {
  // The new thread owns the start block; copying and freeing it first means that it is not held
  // while the function runs.
  SysThreadStart start = *static_cast<SysThreadStart*>(raw);
  delete static_cast<SysThreadStart*>(raw);
  start.function(start.parameter);
  return nullptr;
}

}  // namespace

bool SysStartThread(uint32_t (*function)(void*), void* parameter, void** handle, uint32_t* threadId) {
  if (!function || !handle) return false;
  auto* start = new SysThreadStart{function, parameter};
  auto* thread = new pthread_t;
  if (pthread_create(thread, nullptr, SysThreadEntry, start) != 0) {
    // No thread took the start block over, so it is freed here.
    delete start;
    delete thread;
    *handle = nullptr;
    return false;
  }
  *handle = thread;
  if (threadId) *threadId = g_nextThreadId++;
  return true;
}

void SysJoinThread(void* handle) {
  if (!handle) return;
  auto* thread = static_cast<pthread_t*>(handle);
  pthread_join(*thread, nullptr);
  delete thread;
}

void SysDetachThread(void* handle) {
  if (!handle) return;
  auto* thread = static_cast<pthread_t*>(handle);
  pthread_detach(*thread);
  delete thread;
}
