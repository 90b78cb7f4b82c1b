// A plain HTTP/1.0 GET for small answers (the update check): blocking, on
// the caller's thread, over POSIX sockets, optionally through an HTTP proxy.
// Only "http://host[:port]/path" addresses are fetched; no credentials are
// ever sent (they would travel in the clear).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

enum HttpGetResult : int32_t {
  HTTP_GET_OK = 0,              // *status and *body are set
  HTTP_GET_BAD_ADDRESS = 1,     // not an http:// address of a host
  HTTP_GET_NO_CONNECTION = 2,   // look-up, connect, send or receive failed
  HTTP_GET_STOPPED = 3,         // *run was cleared
  HTTP_GET_TOO_LARGE = 4,       // the answer exceeded maxBytes
};

struct HttpGetRequest {
  std::string address;   // http://host[:port]/path
  std::string proxy;     // "host[:port]" (port 8080 by default) or empty
  uint32_t timeoutMs = 15000;
  uint32_t maxBytes = 16384;
  const std::atomic<int32_t>* run = nullptr;  // stops soon after it is 0
};

// The answer's status code and body (headers removed).
HttpGetResult SysHttpGet(const HttpGetRequest& request, int32_t* status, std::string* body);

// Splits "http://host[:port]/path" (scheme in any case; the path "/" when
// missing); false for anything else or a port outside 1..65535.
bool SplitHttpAddress(const std::string& address, std::string* host, uint16_t* port, std::string* path);
// The status code and body of a whole answer; HTTP_GET_NO_CONNECTION when
// it does not start with a status line, HTTP_GET_TOO_LARGE for a body over
// maxBytes.
HttpGetResult ParseHttpAnswer(const std::string& answer, uint32_t maxBytes, int32_t* status, std::string* body);
