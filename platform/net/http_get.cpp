#include "platform/net/http_get.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace http_get_cpp {

bool Running(const HttpGetRequest& r) { return !r.run || r.run->load() != 0; }

bool SplitHostPort(const std::string& text, uint16_t defaultPort, std::string* host, uint16_t* port) {
  const size_t colon = text.rfind(':');
  *host = text.substr(0, colon);
  *port = defaultPort;
  if (colon != std::string::npos) {
    const std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return false;
    uint32_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + uint32_t(c - '0');
    }
    if (value < 1 || value > 65535) return false;
    *port = uint16_t(value);
  }
  if (host->empty() || host->size() > 253) return false;
  for (char c : *host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  return true;
}

// Waits until the socket is ready for the events or the time is over,
// looking at the run flag every 100 ms.
bool WaitReady(int fd, short events, const HttpGetRequest& r, std::chrono::steady_clock::time_point end,
               HttpGetResult* failure) {
  for (;;) {
    if (!Running(r)) {
      *failure = HTTP_GET_STOPPED;
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      *failure = HTTP_GET_NO_CONNECTION;
      return false;
    }
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, int(std::min<int64_t>(left.count(), 100)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) {
      *failure = HTTP_GET_NO_CONNECTION;
      return false;
    }
  }
}

}  // namespace http_get_cpp

using namespace http_get_cpp;

bool SplitHttpAddress(const std::string& address, std::string* host, uint16_t* port, std::string* path) {
  if (address.size() < 8 || address.size() > 2048) return false;
  for (size_t i = 0; i < 7; ++i)
    if (std::tolower(static_cast<unsigned char>(address[i])) != "http://"[i]) return false;
  for (char c : address)
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F) return false;
  const size_t slash = address.find('/', 7);
  const std::string authority = address.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
  if (authority.find('@') != std::string::npos) return false;  // no user information
  *path = slash == std::string::npos ? "/" : address.substr(slash);
  return SplitHostPort(authority, 80, host, port);
}

HttpGetResult SysHttpGet(const HttpGetRequest& request, int32_t* status, std::string* body) {
  *status = 0;
  body->clear();
  std::string host, path, connectHost;
  uint16_t port = 0, connectPort = 0;
  if (!SplitHttpAddress(request.address, &host, &port, &path)) return HTTP_GET_BAD_ADDRESS;
  if (request.proxy.empty()) {
    connectHost = host;
    connectPort = port;
  } else if (!SplitHostPort(request.proxy, 8080, &connectHost, &connectPort)) {
    return HTTP_GET_BAD_ADDRESS;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(request.timeoutMs);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(connectHost.c_str(), std::to_string(connectPort).c_str(), &hints, &found) != 0 || !found)
    return HTTP_GET_NO_CONNECTION;
  HttpGetResult failure = HTTP_GET_NO_CONNECTION;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    int error = 0;
    socklen_t length = sizeof(error);
    if (errno == EINPROGRESS && WaitReady(fd, POLLOUT, request, end, &failure) &&
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
      break;
    ::close(fd);
    fd = -1;
    if (failure == HTTP_GET_STOPPED) break;
  }
  ::freeaddrinfo(found);
  if (fd < 0) return failure;

  // Through a proxy the request line names the whole address.
  std::string text;
  text.reserve(request.address.size() + host.size() + 96);
  text.append("GET ").append(request.proxy.empty() ? path : request.address).append(" HTTP/1.0\r\nHost: ");
  text.append(host);
  if (port != 80) text.append(":").append(std::to_string(port));
  text.append("\r\nUser-Agent: Zendar4410\r\nConnection: close\r\n\r\n");
  size_t sent = 0;
  while (sent < text.size()) {
    if (!WaitReady(fd, POLLOUT, request, end, &failure)) {
      ::close(fd);
      return failure;
    }
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      ::close(fd);
      return HTTP_GET_NO_CONNECTION;
    }
    if (n > 0) sent += size_t(n);
  }
  std::string answer;
  const size_t limit = size_t(request.maxBytes) + 4096;  // the headers' share
  char buffer[4096];
  for (;;) {
    if (!WaitReady(fd, POLLIN, request, end, &failure)) {
      ::close(fd);
      return failure;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      ::close(fd);
      return HTTP_GET_NO_CONNECTION;
    }
    answer.append(buffer, size_t(n));
    if (answer.size() > limit) {
      ::close(fd);
      return HTTP_GET_TOO_LARGE;
    }
  }
  ::close(fd);
  return ParseHttpAnswer(answer, request.maxBytes, status, body);
}

HttpGetResult ParseHttpAnswer(const std::string& answer, uint32_t maxBytes, int32_t* status, std::string* body) {
  *status = 0;
  body->clear();
  // "HTTP/1.x NNN ..." then headers up to an empty line.
  if (answer.compare(0, 5, "HTTP/") != 0) return HTTP_GET_NO_CONNECTION;
  const size_t space = answer.find(' ');
  if (space == std::string::npos || space + 4 > answer.size()) return HTTP_GET_NO_CONNECTION;
  int32_t code = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (answer[i] < '0' || answer[i] > '9') return HTTP_GET_NO_CONNECTION;
    code = code * 10 + (answer[i] - '0');
  }
  size_t bodyAt = answer.find("\r\n\r\n");
  size_t skip = 4;
  if (bodyAt == std::string::npos) {
    bodyAt = answer.find("\n\n");
    skip = 2;
  }
  if (bodyAt != std::string::npos && answer.size() - bodyAt - skip > maxBytes) return HTTP_GET_TOO_LARGE;
  *status = code;
  if (bodyAt != std::string::npos) *body = answer.substr(bodyAt + skip);
  return HTTP_GET_OK;
}
