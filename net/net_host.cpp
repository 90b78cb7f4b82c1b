// Hosting, joining, host enumeration and the "Network" settings.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/Misc/error.h"
#include "engine/Misc/registry.h"
#include "net/net_session.h"
#include "net/net_voice.h"
#include "platform/system/time_source.h"

namespace net_host {

// Stands for "no value": the default for settings that may be missing, and the timeout when none
// applies.
constexpr uint32_t kUnset = 0xFFFFFFFF;

struct NetworkSettings {
  uint32_t addResolverInHost, traversalDefaultHost, traversalCustomHost;
  uint32_t addGamePortToClientDevice, addResolverInClient, traversalDefaultClient, traversalCustomClient;
  uint32_t clientEnumerationLocalPort, clientConnectionLocalPort;
};

// Keeps nothing between calls. A value needed on another thread has to be fetched earlier, as
// EnumHosts does with the connection port.
uint32_t ReadValue(const char* name, uint32_t defaultValue) {
  CRegistryKeyPair keys("Network");
  return keys.ReadDword(name, defaultValue);
}

// Each byte becomes one UTF-16 unit, without any decoding. The cast through unsigned char keeps
// 0xE9 as U+00E9 instead of sign-extending it to 0xFFE9. A null text gives an empty string.
std::u16string Widen(const char* text) {
  std::u16string out;
  for (const char* p = text; p && *p; ++p) out.push_back(char16_t(static_cast<unsigned char>(*p)));
  return out;
}

// The traversal mode of a host or client with the NAT option; -1 adds none.
void AddTraversal(NetAddress* address, bool portGiven, const char* defaultName, uint32_t defaultValue,
                  const char* customName, uint32_t customValue) {
  // A given port and the default port have separate settings. Callers pass kUnset as the fallback
  // for the default port, so without a setting no component is added there.
  const uint32_t mode = portGiven ? ReadValue(customName, customValue) : ReadValue(defaultName, defaultValue);
  if (mode != kUnset) address->AddComponent("traversalmode", mode);
}

}  // namespace net_host

using net_host::kUnset;
using net_host::ReadValue;

// Mixes the two ids byte by byte, for example 0x5A ^ 0x0F = 0x55, so a change in either gives
// another application id. Host and EnumHosts copy the result into their descriptions, so it has to
// be set before them.
void CNetSession::SetApplicationGuid(const GUID& base, const GUID& fingerprint) {
  uint8_t a[16], b[16];
  memcpy(a, &base, 16);
  memcpy(b, &fingerprint, 16);
  for (int i = 0; i < 16; ++i) a[i] ^= b[i];
  memcpy(&m_applicationGuid, a, 16);
}

int CNetSession::SetHostApplicationData(const void* data, uint32_t size) {
  if (!m_peer || size > kNetMaxAppData || (size && !data)) return 0;
  // The current description is fetched first and only its data replaced, so that name, flags and
  // player limits survive the update. Size 0 clears the data.
  NetAppDesc desc;
  if (m_peer->GetApplicationDesc(&desc) != DPN_OK) return 0;
  desc.reservedData.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  return m_peer->SetApplicationDesc(desc) == DPN_OK;
}

void CNetSession::AddNatResolver(NetAddress* address) {
  // Off unless the setting is present and not 0. The callers' own settings default to 1, so this
  // one decides when nothing is configured.
  if (ReadValue("ZendarNet_UseNATResolver", 0) == 0) return;
  CRegistryKeyPair keys("Network");
  CString resolver;
  if (keys.QueryString("ZendarNet_NATResolverAddress", &resolver)) {
    std::string text = resolver.c_str();
    // An address without a colon gets the default resolver port appended; one with a colon is
    // taken as it stands.
    if (text.find(':') == std::string::npos) {
      char port[16];
      snprintf(port, sizeof(port), ":%u", kNetResolverDefaultPort);
      text += port;
    }
    address->AddComponent("natresolver", net_host::Widen(text.c_str()));
    CString password;
    if (keys.QueryString("ZendarNet_NATResolverPassword", &password) && password.c_str()[0])
      address->AddComponent("natresolveruserstring", net_host::Widen(password.c_str()));
  }
}

