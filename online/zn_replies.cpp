// Reply lines of the online service: list lines, keyword replies, the ladder
// and user-information readers, and the switch to binary reading.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "engine/Misc/error.h"
#include "engine/Misc/registry.h"
#include "online/zn_client.h"
#include "online/zn_text.h"

namespace zn_replies_cpp {

// The next argument of the line.
CWString Token(CWString& rest) { return ZNNextToken(rest, 0); }

// Arguments are passed over by reading them as tokens, because a quoted one may contain spaces.
void Skip(CWString& rest, int n) {
  for (int i = 0; i < n; ++i) ZNNextToken(rest, 0);
}

bool Is(const CWString& word, const char16_t* name) { return EqualWStringNoCase(word, name) != 0; }

GUID ReadGuid(const CWString& token) { return GuidFromText(token.ToNarrow().c_str()); }

// "%d" / "%u" scan of a whole token: 1 and the value when it starts with a
// number.
int ScanToken(const CWString& token, uint32_t* value) {
  int pos = 0;
  return ZNScanNumber(token.c_str(), &pos, value);
}

}  // namespace zn_replies_cpp

using namespace zn_replies_cpp;

// The first character picks the path: a list sign goes to ParseListLine, a slash before a list
// sign marks an echo, and any other character is dropped and the next word taken as a keyword. An
// empty line returns 1 without any event.
int ZNClient::ParseReply(const char16_t* text, int echoed) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CWString line(text ? text : u"");
  if (line.IsEmpty()) return 1;
  char16_t first = line[0];
  if (first == '$' || first == '&' || first == '@') {
    CWString rest = line.MidFrom(1);
    CWString sub = ZNNextToken(rest, 0);
    if (ParseListLine(first, sub, rest, echoed)) return 1;
    // Not a list line: the word is tried as a keyword, without arguments.
    CWString none;
    return ParseKeyword(sub, none);
  }
  // "/$user ..." is read again as "$user ..." with echoed set to 1. The nested call locks m_lock a
  // second time, which works because the mutex is recursive.
  if (first == '/' && line.GetLength() > 1 && (line[1] == '$' || line[1] == '&' || line[1] == '@'))
    return ParseReply(line.c_str() + 1, 1);
  // The first character of a keyword reply carries no meaning.
  CWString rest = line.MidFrom(1);
  CWString keyword = ZNNextToken(rest, 0);
  return ParseKeyword(keyword, rest);
}

