// Join of a running game: message type 17 (sub-messages in the high half of
// the first word), the host's join work in every processing pass, the
// loading of the received save and the switch of every machine's command
// streams to the enlarged session. See docs/network.md "Joining a running game".
#pragma once

#include <cstdint>
#include <vector>

#include "net/net_session.h"

constexpr uint32_t kNetJoinInfoSize = 374;          // sub-message 6: the game's description record
constexpr int32_t kNetJoinPositions = 15;           // positions a description record names
constexpr uint32_t kNetJoinRefused = 0x100000;      // termination data of a refused joiner
constexpr uint32_t kNetJoinCancelled = 0x200000;    // termination data of a cancelled one

// Sub-message 4.
struct NetJoinFinalise {
  struct Old {
    DPNID dpnid = 0;
    int32_t player = 0;
  };
  struct New {
    DPNID dpnid = 0;
    int32_t position = 0;
    int32_t value = 0;
  };
  std::vector<Old> old;
  std::vector<New> added;
};
std::vector<uint8_t> NetEncodeJoinFinalise(const NetJoinFinalise& f);
// False when the size, counts, identities, player indexes, positions or the
// position mask do not fit.
bool NetDecodeJoinFinalise(const uint8_t* data, uint32_t size, NetJoinFinalise* out);
// Sub-message 5: the other joiners.
bool NetDecodeOtherJoiners(const uint8_t* data, uint32_t size, std::vector<DPNID>* out);
// A received file is the join save: from the host, below "Download\InternetTemp\", a ".sav".
bool NetIsJoinSaveName(const char* name);

// Plugs type 17, the join work and the loading after the pass into a session.
void NetJoinAttach(CNetSession* session);
void NetJoinDetach(CNetSession* session);
void NetAllowJoinRunningGame(CNetSession* session);
void NetAnswerJoinRequest(CNetSession* session, DPNID dpnid, int accept);
void NetCancelJoiningPlayer(CNetSession* session, DPNID dpnid);
// The description record of the running game; 1 when a position is free for a joiner.
int NetBuildGameInfo(CNetSession* session, uint8_t* record);
// Joiner: the chosen position goes to the host (the send's result).
int NetSelectJoinSlot(CNetSession* session, int32_t position, int32_t value);
// Joiner: a file arrived; taken as the join save when it is one (1).
int NetOnJoinSaveReceived(CNetSession* session, int slot, const char* name);
// Host and joiner, message type 17.
void NetOnJoinMessage(CNetSession& session, int senderSlot, DPNID sender, const uint8_t* data, uint32_t size);
// Host: one processing pass of join work (lock held).
void NetJoinWork(CNetSession& session);
// Joiner: loads a received join save (after the pass, lock released).
void NetInitJoinGame(CNetSession& session);
// Deletes the files of "Download\InternetTemp" below the streams' output
// folder (join saves, unfinished downloads); their number.
int NetClearJoinDownloads(CNetSession* session);