int CNetSession::Host(const char16_t* sessionName, const char16_t* playerName, const char16_t* password,
                      int32_t port, int useNat) {
  if (!m_peer || !m_deviceAddress) return 0;
  m_hostData.clear();
  // A running search is cancelled before hosting, and its handle and flag are dropped together so
  // that nothing cancels it a second time.
  if (m_enumState & NET_ENUM_RUNNING) {
    m_peer->CancelAsyncOperation(m_enumHandle);
    m_enumHandle = 0;
    m_enumState &= uint8_t(~NET_ENUM_RUNNING);
  }
  // From here on the port counts as given for this provider, which also selects the custom-port
  // traversal setting and DPNSESSION_NODPNSVR below.
  if (port == -1 && NetGuidEqual(m_providerGuid, kNetProviderUdp6074)) port = kNetDefaultPort6074;
  if (port != -1) m_deviceAddress->AddComponent("port", uint32_t(port));
  if (useNat) {
    if (ReadValue("ZendarNet_AddNATResolverInHost", 1)) AddNatResolver(m_deviceAddress.get());
    net_host::AddTraversal(m_deviceAddress.get(), port != -1, "ZendarNet_TraversalModeForDefaultPortInHost", kUnset,
                           "ZendarNet_TraversalModeForCustomPortInHost", 2);
  }
  m_peer->SetPeerInfo(playerName ? playerName : u"");
  NetAppDesc desc;
  desc.application = m_applicationGuid;
  desc.maxPlayers = kNetSlotCount;
  desc.sessionName = sessionName ? sessionName : u"";
  desc.flags = DPNSESSION_MIGRATE_HOST;
  // Keeps DirectPlay's shared port service out of the session when the port is chosen or NAT is in
  // use.
  if (port != -1 || useNat) desc.flags |= DPNSESSION_NODPNSVR;
  if (password && *password) {
    desc.flags |= DPNSESSION_REQUIREPASSWORD;
    desc.password = password;
  }
  // Held until NET_HOST is set and voice has started, so code taking the same lock cannot see a
  // hosted session without its flag.
  Lock();
  const HRESULT_NET result = m_peer->Host(desc, *m_deviceAddress);
  if (result == DPN_OK) {
    m_flags |= NET_HOST;
    NetVoiceStart(*this, 1);
  }
  Unlock();
  if (result != DPN_OK) ReportWarning("net: hosting failed (%08x)", uint32_t(result));
  return result == DPN_OK;
}

// Only prepares a join. NET_CONNECT_ON_ENUM makes the next EnumHosts ask this one address, and
// OnEnumResponse then connects to a suitable answer with the name and password stored here.
int CNetSession::SetupClient(const char* hostName, int32_t port, const char* hostUrl, const char16_t* playerName,
                             const char16_t* password, int useNat) {
  if (!m_deviceAddress) return 0;
  m_hostData.clear();
  m_hostAddress = std::make_unique<NetAddress>();
  m_hostAddress->provider = m_deviceAddress->provider;
  const bool provider6074 = NetGuidEqual(m_providerGuid, kNetProviderUdp6074);
  if (port == -1 && provider6074) port = kNetDefaultPort6074;
  // The mask rules out -1 and also 65535, as both have all of the low 16 bits set.
  if ((port & 0xFFFF) != 0xFFFF && ReadValue("ZendarNet_AddGamePortToClientDeviceAddress", 1))
    m_deviceAddress->AddComponent("port", uint32_t(port));
  if (useNat) {
    if (ReadValue("ZendarNet_AddNATResolverInClient", 1)) AddNatResolver(m_deviceAddress.get());
    net_host::AddTraversal(m_deviceAddress.get(), port != -1, "ZendarNet_TraversalModeForDefaultPortInClient",
                           kUnset, "ZendarNet_TraversalModeForCustomPortInClient", 2);
  }
  bool built = false;
  // A URL replaces host name and port when it can be parsed. If not, or with the 6074 provider,
  // the address is built from the two parts below.
  if (!provider6074 && hostUrl && *hostUrl) built = m_hostAddress->BuildFromURL(hostUrl);
  if (!built) {
    m_hostAddress->AddComponent("port", port == -1 ? uint32_t(kNetDefaultHostPort) : uint32_t(port));
    m_hostAddress->AddComponent("hostname", net_host::Widen(hostName));
  }
  m_clientPlayerName = playerName ? playerName : u"";
  m_slots[0].name = m_clientPlayerName;
  m_password = password ? password : u"";
  m_flags |= NET_CONNECT_ON_ENUM;
  if (useNat) m_flags |= NET_CLIENT_NAT;
  const uint32_t localPort = ReadValue("ZendarNet_ClientEnumerationLocalPort", kUnset);
  // Missing and 0 both leave the device address with whatever port was set above.
  if (localPort != kUnset && localPort != 0) m_deviceAddress->AddComponent("port", localPort);
  return 1;
}

