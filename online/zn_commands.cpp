// Command lines to the online service.
#include <cstdio>

#include "online/zn_client.h"
#include "online/zn_text.h"

namespace zn_commands_cpp {

CString Line(const char* command) { return CString(command); }

// The format must consume exactly one unsigned value. The longest result, ten digits from "%u",
// fits the 16 bytes with its terminator.
CString Number(const char* format, uint32_t v) {
  char text[16];
  snprintf(text, sizeof(text), format, v);
  return CString(text);
}

// The longest value, -2147483648, takes 11 characters and a terminator, so the buffer never cuts a
// number short.
CString SignedNumber(int32_t v) {
  char text[16];
  snprintf(text, sizeof(text), "%d", int(v));
  return CString(text);
}

}  // namespace zn_commands_cpp

using namespace zn_commands_cpp;

// The last step of most commands. Callers already hold m_lock. The line goes behind whatever
// m_textOut still holds, so commands leave in the order they were queued, and the result is that
// of FlushTextQueue.
int ZNClient::QueueAndFlush(const CString& line) {
  m_textOut.AppendLine(line);
  return FlushTextQueue();
}

// A slot counts as empty once its name starts with a zero; the other fields, Result among them,
// keep their old values.
void ZNClient::ClearGamePlayers() {
  for (ZNGamePlayerSlot& slot : m_gamePlayers) slot.Name[0] = 0;
}

// The program GUID, the current game's name and (optionally) password, and
// its GUID: the common arguments of the game lines.
CString ZNClient::GameArgs(bool withPassword) {
  CString args;
  ZNAppendArg(args, GuidToText(m_programGuid));
  ZNAppendArg(args, ZNNarrowBounded(m_currentGame.Name));
  // The password sits between name and GUID, so leaving it out moves the GUID from fourth to third
  // argument.
  if (withPassword) ZNAppendArg(args, ZNNarrowBounded(m_currentGame.Password));
  ZNAppendArg(args, GuidToText(m_currentGame.Guid));
  return args;
}

int ZNClient::SendJoin(const char16_t* channel, const char16_t* password) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CString line = Line("/join");
  ZNAppendArg(line, ZNNarrowFull(channel));
  // A null or empty password adds no argument, so the line then carries the channel alone.
  if (password && *password) ZNAppendArg(line, ZNNarrowFull(password));
  ClearGamePlayers();
  return QueueAndFlush(line);
}

int ZNClient::SendText(const char16_t* text) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CString line = Line("/send");
  ZNAppendArg(line, ZNNarrowFull(text));
  return QueueAndFlush(line);
}

int ZNClient::SendPrivateMessage(const char16_t* recipient, const char16_t* text) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CString line = Line("/msg");
  ZNAppendArg(line, ZNNarrowFull(recipient));
  ZNAppendArg(line, ZNNarrowFull(text));
  return QueueAndFlush(line);
}

int ZNClient::RequestLadder(int kind) {
  static const char* const kCommands[3] = {"/ladder", "/ladderm", "/ladderw"};
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Checked before kCommands is indexed: 1 selects "/ladderm", while -1 or 3 returns 0 with
  // nothing queued.
  if (kind < 0 || kind > 2) return 0;
  return QueueAndFlush(Line(kCommands[kind]));
}

// Makes this client the host of a new game. Outside the logged-in state it returns 0 and changes
// nothing; otherwise the game is recorded locally before the line goes out, without waiting for
// the service's reply.
int ZNClient::AnnounceGame(const char16_t* name, const char16_t* password, const GUID& guid) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_connectionState != ZN_STATE_LOGGED_IN) return 0;
  CString line = Line("/plays");
  ZNAppendArg(line, GuidToText(guid));
  ZNAppendArg(line, ZNNarrowBounded(name));
  ZNAppendArg(line, ZNNarrowFormat(password));
  ClearGamePlayers();
  // Kept because GameArgs and ReportNewHost put this GUID first in the later lines about the game.
  m_programGuid = guid;
  // A new game starts with a null GUID, so that of the previous game cannot slip into later lines
  // through GameArgs.
  m_currentGame.Guid = GUID{};
  m_currentGame.Name = name ? name : u"";
  m_currentGame.Password = password ? password : u"";
  m_gameStage = ZN_GAME_SET_UP;
  return QueueAndFlush(line);
}

int ZNClient::RequestJoinGame(const char16_t* name, const char16_t* password, const GUID& guid) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_programGuid = guid;
  // Only a game present in m_gameList can be joined; for an unknown name nothing is sent, and the
  // current game and stage stay as they were.
  int index = m_gameList.Find(name);
  if (index < 0) return 0;
  CString line = Line("/playc");
  ZNAppendArg(line, GuidToText(guid));
  ZNAppendArg(line, ZNNarrowBounded(name));
  ZNAppendArg(line, ZNNarrowFormat(password));
  // The whole list record is taken over, which supplies the GUID that GameArgs sends later. The
  // password is then replaced by the one the caller gave.
  m_currentGame = m_gameList[index];
  m_currentGame.Password = password ? password : u"";
  m_gameStage = ZN_GAME_SET_UP;
  return QueueAndFlush(line);
}

