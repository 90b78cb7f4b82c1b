/*
 * Fetches one http or https address into a string, bounded by a size limit, a timeout and an
 * optional stop flag. SysHttpGet checks the address and proxy first, loads libcurl if no earlier
 * call has, then blocks while the transfer runs. Meanwhile libcurl calls Write with body data and
 * Progress to ask whether to go on; both receive the same Transfer. The body is left empty
 * whenever the result is not HTTP_GET_OK.
 */
#include "platform/net/http_get.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <mutex>

namespace http_get_cpp {

// libcurl and its thirty libraries are opened by the first request, not
// loaded with the program: most runs never ask.
struct Curl {
  // decltype takes the exact signatures from curl's header without linking against the library.
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_setopt) easySetopt = nullptr;
  decltype(&curl_easy_perform) easyPerform = nullptr;
  decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&curl_easy_cleanup) easyCleanup = nullptr;
};

// A missing symbol leaves a null pointer, which LoadCurl's check of all six catches.
template <typename F>
void Take(void* library, const char* name, F* f) {
  *f = reinterpret_cast<F>(dlsym(library, name));
}

// Null when the library or one of its functions is missing.
const Curl* LoadCurl() {
  static Curl curl;
  static bool ready = false;
  static std::once_flag once;
  // Runs once for all threads, and later callers wait for it. A failure is final too: the load is
  // not tried again in this run.
  std::call_once(once, [] {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      std::fprintf(stderr, "http: cannot load libcurl.so.4: %s\n", dlerror());
      return;
    }
    Take(library, "curl_global_init", &curl.globalInit);
    Take(library, "curl_easy_init", &curl.easyInit);
    Take(library, "curl_easy_setopt", &curl.easySetopt);
    Take(library, "curl_easy_perform", &curl.easyPerform);
    Take(library, "curl_easy_getinfo", &curl.easyGetinfo);
    Take(library, "curl_easy_cleanup", &curl.easyCleanup);
    ready = curl.globalInit && curl.easyInit && curl.easySetopt && curl.easyPerform && curl.easyGetinfo &&
            curl.easyCleanup;
    // Must precede the first easyInit, and being inside call_once keeps it from running twice.
    if (ready) curl.globalInit(CURL_GLOBAL_DEFAULT);
  });
  return ready ? &curl : nullptr;
}

// Borrows the request and body of SysHttpGet, which outlive the transfer because easyPerform
// blocks.
struct Transfer {
  const HttpGetRequest* request = nullptr;
  std::string* body = nullptr;
  bool tooLarge = false;
};

size_t Write(char* data, size_t size, size_t count, void* user) {
  Transfer* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // A body of exactly maxBytes is accepted: with a limit of 1000 and 900 stored, 100 more fit and
  // 101 end the transfer.
  if (t->body->size() + n > t->request->maxBytes) {
    t->tooLarge = true;
    return 0;  // ends the transfer
  }
  t->body->append(data, n);
  return n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const Transfer* t = static_cast<const Transfer*>(user);
  // A non-zero return aborts the transfer. It does so once the flag reads 0; a null flag means it
  // cannot be stopped this way.
  return t->request->run && t->request->run->load() == 0 ? 1 : 0;
}

// Only text is lowered, so prefix must be given in lower case.
bool StartsWith(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

bool ValidProxy(const std::string& proxy) {
  if (proxy.empty() || proxy.size() > 260) return false;
  // Slashes and '@' are refused, so the value cannot bring a path or user name into the URL
  // SysHttpGet builds from it.
  for (char c : proxy)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != ':') return false;
  return proxy.front() != ':';
}

}  // namespace http_get_cpp

using namespace http_get_cpp;

bool IsFetchableAddress(const std::string& address) {
  if (address.size() > 2048) return false;
  size_t start = 0;
  if (StartsWith(address, "http://")) start = 7;
  else if (StartsWith(address, "https://")) start = 8;
  else return false;
  // Refuses spaces, control characters and bytes outside ASCII; such characters must arrive
  // percent-encoded.
  for (char c : address)
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F) return false;
  // The authority ends at the first '/', '?' or '#', so an '@' later in the path or query is
  // allowed while one before the host is refused.
  const size_t end = address.find_first_of("/?#", start);
  const std::string authority = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return !authority.empty() && authority.find('@') == std::string::npos && authority.front() != ':';
}

HttpGetResult SysHttpGet(const HttpGetRequest& request, int32_t* status, std::string* body) {
  *status = 0;
  body->clear();
  if (!IsFetchableAddress(request.address)) return HTTP_GET_BAD_ADDRESS;
  std::string proxy;
  if (!request.proxy.empty()) {
    if (!ValidProxy(request.proxy)) return HTTP_GET_BAD_ADDRESS;
    proxy = "http://" + request.proxy;
    // A proxy named without a port gets 8080.
    if (request.proxy.find(':') == std::string::npos) proxy += ":8080";
  }
  const Curl* api = LoadCurl();
  CURL* curl = api ? api->easyInit() : nullptr;
  if (!curl) return HTTP_GET_NO_CONNECTION;
  Transfer t;
  t.request = &request;
  t.body = body;
  api->easySetopt(curl, CURLOPT_URL, request.address.c_str());
  api->easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is not followed; its 3xx status goes back to the caller, so no address is fetched
  // that skipped the check above.
  api->easySetopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty proxy switches off the proxies of the environment too.
  api->easySetopt(curl, CURLOPT_PROXY, proxy.c_str());
  // Keeps libcurl from using signals for timeouts, which would disturb a program with several
  // threads.
  api->easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  api->easySetopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMs));
  api->easySetopt(curl, CURLOPT_USERAGENT, "Zendar4410");
  api->easySetopt(curl, CURLOPT_WRITEFUNCTION, Write);
  api->easySetopt(curl, CURLOPT_WRITEDATA, &t);
  api->easySetopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  api->easySetopt(curl, CURLOPT_XFERINFODATA, &t);
  // Progress is called only with this set to 0; libcurl's default of 1 would leave the stop flag
  // unread.
  api->easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
  const CURLcode code = api->easyPerform(curl);
  long response = 0;
  // Read before easyCleanup, which frees the handle. response stays 0 when no answer came.
  api->easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &response);
  api->easyCleanup(curl);
  // Tested before code, because the short count from Write appears there as an ordinary write
  // error and would end as HTTP_GET_NO_CONNECTION.
  if (t.tooLarge) {
    body->clear();
    return HTTP_GET_TOO_LARGE;
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    body->clear();
    return HTTP_GET_STOPPED;
  }
  // Timeouts and broken transfers end here too, and the part already received is dropped.
  if (code != CURLE_OK) {
    body->clear();
    // A proxy that refuses without credentials answers its own status.
    if (response == 407) {
      *status = 407;
      return HTTP_GET_OK;
    }
    return HTTP_GET_NO_CONNECTION;
  }
  *status = static_cast<int32_t>(response);
  // Any complete answer counts as OK, a 404 included; the caller must look at status.
  return HTTP_GET_OK;
}