// Returns true once the sign and word are recognised, even if the line changes nothing, such as
// the removal of a game that is not listed. False sends ParseReply on to the keywords.
bool ZNClient::ParseListLine(char16_t form, const CWString& sub, CWString& rest, int echoed) {
  if (form == '$' && Is(sub, u"user")) {
    CWString nick = Token(rest);
    int32_t number = ZNReadInt(Token(rest));
    CWString note = Token(rest);
    GUID fingerprint = ReadGuid(Token(rest));
    if (m_gameStage == ZN_GAME_SET_UP) {
      // The name goes into the first slot with an empty Name. When all slots are taken it is not
      // recorded, but the event below is still raised.
      for (ZNGamePlayerSlot& slot : m_gamePlayers) {
        if (slot.Name[0]) continue;
        ZNCopyName(slot.Name, nick.c_str());
        slot.Result = 0;
        break;
      }
    }
    OnUserEnteredChannel(nick.c_str(), echoed ? note.c_str() : nullptr, number, fingerprint);
    return true;
  }
  if (form == '$' && Is(sub, u"channel")) {
    CWString name = Token(rest);
    Skip(rest, 2);
    CWString note = Token(rest);
    OnChannelAdded(name.c_str(), note.c_str());
    return true;
  }
  if (form == '$' && Is(sub, u"play")) {
    CWString name = Token(rest);
    Skip(rest, 2);
    uint32_t host = uint32_t(ZNReadInt(Token(rest)));
    GUID guid = ReadGuid(Token(rest));
    // A game already listed under this name keeps its record, and no second event is raised.
    if (m_gameList.Find(name.c_str()) >= 0) return true;
    ZNGameRecord game;
    game.Name = name;
    game.HostAddress = host;
    game.Guid = guid;
    m_gameList.Append(game);
    OnGameAdded(name.c_str(), nullptr, 0, 0, nullptr);
    return true;
  }
  if (form == '&' && Is(sub, u"user")) {
    CWString nick = Token(rest);
    CWString note = Token(rest);
    OnUserLeftChannel(nick.c_str(), echoed ? note.c_str() : nullptr);
    return true;
  }
  if (form == '&' && Is(sub, u"channel")) {
    CWString name = Token(rest);
    OnChannelRemoved(name.c_str());
    return true;
  }
  if (form == '&' && Is(sub, u"play")) {
    CWString name = Token(rest);
    int index = m_gameList.Find(name.c_str());
    // The removal event is raised only for a game that was in the list.
    if (index < 0) return true;
    m_gameList.RemoveAt(index);
    OnGameRemoved(name.c_str());
    return true;
  }
  if (form == '@' && Is(sub, u"play")) {
    CWString name = Token(rest);
    uint32_t value1 = ZNReadUnsigned(Token(rest));
    Skip(rest, 1);
    uint32_t host = uint32_t(ZNReadInt(Token(rest)));
    CWString guidText = Token(rest);
    CWString level = Token(rest);
    uint32_t players = ZNReadUnsigned(Token(rest));
    int index = m_gameList.Find(name.c_str());
    if (index >= 0) {
      ZNGameRecord& game = m_gameList[index];
      // A zero address means no new one was given, so the stored address stays.
      if (host) game.HostAddress = host;
      game.LevelName = level;
      game.Value1 = value1;
      game.PlayerCount = players;
      // Whatever follows the player count is handed on unsplit.
      OnGameChanged(name.c_str(), level.c_str(), value1, players, rest.c_str());
      return true;
    }
    ZNGameRecord game;
    game.Name = name;
    game.Guid = ReadGuid(guidText);
    game.HostAddress = host;
    game.LevelName = level;
    game.Value1 = value1;
    game.PlayerCount = players;
    // Set only for games first seen through this fuller line; those added by a "$play" line keep
    // 0.
    game.Detailed = 1;
    m_gameList.Append(game);
    OnGameAdded(name.c_str(), level.c_str(), value1, players, rest.c_str());
    return true;
  }
  return false;
}