// Only a named join gets a limit, three retry intervals up to the cap: 1500 ms gives 4500 ms if
// the cap allows it. Browsing, or failing to get the provider's capabilities, gives kUnset. Needs
// m_peer, which EnumHosts checks first.
uint32_t CNetSession::EnumTimeoutMs() {
  if (!(m_flags & NET_CONNECT_ON_ENUM)) return kUnset;
  NetSPCaps caps;
  if (m_peer->GetSPCaps(m_providerIndex >= 0 ? m_providerGuid : kNetProviderUdp, &caps) != DPN_OK) return kUnset;
  return std::min<uint32_t>(3 * caps.defaultEnumRetryInterval, kNetEnumTimeoutCapMs);
}

int CNetSession::EnumHosts() {
  if (!m_peer) return 0;
  // Connect may run on the layer's thread, so the setting is read here, even when a search is
  // already running.
  m_clientConnectionLocalPort = ReadValue("ZendarNet_ClientConnectionLocalPort", kUnset);
  if (m_enumState & NET_ENUM_RUNNING) return 1;
  Lock();
  m_enumState |= NET_ENUM_RUNNING;
  // Old entries stay but lose their alive mark. One that answers again is reported as new; one
  // that does not is erased by the next ExpireHostEntries.
  for (auto& entry : m_hostList) entry->state = 0;
  const uint32_t timeout = EnumTimeoutMs();
  NetAppDesc desc;
  desc.application = m_applicationGuid;
  const bool named = (m_flags & NET_CONNECT_ON_ENUM) != 0;
  // The count is 0 for a named join, leaving it to the provider, and kUnset for browsing, which in
  // DirectPlay means searching until cancelled.
  const HRESULT_NET result = m_peer->EnumHosts(desc, m_hostAddress.get(), *m_deviceAddress, named ? 0 : kUnset, 0,
                                               timeout, nullptr, &m_enumHandle);
  int ok = 1;
  // The call is asynchronous, so "pending" is the success case. Anything else takes back both
  // flags, or a later EnumHosts would return early as if a search were running.
  if (result != DPNSUCCESS_PENDING) {
    m_flags &= ~NET_CONNECT_ON_ENUM;
    m_enumState &= uint8_t(~NET_ENUM_RUNNING);
    ok = 0;
  } else if (named) {
    m_asyncHandle = m_enumHandle;
  }
  Unlock();
  return ok;
}

int CNetSession::StopEnumHosts() {
  Lock();
  if ((m_enumState & NET_ENUM_RUNNING) && m_peer) m_peer->CancelAsyncOperation(m_enumHandle);
  DestroyHostList();
  // Clears the whole state, a pending NET_ENUM_CHANGED included.
  m_enumState = 0;
  m_enumHandle = 0;
  Unlock();
  return 1;
}

// Starts connecting; 1 means under way, not connected. OnEnumResponse calls this with the lock
// already held, so Lock() has to allow nesting on one thread.
int CNetSession::Connect(NetHostEntry* entry, const std::u16string& playerName, const std::u16string& password) {
  if (!m_peer || !entry) return 0;
  Lock();
  m_asyncHandle = 0;
  m_peer->SetPeerInfo(playerName);
  if (!password.empty()) {
    entry->desc.password = password;
    entry->desc.flags |= DPNSESSION_REQUIREPASSWORD;
  }
  // Read on the main thread beforehand: a named connect starts on the layer's thread.
  const uint32_t localPort = m_clientConnectionLocalPort;
  if (localPort != kUnset && localPort != 0) entry->deviceAddress.AddComponent("port", localPort);
  // Bit 0x04 in the first byte of the host's data decides whether NET_JOINING is set along with
  // NET_CONNECTING. Empty data counts as the bit being clear.
  const bool joining = !entry->desc.reservedData.empty() && (entry->desc.reservedData[0] & 0x04);
  const HRESULT_NET result = m_peer->Connect(entry->desc, entry->senderAddress, entry->deviceAddress, nullptr, 0,
                                             nullptr, &m_asyncHandle);
  // The search ends once the connect call has been made, whether or not that call succeeded.
  if (m_enumState & NET_ENUM_RUNNING) {
    m_peer->CancelAsyncOperation(m_enumHandle);
    m_enumHandle = 0;
    m_enumState &= uint8_t(~NET_ENUM_RUNNING);
  }
  int ok = 0;
  if (result == DPNSUCCESS_PENDING) {
    m_flags |= NET_CONNECTING;
    if (joining) m_flags |= NET_JOINING;
    ok = 1;
  }
  Unlock();
  return ok;
}