int ZNClient::ReportGameStarted() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Only a game being set up can start, so a second call finds ZN_GAME_RUNNING and returns 0
  // without repeating the line.
  if (m_gameStage != ZN_GAME_SET_UP) return 0;
  m_gameStage = ZN_GAME_RUNNING;
  // Same command as in AnnounceGame, but with the game's GUID in place of the password as third
  // argument.
  return QueueAndFlush(Line("/plays") + GameArgs(false));
}

int ZNClient::SendGameInfo(int flag) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // A zero flag counts as success although nothing is sent.
  if (!flag) return 1;
  return QueueAndFlush(Line("/playi") + GameArgs(true));
}

int ZNClient::ReportGameResult(int rejoin) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const char* command = nullptr;
  // The result comes from the first player slot alone. A value other than -1, 0 or 1 queues no
  // result line, but the game is still ended below.
  switch (m_gamePlayers[0].Result) {
    case -1: command = "/play0"; break;
    case 0: command = "/playd"; break;
    case 1: command = "/playv"; break;
    default: break;
  }
  // Queued only: the rejoin line that follows carries it.
  if (command) m_textOut.AppendLine(Line(command) + GameArgs(true));
  ClearGamePlayers();
  m_gameStage = ZN_GAME_NONE;
  // JoinChannelWithPassword locks m_lock again, which works because the mutex is recursive. Its
  // flush also sends the result line queued above.
  return rejoin ? JoinChannelWithPassword() : 1;
}

int ZNClient::SendGameStatus(const char16_t* text, int32_t number) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Level and player count are stored as well as sent, because BuildLoginData repeats them when
  // the client reconnects during a game.
  m_currentGame.LevelName = text ? text : u"";
  m_currentGame.PlayerCount = uint32_t(number);
  CString line = Line("/playg") + GameArgs(true);
  ZNAppendArg(line, ZNNarrowFull(m_currentGame.LevelName));
  ZNAppendArg(line, SignedNumber(number));
  return QueueAndFlush(line);
}

int ZNClient::ReportNewHost() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CString host;
  // The pointer is tested before the call. If the service is absent or answers 0, the host is
  // reset, so no half-filled text reaches the line.
  if (!g_ZNClientServices.netSessionGetHostAddress || !g_ZNClientServices.netSessionGetHostAddress(&host))
    host = CString();
  CString line = Line("/newhost");
  ZNAppendArg(line, GuidToText(m_programGuid));
  ZNAppendArg(line, ZNNarrowBounded(m_currentGame.Name));
  ZNAppendArg(line, ZNNarrowBounded(m_currentGame.Password));
  ZNAppendArg(line, ZNNarrowFull(ZNEscapeText(host.ToWide().c_str(), 0)));
  return QueueAndFlush(line);
}

// Returns to the channel remembered in m_channelName and ends the current game stage.
// HandleLoginAnswer sets that name and clears the password.
int ZNClient::JoinChannelWithPassword() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CString line = Line("/join");
  ZNAppendArg(line, ZNNarrowFull(m_channelName));
  ZNAppendArg(line, ZNNarrowFull(m_channelPassword));
  m_gameStage = ZN_GAME_NONE;
  return QueueAndFlush(line);
}

int ZNClient::SendWhois(const char16_t* userName) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CString line = Line("/whois");
  ZNAppendArg(line, ZNNarrowFormat(userName));
  return QueueAndFlush(line);
}

int ZNClient::SendUpdate(const char16_t* email, uint32_t number, const char16_t* location, int32_t gender,
                         int32_t age, const char16_t* description) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CString line = Line("/update");
  ZNAppendArg(line, ZNNarrowFormat(m_account.UserName));
  ZNAppendArg(line, ZNNarrowFormat(email));
  ZNAppendArg(line, Number("%u", number));
  ZNAppendArg(line, ZNNarrowFormat(location));
  // Age goes before gender, the reverse of the parameter order, as in SendCreate. Each is cut to
  // its low byte and padded to two digits: 7 becomes "07", 300 becomes "44".
  ZNAppendArg(line, Number("%02u", uint8_t(age)));
  ZNAppendArg(line, Number("%02u", uint8_t(gender)));
  ZNAppendArg(line, ZNNarrowFormat(description));
  return QueueAndFlush(line);
}

int ZNClient::GetPlayerData(const char* userName, const char* versionTag) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CString line = Line("/getplayerdata");
  ZNAppendArg(line, userName);
  ZNAppendArg(line, versionTag);
  return QueueAndFlush(line);
}

int ZNClient::SetPlayerData(const char* versionTag, const void* data, int32_t n) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // A null pointer is accepted only together with a length of 0.
  if (n < 0 || (n > 0 && !data)) return 0;
  CString line = Line("/setplayerdata");
  // The name is converted as GetPlayerData's callers convert it
  // (ZNPlayerDataName), so the data is found again under the same name.
  ZNAppendArg(line, ZNPlayerDataName(m_account.UserName));
  ZNAppendArg(line, versionTag);
  ZNAppendArg(line, SignedNumber(n));
  // The raw bytes must follow their line directly, since the line announces their count n. Both
  // are queued under one lock and flushed together, so no other command can get between them.
  m_textOut.AppendLine(line);
  m_textOut.Append(data, n);
  return FlushTextQueue();
}

int ZNClient::SendRawLine(const char16_t* line) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return QueueAndFlush(ZNNarrowFull(line));
}
