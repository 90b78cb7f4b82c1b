// IPv4 stream sockets for the online client, with their events delivered on
// the thread that polls (the main loop) instead of as window messages.
//
// Events of a selected socket, reported by PollSocketEvents:
// - SOCKET_EVENT_CONNECT once, when a non-blocking connect ends (its error
//   code, 0 on success); connect interest is then dropped.
// - SOCKET_EVENT_READ on every poll while received bytes wait.
// - SOCKET_EVENT_CLOSE once, after every buffered byte has been read (0 for
//   an orderly close, else the error code); the socket is not polled after.
// - SOCKET_EVENT_WRITE on every poll while write interest is armed and the
//   socket can take data; callers arm it only while something waits.
// Error codes are the WinSock numbers the callers test for.
#pragma once

#include <cstdint>

typedef int32_t SysSocket;
const SysSocket SYS_INVALID_SOCKET = -1;

const int SYS_SOCKET_WOULDBLOCK = 10035;
const int SYS_SOCKET_INVALID = 10038;
const int SYS_SOCKET_NETDOWN = 10050;
const int SYS_SOCKET_NETUNREACH = 10051;
const int SYS_SOCKET_CONNABORTED = 10053;
const int SYS_SOCKET_CONNRESET = 10054;
const int SYS_SOCKET_NOBUFS = 10055;
const int SYS_SOCKET_NOTCONN = 10057;
const int SYS_SOCKET_TIMEDOUT = 10060;
const int SYS_SOCKET_CONNREFUSED = 10061;
const int SYS_SOCKET_HOSTUNREACH = 10065;
const int SYS_SOCKET_HOST_NOT_FOUND = 11001;
const int SYS_SOCKET_OTHER = 10004;

const int SOCKET_EVENT_READ = 0x01;
const int SOCKET_EVENT_WRITE = 0x02;
const int SOCKET_EVENT_CONNECT = 0x10;
const int SOCKET_EVENT_CLOSE = 0x20;

// A non-blocking IPv4 stream socket; SYS_INVALID_SOCKET on failure.
SysSocket SysSocketOpen();
// Starts connecting; address holds the first dotted part in its lowest byte,
// port is in host order. 0 when the attempt started or ended at once (the
// outcome arrives as SOCKET_EVENT_CONNECT), else the error code.
int SysSocketConnect(SysSocket s, uint32_t address, uint16_t port);
// Bytes sent, or -1 (SysSocketLastError). Never raises SIGPIPE.
int SysSocketSend(SysSocket s, const void* data, int n);
// Bytes received, 0 when the peer closed, -1 on error or would-block.
int SysSocketRecv(SysSocket s, void* buffer, int n);
// Code of the calling thread's last failed call; 0 after a success.
int SysSocketLastError();
// Drops the socket's selection and closes it.
void SysSocketClose(SysSocket s);

typedef void (*SysSocketHandler)(void* context, SysSocket s, int event, int error);
// Replaces the events the socket reports and where they go; 0 stops them.
void SysSocketSelect(SysSocket s, int events, SysSocketHandler handler, void* context);

// Host look-up on a thread of its own; the result arrives through
// PollSocketEvents as handler(context, handle, error, address). Returns the
// non-zero handle, or 0 when the thread could not start.
typedef void (*SysHostLookupHandler)(void* context, uint32_t handle, int error, uint32_t address);
uint32_t SysHostLookupStart(const char* host, SysHostLookupHandler handler, void* context);
// The look-up's result is never delivered; its thread ends by itself.
void SysHostLookupCancel(uint32_t handle);

// Delivers the look-ups that ended, then the socket events, on the calling
// thread; waits at most timeoutMs for a socket to become ready. The main
// loop calls it once per pass with 0. Returns the number of events delivered.
int PollSocketEvents(int timeoutMs);

// Serving side, for loopback tools and tests: a listening socket on the
// address (0 picks an ephemeral port, reported through boundPort).
SysSocket SysSocketListen(uint32_t address, uint16_t port, uint16_t* boundPort);
// An accepted connection (non-blocking), or SYS_INVALID_SOCKET when none waits.
SysSocket SysSocketAccept(SysSocket listener);
// Sends each small write at once (no coalescing).
int SysSocketSetNoDelay(SysSocket s);
// Kernel buffer sizes in bytes; 0 leaves one alone.
int SysSocketSetBuffers(SysSocket s, int sendBytes, int receiveBytes);
// Send buffer given to every socket SysSocketOpen makes from now on (0: the
// system's default); lets tests make a writer that fills up quickly.
void SysSocketSetDefaultSendBuffer(int bytes);

// 127.0.0.1 in the address form above.
const uint32_t SYS_LOOPBACK_ADDRESS = 0x0100007F;