// An unknown keyword returns 1 and is otherwise ignored. Some branches pass on the result of the
// method they call, so 0 can also mean that the line switched the connection to binary reading.
int ZNClient::ParseKeyword(const CWString& keyword, CWString& rest) {
  if (Is(keyword, u"bin")) return SwitchToBinary(ZNReadInt(Token(rest)), false);
  if (Is(keyword, u"getplayerdata")) {
    // Purpose and names are stored before the switch, since SwitchToBinary may complete the block
    // at once. Passing true keeps it from clearing them.
    m_binaryPurpose = "getplayerdata";
    m_binaryNames[0] = Token(rest).ToNarrow();
    m_binaryNames[1] = Token(rest).ToNarrow();
    return SwitchToBinary(ZNReadInt(Token(rest)), true);
  }
  if (Is(keyword, u"login")) {
    Skip(rest, 1);
    m_hostName = Token(rest);
    m_loginMessage = Token(rest);
    Skip(rest, 6);
    m_channelName = Token(rest);
    // Filled only while empty, so later joins leave the first channel's name in place.
    if (m_firstChannelName.IsEmpty()) m_firstChannelName = m_channelName;
    m_channelPassword = CWString();
    // The handler gets the text of a local copy, which stays valid even if the member is assigned
    // again during the call.
    CWString message = m_loginMessage;
    OnLoginResult(0, message.c_str());
    return 1;
  }
  if (Is(keyword, u"join")) {
    CWString channel = Token(rest);
    Skip(rest, 2);
    CWString password = Token(rest);
    ClearGamePlayers();
    m_channelName = channel;
    if (m_firstChannelName.IsEmpty()) m_firstChannelName = m_channelName;
    m_channelPassword = password;
    OnChannelJoined(channel.c_str(), password.c_str());
    return 1;
  }
  if (Is(keyword, u"send")) {
    CWString sender = Token(rest);
    CWString text = Token(rest);
    OnChannelMessage(sender.c_str(), text.c_str());
    return 1;
  }
  if (Is(keyword, u"msg")) {
    Skip(rest, 1);
    CWString party = Token(rest);
    Skip(rest, 1);
    CWString text = Token(rest);
    OnPrivateMessage(party.c_str(), text.c_str(), 0);
    return 1;
  }
  if (Is(keyword, u"msgc")) {
    CWString party = Token(rest);
    CWString text = Token(rest);
    OnPrivateMessage(party.c_str(), text.c_str(), 1);
    return 1;
  }
  if (Is(keyword, u"admin")) {
    OnAdminMessage(rest.c_str());
    return 1;
  }
  // The first six letters must match in case, the rest need not: "ladderM" selects kind 1, while
  // "ladderx" matches no entry and returns 0.
  if (keyword.Left(6) == CWString(u"ladder")) {
    static const char16_t* const kLadders[3] = {u"ladder", u"ladderm", u"ladderw"};
    int kind = -1;
    for (int i = 0; i < 3; ++i)
      if (Is(keyword, kLadders[i])) kind = i;
    if (kind < 0) return 0;
    m_ladderKind = kind;
    ParseLadder(rest);
    OnLadderReceived();
    return 1;
  }
  if (Is(keyword, u"plays")) return ParsePlays(rest);
  if (Is(keyword, u"playc")) return ParsePlayc(rest);
  if (Is(keyword, u"error")) {
    OnChannelMessage(u"", rest.c_str());
    return 1;
  }
  if (Is(keyword, u"whois")) {
    ParseWhois(rest);
    OnUserInfoReceived(0);
    return 1;
  }
  if (Is(keyword, u"syncstats")) {
    // ZNScanNumber advances pos, so each round reads the next number. At most seven are read, and
    // reading stops at the first that fails: "5 7 x" gives 5, 7 and zeros.
    uint32_t figures[9] = {};
    int pos = 0;
    for (int i = 0; i < 7; ++i)
      if (!ZNScanNumber(rest.c_str(), &pos, &figures[i])) break;
    OnServerStats(figures);
    return 1;
  }
  if (Is(keyword, u"info")) {
    CWString text = Token(rest);
    if (!text.IsEmpty()) OnServerInfo(text.c_str());
    return 1;
  }
  if (Is(keyword, u"nickok")) {
    OnNicknameAccepted();
    return 1;
  }
  return 1;
}

int ZNClient::ParsePlays(CWString& rest) {
  CWString t1 = Token(rest), t2 = Token(rest);
  // The handler can refuse to host; then no GUID is made and nothing is sent.
  if (!OnHostGameAccepted(0)) return 0;
  m_currentGame.Guid = ZNNewGuid();
  CString line("/plays");
  ZNAppendArg(line, ZNNarrowFull(t1));
  ZNAppendArg(line, ZNNarrowFull(t2));
  ZNAppendArg(line, GuidToText(m_currentGame.Guid));
  CString host;
  // The host address is an optional fourth argument: without the callback, or when it fails, the
  // line goes out with three.
  if (g_ZNClientServices.netSessionGetHostAddress && g_ZNClientServices.netSessionGetHostAddress(&host))
    ZNAppendArg(line, ZNNarrowFull(ZNEscapeText(host.ToWide().c_str(), 0)));
  return QueueAndFlush(line);
}

