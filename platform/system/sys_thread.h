// Threads of the program's own.
#pragma once

#include <cstdint>

// Starts function(parameter) on a new thread. On success *handle receives the
// thread's handle and *threadId a small number naming it.
bool SysStartThread(uint32_t (*function)(void* parameter), void* parameter, void** handle, uint32_t* threadId);
// Waits for the thread to end and frees its handle.
void SysJoinThread(void* handle);
// Frees the handle of a thread that keeps running on its own.
void SysDetachThread(void* handle);
