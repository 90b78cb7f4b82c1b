// A GET for small answers (the update check) through libcurl, opened by the
// first request: blocking, on the caller's thread, optionally through an HTTP
// proxy. Only http:// and https:// addresses are fetched, redirects are not
// followed, and no credentials are ever sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

enum HttpGetResult : int32_t {
  HTTP_GET_OK = 0,              // *status and *body are set
  HTTP_GET_BAD_ADDRESS = 1,     // not an http:// or https:// address of a host
  HTTP_GET_NO_CONNECTION = 2,   // look-up, connect, send or receive failed
  HTTP_GET_STOPPED = 3,         // *run was cleared
  HTTP_GET_TOO_LARGE = 4,       // the answer exceeded maxBytes
};

struct HttpGetRequest {
  std::string address;   // http[s]://host[:port]/path
  std::string proxy;     // "host[:port]" (port 8080 by default) or empty
  uint32_t timeoutMs = 15000;
  uint32_t maxBytes = 16384;
  const std::atomic<int32_t>* run = nullptr;  // stops soon after it is 0
};

// The answer's status code and body.
HttpGetResult SysHttpGet(const HttpGetRequest& request, int32_t* status, std::string* body);

// True for "http://" or "https://" (any case) followed by a host without
// user information, printable ASCII only, at most 2048 characters.
bool IsFetchableAddress(const std::string& address);