// A nonzero m_currentGame.HostAddress is the sign that a join request is waiting for this reply. A
// null GUID is reported as result 1 and a zero host as result 2, both before anything is queued.
int ZNClient::ParsePlayc(CWString& rest) {
  if (m_currentGame.HostAddress == 0) return 1;  // no join request waits
  GUID guid = ReadGuid(Token(rest));
  Skip(rest, 2);
  uint32_t host = ZNReadUnsigned(Token(rest));
  Skip(rest, 1);
  uint32_t port = ZNReadUnsigned(Token(rest));
  CString text = Token(rest).ToNarrow();
  if (IsNullGuid(guid)) return OnJoinGameResult(1, 0, 0, nullptr);
  if (host == 0) return OnJoinGameResult(2, 0, 0, nullptr);
  CString line("/playc");
  ZNAppendArg(line, GuidToText(guid));
  ZNAppendArg(line, ZNNarrowFull(m_currentGame.Name));
  ZNAppendArg(line, GuidToText(m_currentGame.Guid));
  m_textOut.AppendLine(line);
  // Cleared before the handlers run, so a further "playc" is ignored until a new request sets the
  // address.
  m_currentGame.HostAddress = 0;
  OnJoinGameResult(0, host, port, text.c_str());
  CWString self = m_account.UserName;
  OnUserEnteredChannel(self.c_str(), nullptr, m_ownUserNumber, m_dataFingerprint);
  return FlushTextQueue();
}

// Returns 1 when there is nothing to read and text lines may continue, and 0 when the connection
// was dropped or the bytes that follow belong to a block.
int ZNClient::SwitchToBinary(int32_t count, bool playerData) {
  if (!playerData) {
    // A raw block has no purpose: an earlier one's name is not reused.
    m_binaryPurpose = CString();
    m_binaryNames[0] = m_binaryNames[1] = CString();
  }
  if (count == 0) return 1;
  // Checked before Allocate, so the count in a reply cannot reserve more than ZN_MAX_PLAYER_DATA
  // bytes.
  if (count < 0 || uint32_t(count) > ZN_MAX_PLAYER_DATA) {
    DropConnection();
    return 0;
  }
  // Allocate refuses while an incomplete block is present, so the old one must be cleared first.
  m_binaryIn.Clear();
  m_binaryIn.Allocate(uint32_t(count));
  m_connectionState = ZN_STATE_PLAYER_DATA;
  // Bytes that came with the line belong to the block.
  int m = count < m_textIn.Count() ? count : m_textIn.Count();
  // With a count of 100 and 30 bytes queued, 30 are moved and 70 remain to be received. With a
  // count of 10, 10 are moved and the other 20 stay queued as text.
  if (m) {
    memcpy(m_binaryIn.RemainingData(), m_textIn.Data(), size_t(m));
    m_binaryIn.Advance(uint32_t(m));
    m_textIn.Consume(m);
  }
  // A running receive pass completes the block itself; a nested call per
  // line would let a hostile service drive the stack as deep as it likes.
  if (m_inReceive) return 0;
  if (m == count)
    OnReceive();
  else
    ContinueBinaryReceive();
  return 0;
}

// --- ladder ------------------------------------------------------------------------