// Takes one host's answer. While browsing it updates the host list; in a named join it connects to
// the first host that qualifies.
void CNetSession::OnEnumResponse(const NetMsgEnumHostsResponse& m) {
  Lock();
  const NetAppDesc& desc = *m.applicationDesc;
  if (!(m_flags & NET_CONNECT_ON_ENUM)) {
    NetHostEntry* found = nullptr;
    // Address and instance must both match, so two sessions at one address stay separate entries,
    // and a session with a new instance is not mistaken for the old one.
    for (auto& entry : m_hostList)
      if (entry->senderAddress.IsEqual(*m.senderAddress) && NetGuidEqual(entry->desc.instance, desc.instance))
        found = entry.get();
    if (found) {
      found->desc.currentPlayers = desc.currentPlayers;
      found->latency = m.roundTripMs;
      found->desc.reservedData = desc.reservedData;
      // An entry still alive is marked refreshed. One whose state EnumHosts reset to 0 counts as
      // new again.
      found->state = (found->state & NET_ENTRY_ALIVE) ? (NET_ENTRY_ALIVE | NET_ENTRY_REFRESHED)
                                                      : (NET_ENTRY_ALIVE | NET_ENTRY_NEW);
      found->time = SysTickCount();
      m_enumState |= NET_ENUM_CHANGED;
    } else if (m_hostList.size() < kNetMaxHostEntries) {
      auto entry = std::make_unique<NetHostEntry>();
      entry->desc = desc;
      entry->senderAddress = *m.senderAddress;
      entry->deviceAddress = *m.deviceAddress;
      entry->name = desc.sessionName;
      entry->latency = m.roundTripMs;
      entry->state = NET_ENTRY_ALIVE | NET_ENTRY_NEW;
      entry->time = SysTickCount();
      m_hostList.push_back(std::move(entry));
      m_enumState |= NET_ENUM_CHANGED;
    }
  } else if (!desc.reservedData.empty() || (m_flags & NET_CLIENT_NAT)) {
    // An answer without application data is passed over unless NAT is in use; the flag then stays
    // set and a later answer can still connect.
    NetHostEntry entry;
    entry.desc = desc;
    entry.senderAddress = *m.senderAddress;
    entry.deviceAddress = *m.deviceAddress;
    entry.name = desc.sessionName;
    m_hostData = desc.reservedData;
    Connect(&entry, m_slots[0].name.empty() ? m_clientPlayerName : m_slots[0].name, m_password);
    // Cleared whatever Connect returned, so further answers to the same search do not start a
    // second connection.
    m_flags &= ~NET_CONNECT_ON_ENUM;
    DestroyHostList();
  }
  Unlock();
}

// Drops hosts that stopped answering. A refreshed or new mark shields an entry for one pass, which
// only removes the mark; the age counts from the next pass on.
void CNetSession::ExpireHostEntries() {
  // Ages are unsigned differences and stay right when the tick count wraps: now 0x10 and time
  // 0xFFFFFFF0 give 32 ms.
  const uint32_t now = SysTickCount();
  const uint32_t limit = 3 * m_providerCaps.defaultEnumRetryInterval;
  for (auto it = m_hostList.begin(); it != m_hostList.end();) {
    NetHostEntry& entry = **it;
    if (entry.state & NET_ENTRY_REFRESHED) entry.state &= uint8_t(~NET_ENTRY_REFRESHED);
    else if (entry.state & NET_ENTRY_NEW) entry.state &= uint8_t(~NET_ENTRY_NEW);
    else if (now - entry.time > limit) entry.state &= uint8_t(~NET_ENTRY_ALIVE);
    if (!(entry.state & NET_ENTRY_ALIVE)) {
      // erase() returns the following entry, so the iterator advances only in the other branch.
      it = m_hostList.erase(it);
      m_enumState |= NET_ENUM_CHANGED;
    } else {
      ++it;
    }
  }
}
