// The binary login handshake: the answers of the service, the login and
// account records, and the banner files a login answer brings.
#include <cstring>

#include "engine/Misc/file_manager.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/stream.h"
#include "online/zn_client.h"
#include "online/zn_text.h"

namespace zn_handshake_cpp {

// Bounded little-endian reader over an answer's payload; a read past the end
// fails and leaves the reader failed.
class AnswerReader {
 public:
  // Only the pointer is kept, so the payload must outlive the reader and everything Take hands
  // out.
  AnswerReader(const uint8_t* data, uint32_t n) : m_data(data), m_size(n) {}
  bool Ok() const { return m_ok; }
  // m_pos never exceeds m_size, so the subtraction cannot wrap, whereas m_pos + n could for a huge
  // n. With 10 bytes and m_pos at 6, a request for 5 fails because only 4 are left. On failure
  // *out is not set.
  bool Take(uint32_t n, const uint8_t** out) {
    if (!m_ok || n > m_size - m_pos) {
      m_ok = false;
      return false;
    }
    *out = m_data + m_pos;
    m_pos += n;
    return true;
  }
  uint32_t U32() {
    const uint8_t* p;
    // A failed read yields 0, which looks like a real value; callers must ask Ok() before relying
    // on what they read.
    if (!Take(4, &p)) return 0;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  uint8_t U8() {
    const uint8_t* p;
    return Take(1, &p) ? p[0] : 0;
  }
  GUID Guid() {
    GUID g = {};
    const uint8_t* p;
    if (!Take(16, &p)) return g;
    g.Data1 = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    g.Data2 = uint16_t(p[4] | p[5] << 8);
    g.Data3 = uint16_t(p[6] | p[7] << 8);
    memcpy(g.Data4, p + 8, 8);
    return g;
  }
  // A counted text, keeping at most its first ZN_MAX_ANSWER_TEXT bytes.
  CString Text() {
    uint32_t n = U32();
    const uint8_t* p;
    // All n bytes are consumed even when fewer are kept, so the next field is read from the right
    // place: a text of 300 bytes moves the reader by 300 and keeps 263.
    if (!Take(n, &p)) return CString();
    int keep = n > uint32_t(ZN_MAX_ANSWER_TEXT) ? ZN_MAX_ANSWER_TEXT : int(n);
    CString s(reinterpret_cast<const char*>(p), keep);
    s.SetLength(-1);  // a zero byte ends the text
    return s;
  }

 private:
  const uint8_t* m_data;
  uint32_t m_size;
  uint32_t m_pos = 0;
  bool m_ok = true;
};

// Builds a record by appending to bytes, low byte first whatever the machine's byte order:
// 0x01020304 becomes 04 03 02 01. Texts carry a length prefix and no terminator, the layout
// AnswerReader::Text reads.
class RecordWriter {
 public:
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  void U8(uint8_t v) { bytes.push_back(v); }
  void Guid(const GUID& g) {
    U32(g.Data1);
    bytes.push_back(uint8_t(g.Data2));
    bytes.push_back(uint8_t(g.Data2 >> 8));
    bytes.push_back(uint8_t(g.Data3));
    bytes.push_back(uint8_t(g.Data3 >> 8));
    bytes.insert(bytes.end(), g.Data4, g.Data4 + 8);
  }
  void Text(const CWString& text) {
    // Narrowed first, because the prefix must count the bytes written, not the wide characters.
    CString narrow = ZNNarrowFull(text);
    U32(uint32_t(narrow.GetLength()));
    bytes.insert(bytes.end(), narrow.c_str(), narrow.c_str() + narrow.GetLength());
  }
  void Text(const CString& narrow) {
    U32(uint32_t(narrow.GetLength()));
    bytes.insert(bytes.end(), narrow.c_str(), narrow.c_str() + narrow.GetLength());
  }
  std::vector<uint8_t> bytes;
};

// One name with its place in a table. 0xFF ends a list, so the highest usable index is 254.
struct NameEntry {
  uint8_t index;
  CWString text;
};

// Holds either the banner's bytes or just the GUID of one. The bytes pointer leads into the
// answer's payload and is valid only as long as that is.
struct Banner {
  bool content = false;
  GUID guid = {};
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
};

// Collects an accepted answer before any of it reaches the client's members.
struct LoginAnswer {
  CWString message;
  uint32_t counters[8] = {};
  std::vector<NameEntry> tables[3];
  uint8_t userNumber = 0;
  CWString channel;
  Banner banners[2];
};

// Positions of the eight figures in the order they arrive; -1 is dropped.
const int kCounterOrder[9] = {3, 0, 2, 1, 4, 5, -1, 6, 7};

// Reads the fields in their order of arrival, after the caller has taken the code. Steps need no
// checks of their own: once a read fails all later ones fail too, and the final Ok() reports it.
bool ReadAcceptedAnswer(AnswerReader& r, LoginAnswer* a) {
  r.U32();
  r.Text();
  a->message = r.Text().ToWide();
  const uint8_t* skipped;
  r.Take(8, &skipped);
  // The first figure goes to counters[3], the second to counters[0]; the seventh is read only to
  // step over it.
  for (int slot : kCounterOrder) {
    uint32_t v = r.U32();
    if (slot >= 0) a->counters[slot] = v;
  }
  for (auto& table : a->tables) {
    for (;;) {
      uint8_t index = r.U8();
      // The Ok() test is what ends the loop on a truncated answer: a failed U8 returns 0, not
      // 0xFF, and the loop would go on adding empty entries forever.
      if (!r.Ok() || index == 0xFF) break;
      table.push_back(NameEntry{index, r.Text().ToWide()});
    }
  }
  a->userNumber = r.U8();
  a->channel = r.Text().ToWide();
  for (Banner& b : a->banners) {
    b.size = r.U32();
    // A size of 0 means that a GUID follows instead of content.
    if (b.size == 0) {
      b.guid = r.Guid();
    } else {
      b.content = r.Take(b.size, &b.bytes);
    }
  }
  return r.Ok();
}

void ApplyTable(std::vector<CWString>& table, const std::vector<NameEntry>& entries) {
  for (const NameEntry& e : entries) {
    // Entries are merged, so names the answer does not mention stay. Index 5 in a table of 3 grows
    // it to 6, with 3 and 4 left empty.
    if (table.size() <= e.index) table.resize(size_t(e.index) + 1);
    table[e.index] = e.text;
  }
}

// The file name the banner is known by, writing a new banner file first.
CString StoreBanner(const Banner& b) {
  // Without content the banner is looked up by its GUID; a null GUID means no banner and gives an
  // empty name.
  if (!b.content) return IsNullGuid(b.guid) ? CString() : CFileManager::GetFileNameByGuid(b.guid);
  if (!CFileManager::IsActive()) return CString();
  CString name = CFileManager::MakeNextFileName("Banners\\????????.tex");
  // The counter wraps after its last number: a name already taken is not
  // written over.
  if (CFileManager::GetFileTime("%s", name.c_str()) != 0) return CString();
  CFileStream file(name.c_str(), STREAM_WRITE, 512);
  if (!file.IsOk()) return CString();
  file.Write(b.bytes, b.size);
  // The close enters a file written whole into the index and deletes any
  // other; only a whole file is named.
  const bool written = file.IsOk();
  // Close stands first in the condition so that it runs even after a failed write.
  if (!file.Close() || !written) return CString();
  return name;
}

}  // namespace zn_handshake_cpp

using namespace zn_handshake_cpp;

// Returns 1 only for code 0. A damaged answer drops the connection; a refusal passes the
// translated text to OnClientInfoRejected, and its original stays in m_clientInfoAnswer.
int ZNClient::HandleClientInfoAnswer(const uint8_t* payload, uint32_t n) {
  AnswerReader r(payload, n);
  uint32_t code = r.U32();
  CString message = r.Text();
  if (!r.Ok()) {
    DropConnection();
    return 0;
  }
  m_clientInfoAnswer = message;
  if (code == 0) return 1;
  CWString text;
  Translate(text, message.c_str());
  OnClientInfoRejected(int(code), text.c_str());
  return 0;
}

int ZNClient::HandleLoginAnswer(const uint8_t* payload, uint32_t n) {
  AnswerReader r(payload, n);
  uint32_t code = r.U32();
  if (!r.Ok()) {
    DropConnection();
    return 1;
  }
  // A refusal carries only a text after the code, and the members an accepted answer would fill
  // stay untouched.
  if (code != 0) {
    m_connectionState = ZN_STATE_LOGIN_ANSWER;
    CWString message = r.Text().ToWide();
    if (!r.Ok()) {
      DropConnection();
      return 1;
    }
    return OnLoginResult(int(code), message.c_str());
  }
  // Read whole before anything changes, so that a damaged answer leaves the
  // client as it was.
  LoginAnswer a;
  if (!ReadAcceptedAnswer(r, &a)) {
    DropConnection();
    return 1;
  }
  m_loginMessage = a.message;
  memcpy(m_serverCounters, a.counters, sizeof(m_serverCounters));
  ApplyTable(m_nameTable1, a.tables[0]);
  ApplyTable(m_nameTable2, a.tables[1]);
  ApplyTable(m_gameKindNames, a.tables[2]);
  m_ownUserNumber = a.userNumber;
  m_channelName = a.channel;
  // Set only while empty, so a later login keeps the channel of the first one.
  if (m_firstChannelName.IsEmpty()) m_firstChannelName = m_channelName;
  // A password from an earlier channel must not be sent with the new name by
  // JoinChannelWithPassword.
  m_channelPassword = CWString();
  m_bannerFile1 = StoreBanner(a.banners[0]);
  m_bannerFile2 = StoreBanner(a.banners[1]);
  // Set before the callback, so that the lobby can already issue commands such as AnnounceGame,
  // which requires this state.
  m_connectionState = ZN_STATE_LOGGED_IN;
  m_loginMessage = m_loginMessage.Replace(u"\r", u"");
  // The callback gets a local copy, whose text stays valid even if m_loginMessage is replaced
  // during the call.
  CWString message = m_loginMessage;
  OnLoginResult(0, message.c_str());
  return 1;
}

// The common start of both records: kind is 0 for a login and 1 for a new account.
std::vector<uint8_t> ZNClient::BuildRecordHead(const CWString& user, const CWString& password, uint32_t kind) {
  RecordWriter w;
  w.Text(user);
  w.Text(password);
  w.U32(kind);
  return w.bytes;
}

std::vector<uint8_t> ZNClient::BuildLoginData() {
  RecordWriter w;
  w.bytes = BuildRecordHead(m_account.UserName, m_account.Password, 0);
  w.U32(uint32_t(m_bannerGuids.size()));
  for (const GUID& g : m_bannerGuids) w.Guid(g);
  // Asked once, so that the flag written and the optional parts below agree.
  int reconnecting = IsReconnecting();
  w.U32(uint32_t(reconnecting));
  if (reconnecting) {
    w.Text(m_currentGame.Name);
    w.Text(m_currentGame.Password);
    w.Guid(m_currentGame.Guid);
    w.U32(g_ZNClientServices.getNetGameStartedFlag ? g_ZNClientServices.getNetGameStartedFlag() : 0u);
    w.Text(m_currentGame.LevelName);
    w.U32(m_currentGame.PlayerCount);
  }
  w.Guid(m_dataFingerprint);
  CString host;
  // The address is a trailing field: unless reconnecting with an address available, the record
  // ends at the fingerprint, without even an empty text.
  if (reconnecting && g_ZNClientServices.netSessionGetHostAddress && g_ZNClientServices.netSessionGetHostAddress(&host))
    w.Text(host);
  return w.bytes;
}

int ZNClient::SendLogin(const char16_t* user, const char16_t* password) {
  ZNClientLockGuard guard(this);
  m_account.UserName = user ? user : u"";
  m_account.Password = password ? password : u"";
  // Must follow the two assignments, because BuildLoginData takes name and password from
  // m_account.
  std::vector<uint8_t> record = BuildLoginData();
  m_connectionState = ZN_STATE_LOGIN_ANSWER;
  // State and receive are prepared before sending, so the answer's 4-byte length is already
  // expected when it arrives.
  m_lengthPending = true;
  BeginBinaryReceive(4);
  SendBinary(record.data(), uint32_t(record.size()));
  return 1;
}

int ZNClient::SendCreate(const char16_t* user, const char16_t* password, const char16_t* email, uint32_t number,
                         const char16_t* location, int32_t gender, int32_t age, const char16_t* description) {
  ZNClientLockGuard guard(this);
  m_account.UserName = user ? user : u"";
  m_account.Password = password ? password : u"";
  RecordWriter w;
  w.bytes = BuildRecordHead(m_account.UserName, m_account.Password, 1);
  w.Text(CWString(email ? email : u""));
  w.U32(number);
  w.Text(CWString(location ? location : u""));
  w.U8(uint8_t(age));
  w.U8(uint8_t(gender));
  w.Text(CWString(description ? description : u""));
  w.U32(uint32_t(m_bannerGuids.size()));
  for (const GUID& g : m_bannerGuids) w.Guid(g);
  // Stands where BuildLoginData writes its reconnect flag; being 0, no game fields follow.
  w.U32(0);
  w.Guid(m_dataFingerprint);
  m_connectionState = ZN_STATE_LOGIN_ANSWER;
  m_lengthPending = true;
  BeginBinaryReceive(4);
  SendBinary(w.bytes.data(), uint32_t(w.bytes.size()));
  return 1;
}