int ZNClient::ParseLadder(CWString& rest) {
  // An unknown or unnamed kind returns before anything is cleared, so the previous rows and title
  // stay.
  int32_t kind = ZNReadInt(Token(rest));
  if (kind < 0 || kind >= int32_t(m_gameKindNames.size()) || m_gameKindNames[size_t(kind)].IsEmpty()) return 0;
  // Only name and date are blanked. Counts and score of unfilled rows keep old values, so check
  // Name before using them.
  for (ZNLadderRow& row : m_ladderRows) {
    row.Name[0] = 0;
    row.Date[0] = 0;
  }
  m_ladderTitle = m_gameKindNames[size_t(kind)];
  // Each row takes nine tokens, fields 0 to 8, of which 6 to 8 are read and dropped. The tenth
  // token after the kind is therefore the name of the second row.
  int field = 0, index = 0;
  // Ten rows fit the table; a further row ends the reading.
  while (index < ZN_LADDER_ROWS) {
    CWString token = Token(rest);
    ZNLadderRow& row = m_ladderRows[index];
    switch (field) {
      case 0:
        // ZNNextToken gives an empty token at the end of the line, so an empty name ends the
        // table; a quoted empty name does the same.
        if (token.IsEmpty()) return 1;
        ZNCopyName(row.Name, token.c_str());
        break;
      case 1: {
        double date = 0;
        // The temporary text lives until the end of the whole call, so its pointer is valid while
        // ZNCopyName reads it.
        ZNCopyName(row.Date, ZNScanDouble(token, &date) ? DateTimeText(date).c_str() : u"");
        break;
      }
      case 2: row.Count1 = ZNReadInt(token); break;
      case 3: row.Count2 = ZNReadInt(token); break;
      case 4: row.Count3 = ZNReadInt(token); break;
      case 5: {
        int32_t score = ZNReadInt(token);
        row.Score = score < 0 ? 0 : score;
        break;
      }
      default: break;
    }
    if (field == 8) {
      ++index;
      field = 0;
    } else {
      ++field;
    }
  }
  return 1;
}

// --- user information ------------------------------------------------------------------

void ZNClient::ParseWhois(CWString& rest) {
  ZNUserInfo& u = m_userInfo;
  // The blocks below are appended, so figures of the previous user must go first.
  u.ResetLists();
  u.Name = Token(rest);
  uint32_t v = 0;
  // A token without a number leaves the former kind in place, whereas age and gender below fall
  // back to 255.
  if (ScanToken(Token(rest), &v)) u.ShownGameKind = int32_t(v);
  Skip(rest, 1);
  CWString place = Token(rest);
  u.Email = Token(rest);
  Skip(rest, 1);
  u.Location = Token(rest);
  u.Age = ScanToken(Token(rest), &v) ? uint8_t(v) : 255;
  u.Gender = ScanToken(Token(rest), &v) ? uint8_t(v) : 255;
  u.Description = Token(rest);
  // Each block is a kind, a date and five periods of seven figures, 37 tokens in all. An empty,
  // unreadable or out-of-range kind ends the reading and keeps the blocks before it.
  while (!rest.IsEmpty()) {
    CWString kindToken = Token(rest);
    if (kindToken.IsEmpty()) break;
    uint32_t k = 0;
    if (!ScanToken(kindToken, &k) || int32_t(k) < 0 || int32_t(k) >= int32_t(m_nameTable1.size())) break;
    u.GameKinds.push_back(int32_t(k));
    double date = 0;
    u.LastPlayed.push_back(ZNScanDouble(Token(rest), &date) ? DateTimeText(date) : CWString());
    for (int period = 0; period < 5; ++period) {
      for (int i = 0; i < 7; ++i) {
        if (rest.IsEmpty() && DebugOutputSink) DebugOutputSink("ParseError");
        // A missing figure stays 0 and is still stored, so every block adds exactly five entries
        // to each list and the index b * 5 + p holds: block 1, period 1 is entry 6. Figures 3 and
        // 5 are read only to keep the tokens in step.
        uint32_t n = 0;
        ScanToken(Token(rest), &n);
        switch (i) {
          case 0: u.Victories.push_back(n); break;
          case 1: u.Defeats.push_back(n); break;
          case 2: u.Disconnects.push_back(n); break;
          case 4: u.Position.push_back(n); break;
          case 6: u.Ranks.push_back(n); break;
          default: break;
        }
      }
    }
  }
  if (place.IsEmpty()) {
    Translate(u.Place, "translateNotLoggedIn");
  } else {
    // The first character chooses the phrase and is then cut off: "#Lobby" gives
    // translateOnChannel_s with "Lobby".
    const char* key = place[0] == '#' ? "translateOnChannel_s" : place[0] == '$' ? "translateInGame_s"
                                                                                  : "translatePlaying_s";
    CWString name = place.MidFrom(1);
    u.Place = FormatTranslated(key, name.c_str());
  }
}

