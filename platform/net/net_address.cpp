#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/net/net_peer.h"

namespace net_address {

void (*g_report)(const char* line) = nullptr;

// Works on single code units: each one from 0x80 up becomes one '?', so a surrogate pair gives
// two.
std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}

}  // namespace net_address

// {8D3F9E5E-A3BD-475B-9E49-B0E77139143C}: the provider whose default port is 6074.
const GUID kNetProviderUdp6074 = {0x8D3F9E5E, 0xA3BD, 0x475B, {0x9E, 0x49, 0xB0, 0xE7, 0x71, 0x39, 0x14, 0x3C}};
const GUID kNetProviderUdp = {0x5A4E4554, 0x5544, 0x5001, {0x8A, 0x21, 0x6B, 0x31, 0x0C, 0x44, 0x70, 0x01}};

const std::vector<NetServiceProviderInfo>& NetEnumServiceProviders() {
  static const std::vector<NetServiceProviderInfo> providers = {
      {kNetProviderUdp, "UDP over IP", 0},
      {kNetProviderUdp6074, "UDP over IP (port 6074)", kNetDefaultPort6074},
  };
  return providers;
}

void NetPeerSetReportFunction(void (*report)(const char* line)) { net_address::g_report = report; }

void NetPeerReport(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  if (net_address::g_report) net_address::g_report(line);
  else fprintf(stderr, "%s\n", line);
}

void NetAddress::AddComponent(const std::string& name, uint32_t value) {
  Component c;
  c.number = value;
  m_components[name] = c;
}

void NetAddress::AddComponent(const std::string& name, const std::u16string& value) {
  Component c;
  c.isText = true;
  c.text = value;
  m_components[name] = c;
}

// A name holds either a number or text. Asking for the wrong kind returns false and leaves *value
// as it was, which callers use to preset a default.
bool NetAddress::GetComponent(const std::string& name, uint32_t* value) const {
  auto it = m_components.find(name);
  if (it == m_components.end() || it->second.isText) return false;
  *value = it->second.number;
  return true;
}

bool NetAddress::GetComponent(const std::string& name, std::u16string* value) const {
  auto it = m_components.find(name);
  if (it == m_components.end() || !it->second.isText) return false;
  *value = it->second.text;
  return true;
}

bool NetAddress::HasComponent(const std::string& name) const { return m_components.count(name) != 0; }

std::string NetAddress::GetURL() const {
  std::string url = "udp://";
  std::u16string host;
  if (GetComponent("hostname", &host)) url += net_address::Narrow(host);
  uint32_t port;
  if (GetComponent("port", &port)) {
    char text[16];
    snprintf(text, sizeof(text), ":%u", port & 0xFFFF);
    url += text;
  }
  return url;
}

// All parts are checked before m_components is cleared, so a refused address leaves the old
// components in place.
bool NetAddress::BuildFromURL(const char* url) {
  if (!url || strncmp(url, "udp://", 6) != 0) return false;
  const char* rest = url + 6;
  const char* colon = strrchr(rest, ':');
  std::string host = colon ? std::string(rest, colon) : std::string(rest);
  for (char c : host)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
  uint32_t port = 0;
  if (colon) {
    char* end = nullptr;
    const unsigned long value = strtoul(colon + 1, &end, 10);
    if (end == colon + 1 || *end || value == 0 || value > 0xFFFF) return false;
    port = uint32_t(value);
  }
  m_components.clear();
  if (!host.empty()) AddComponent("hostname", std::u16string(host.begin(), host.end()));
  if (port) AddComponent("port", port);
  return true;
}

bool NetAddress::IsEqual(const NetAddress& other) const {
  if (memcmp(&provider, &other.provider, sizeof(GUID)) != 0) return false;
  std::u16string a, b;
  uint32_t pa = 0, pb = 0;
  // A missing component compares as empty text or 0, so an address without a port equals one whose
  // port is 0.
  GetComponent("hostname", &a);
  other.GetComponent("hostname", &b);
  GetComponent("port", &pa);
  other.GetComponent("port", &pb);
  return a == b && pa == pb;
}
