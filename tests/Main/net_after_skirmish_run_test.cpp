// A network game hosted by a player who played a skirmish before, each copy
// in a window of its own driven by the real pointer and keyboard: the host
// plays a skirmish with a computer player in the third slot, leaves it
// through the game menu, hosts a game of two; a fresh guest joins and both
// play the same game from its first tick on.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/net_pages.h"
#include "tests/support/net_windows.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace net_after_skirmish_run_test {

const char* const kArgs = "-renderer 640,480,0 -enablelog";

TEST(NetAfterSkirmishRun, AGameHostedAfterASkirmishPlaysInStepWithAFreshGuest) {
  constexpr int kSkirmishTicks = 60, kTicks = 300;
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string port = std::to_string(program_run::FreeUdpPort());
  const std::string host = ztest::TempDir() + "/shost", guest = ztest::TempDir() + "/sguest";
  if (!program_run::WriteNetworkMenuTree(host, "world_hash_log 1\n")) GTEST_SKIP() << "demo data not built";
  ASSERT_TRUE(program_run::WriteNetworkMenuTree(guest, "world_hash_log 1\n"));
  net_windows::Player hostCopy(host, kArgs);
  const bool played = hostCopy.ToMainMenu("Hoster") && hostCopy.PlaySkirmish(true, kSkirmishTicks);
  ASSERT_TRUE(played) << hostCopy.Failed() << hostCopy.All("host");
  // The network game's hashes follow the skirmish's in the host's log.
  const size_t mark = hostCopy.HashMark();
  ASSERT_TRUE(hostCopy.HostFromMainMenu(port)) << hostCopy.Failed() << hostCopy.All("host");
  net_windows::Player guestCopy(guest, kArgs);
  const bool arranged = guestCopy.Join(port, "Guester") && guestCopy.Ready() && hostCopy.Start();
  // Games that went apart stop: the wait ends then.
  auto apart = [&] { return hostCopy.Has("the games diverged") || guestCopy.Has("the games diverged"); };
  bool reached = arranged && hostCopy.WaitUntil([&] { return !hostCopy.HashAfter(mark, kTicks).empty() || apart(); }, 400);
  reached = reached && guestCopy.WaitUntil([&] { return !guestCopy.HashAt(kTicks).empty() || apart(); }, 400);
  guestCopy.Stop();
  hostCopy.Stop();
  const std::string all = hostCopy.Failed() + guestCopy.Failed() + hostCopy.All("host") + guestCopy.All("guest");
  const std::string hostLog = hostCopy.DebugLog();
  // The skirmish had its third player; the network game has two.
  ASSERT_NE(std::string::npos, hostLog.find("front end: slot 3 kind 3")) << all;
  EXPECT_NE(std::string::npos, hostLog.find("with 3 players")) << all;
  EXPECT_NE(std::string::npos, hostLog.find("with 2 players")) << all;
  ASSERT_TRUE(reached) << all;
  for (const net_pages::Copy* c : {static_cast<net_pages::Copy*>(&hostCopy), static_cast<net_pages::Copy*>(&guestCopy)})
    EXPECT_FALSE(c->Has("the games diverged")) << c->Root() << all;
  for (const int tick : {1, 2, 100, kTicks}) {
    const std::string hash = hostCopy.HashAfter(mark, tick);
    ASSERT_FALSE(hash.empty()) << tick << all;
    EXPECT_EQ(guestCopy.HashAt(tick), hash) << tick << all;
  }
}

}  // namespace net_after_skirmish_run_test