// --- dates ---------------------------------------------------------------------------------

int OleDateToSystemTime(double oleDate, CSystemTime* out) {
  // 1 January 100 to the last second of 31 December 9999.
  if (!(oleDate > -657435.0 && oleDate < 2958466.0)) return 0;
  // The whole part counts days from 30 December 1899 and the fraction is the time of day, without
  // regard to sign: -1.25 is 29 December 1899, 06:00. The negated range test above also rejects
  // NaN, which must not reach the integer casts.
  double dayPart = std::trunc(oleDate);
  int64_t day = int64_t(dayPart);
  int64_t seconds = std::llround(std::fabs(oleDate - dayPart) * 86400.0);
  // Rounding can fill a whole day: 1.999999 gives 86400 seconds, which become midnight of day 2.
  if (seconds >= 86400) {
    seconds -= 86400;
    day += oleDate < 0 ? -1 : 1;
  }
  // Days since 1970-01-01, then the civil date.
  int64_t z = day - 25569 + 719468;
  // z counts from 1 March of year 0, so a leap day comes last in its year. An era is 400 years or
  // 146097 days; doe is the day within it, yoe the year within it and doy the day within the
  // March-based year.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March as 0, so 10 and 11 are January and February and belong to the next
  // calendar year. Day 25569 gives era 4, yoe 369, doy 306 and mp 10, which is 1 January 1970.
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  int64_t y = yoe + era * 400 + (m <= 2);
  // The carry above can turn the last half second of 9999 into year 10000. Returning here leaves
  // *out untouched.
  if (y < 100 || y > 9999) return 0;
  out->year = uint16_t(y);
  out->month = uint16_t(m);
  out->day = uint16_t(d);
  // Sunday is 0. Before 1970 the remainder can be negative: day 0 gives -1, corrected to 6, a
  // Saturday.
  int64_t weekday = (day - 25569 + 4) % 7;  // 1970-01-01 was a Thursday
  out->dayOfWeek = uint16_t(weekday < 0 ? weekday + 7 : weekday);
  out->hour = uint16_t(seconds / 3600);
  out->minute = uint16_t(seconds / 60 % 60);
  out->second = uint16_t(seconds % 60);
  out->milliseconds = 0;
  return 1;
}

CWString FormatDateTimeText(const CSystemTime& t) {
  // Hours 0 and 12 both show as 12, so 00:05 becomes "12:05 AM" and 13:05 "1:05 PM".
  int hour = t.hour % 12 == 0 ? 12 : t.hour % 12;
  char text[64];
  snprintf(text, sizeof(text), "%u/%u/%04u %d:%02u %s", unsigned(t.month), unsigned(t.day), unsigned(t.year), hour,
           unsigned(t.minute), t.hour < 12 ? "AM" : "PM");
  return CString(text).ToWide();
}

CWString DateTimeText(double oleDate) {
  CSystemTime utc, local;
  // A date out of range gives empty text; a failed local conversion shows the UTC time instead.
  if (!OleDateToSystemTime(oleDate, &utc)) return CWString();
  if (!SystemTimeToLocal(utc, &local)) local = utc;
  return FormatDateTimeText(local);
}

GUID ZNNewGuid() {
  std::random_device device;
  uint8_t b[16];
  for (int i = 0; i < 16; i += 4) {
    uint32_t r = device();
    memcpy(b + i, &r, 4);
  }
  b[7] = uint8_t((b[7] & 0x0F) | 0x40);  // version 4, stored in Data3's high byte
  // Sets the top two bits to 10, the variant that goes with the version bits, so this byte lies
  // between 0x80 and 0xBF.
  b[8] = uint8_t((b[8] & 0x3F) | 0x80);
  GUID g;
  memcpy(&g, b, 16);
  return g;
}
