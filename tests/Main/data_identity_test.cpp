// The program's data identity: machines whose game data differ never see or
// join each other's network sessions; the same data meet.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Main/data_identity.h"
#include "engine/Misc/registry.h"
#include "net/net_record_pool.h"
#include "net/net_session.h"
#include "online/zn_client.h"
#include "tests/engine/Misc/file_index_fixture.h"
#include "tests/online/zn_fixture.h"

namespace data_identity_test {

// A session that records its connect result.
class Peer {
 public:
  Peer() {
    NetPeerOptions options;
    options.bindAddress = "127.0.0.1";
    options.timeoutMinMs = 5000;
    options.timeoutMaxMs = 10000;
    options.linkTimeoutMs = 15000;
    options.enumRetryMs = 60;
    session.SetPeerOptions(options);
    session.m_callbacks.OnConnectResult = {this, [](int32_t code, void* c, const uint8_t*, uint32_t) {
                                             Peer* self = static_cast<Peer*>(c);
                                             std::lock_guard<std::mutex> guard(self->mutex);
                                             self->results.push_back(code);
                                           }};
    EXPECT_EQ(session.Init(1), 1);
    session.SelectServiceProvider(0);
  }
  ~Peer() { session.Close(); }
  bool HasResult() {
    std::lock_guard<std::mutex> guard(mutex);
    return !results.empty();
  }
  int32_t Result() {
    std::lock_guard<std::mutex> guard(mutex);
    return results.empty() ? 1 : results.front();
  }

  CNetSession session;
  std::mutex mutex;
  std::vector<int32_t> results;
};

// A data tree whose parameters file carries the given stamp (and body).
void UseData(const std::string& tree, uint8_t stamp, const std::string& body = "p") {
  const GUID g = zfix::MakeGuid(stamp);
  zfix::WriteHeaderFile(tree + "/Parameters/Zendar4410.par", body, &g, "par", 0x50415200u, true);
  zfix::InitIndex(zfix::RootForm(ztest::TempDir() + "/" + tree) + "/>");
}

class DataIdentity : public zfix::FileIndexTest {};

}  // namespace data_identity_test

using data_identity_test::Peer;
using data_identity_test::UseData;
using DataIdentity = data_identity_test::DataIdentity;

TEST_F(DataIdentity, PeersWithOtherGameDataNeverMeet) {
  CRegistryKeyPair("Network").WriteDword("ZendarNet_AddGamePortToClientDeviceAddress", 0);
  Peer host, foreign, same;

  UseData("dataA", 1);
  const GUID program = ProgramGuid();
  const GUID print = GameDataFingerprint();
  EXPECT_FALSE(IsNullGuid(program));
  ApplyDataIdentity(&host.session);
  ASSERT_EQ(host.session.Host(u"game", u"host", u"", 0, 0), 1);
  const uint8_t data[1] = {0x01};
  ASSERT_EQ(host.session.SetHostApplicationData(data, 1), 1);
  const uint16_t port = host.session.m_peer->BoundPort();

  UseData("dataB", 2);
  EXPECT_NE(GameDataFingerprint(), print);
  ApplyDataIdentity(&foreign.session);
  UseData("dataA2", 1);  // another copy of the first data
  EXPECT_EQ(GameDataFingerprint(), print);
  ApplyDataIdentity(&same.session);

  for (Peer* p : {&foreign, &same}) {
    ASSERT_EQ(p->session.SetupClient("127.0.0.1", port, nullptr, u"joiner", u"", 0), 1);
    ASSERT_EQ(p->session.EnumHosts(), 1);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end && !(foreign.HasResult() && same.HasResult())) {
    for (Peer* p : {&host, &foreign, &same}) p->session.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(same.Result(), 0);
  EXPECT_EQ(foreign.Result(), NET_RESULT_FAILED) << "a host of other game data is never found";
  EXPECT_EQ(foreign.session.HostList().size(), 0u);

  // Start-up folds the fingerprint into the data checksum and hands the
  // program GUID and fingerprint to the program's session and online clients.
  const uint32_t before = NetGetDataIdentity();
  InstallDataIdentity();
  uint8_t bytes[16];
  std::memcpy(bytes, &print, 16);
  const uint32_t crc = NetCrc32(before, bytes, 16);
  EXPECT_EQ(NetGetDataIdentity(), crc ? crc : 0xFFFFFFFFu);
  EXPECT_EQ(NetSession.m_applicationGuid, same.session.m_applicationGuid);
  EXPECT_NE(NetSession.m_applicationGuid, foreign.session.m_applicationGuid);
  znfix::RecordingClient client;
  ApplyOnlineProgramGuids(&client);
  EXPECT_EQ(client.m_programGuid, program);
  EXPECT_EQ(client.m_dataFingerprint, print);
  NetSetDataIdentity(before);
  SetOnlineProgramGuids(GUID{}, GUID{});
  NetSession.m_applicationGuid = GUID{};
}

// One changed value in the parameters file, under the same stamp, is other
// data: such machines never meet.
TEST_F(DataIdentity, TheParametersContentIsPartOfTheIdentity) {
  UseData("parA", 7, "unit hit points 100");
  const GUID print = GameDataFingerprint();
  UseData("parB", 7, "unit hit points 101");
  EXPECT_NE(GameDataFingerprint(), print);
  UseData("parC", 7, "unit hit points 100");
  EXPECT_EQ(GameDataFingerprint(), print);
}
