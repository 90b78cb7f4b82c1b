/*
 * Keeps chat lines in memory and, while logging is on, writes them in batches to a numbered text
 * file. All state sits in one object behind S(). Beginning a session only stores its header; the
 * first line added with logging on moves that header into the pending queue, then the line follows
 * with its time stamp. A queue of 32 entries is flushed, and the flush chooses a file on its first
 * use and appends to it later. A smaller rest reaches the disk only through another flush, such as
 * the one made when the history is cleared.
 */
#include "frontend/chat_log.h"

#include <cstdio>
#include <string>

#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/file_stream.h"
#include "frontend/options_record.h"
#include "ui/interface_settings.h"

namespace chat_log_cpp {

constexpr int32_t kBatch = 32;
constexpr int32_t kFiles = 999;
constexpr const char* kFileFormat = "NetworkChats\\Chat%03d.txt";

struct State {
  std::vector<CWString> history;
  std::vector<CWString> pending;
  CWString sessionStart, sessionName;
  CString file;
  bool noFreeFile = false;
  ChatLogHooks hooks;
};
State& S() {
  static State s;
  return s;
}

std::tm Now() {
  if (S().hooks.now) return S().hooks.now();
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

bool Enabled() { return S().hooks.enabled ? S().hooks.enabled() != 0 : GetCurrentOptions().Int(OPT_LOG_NET_CHAT) != 0; }

CWString Wide(const std::string& ascii) {
  const std::u16string wide(ascii.begin(), ascii.end());
  return CWString(wide.c_str());
}

// The written form of a queued line: tags dropped; each backslash-n pair
// continues on a new line indented past the line's first colon.
std::string WrittenLine(const CWString& line) {
  CWString plain = line;
  StripMarkup(&plain);
  const std::u16string text(plain.c_str(), size_t(plain.GetLength()));
  const size_t colon = text.find(u':');
  // In "Ann: hello" the colon is at 3, so continuation lines get 5 spaces and start below the "h".
  // Without a colon, or with one in first place, there is no indent.
  const size_t indent = colon == std::u16string::npos || colon == 0 ? 0 : colon + 2;
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'n') {
      out += u'\n';
      out.append(indent, u' ');
      ++i;
    } else {
      out += text[i];
    }
  }
  out += u'\n';
  return std::string(CWString(out.c_str()).ToNarrow().c_str());
}

}  // namespace chat_log_cpp

using namespace chat_log_cpp;

void SetChatLogHooks(const ChatLogHooks& hooks) { S().hooks = hooks; }
const ChatLogHooks& GetChatLogHooks() { return S().hooks; }

void ResetChatLog() {
  // The hooks are copied out first because assigning a fresh State clears them too.
  const ChatLogHooks hooks = S().hooks;
  S() = State{};
  S().hooks = hooks;
}

const std::vector<CWString>& ChatLogHistory() { return S().history; }

// The header is held back until a line is logged. A session that logs no line leaves nothing in
// the file, because the next session's header replaces its own.
void ChatLogBeginSession(const CWString& name, int32_t isGame) {
  const std::tm t = Now();
  char stamp[64];
  std::snprintf(stamp, sizeof(stamp), "Session Start:  %02d/%02d/%04d  %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1,
                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  S().sessionStart = Wide(stamp);
  S().sessionName = Wide(isGame ? "Session Game Name:  " : "Session ZendarNet Channel:  ");
  S().sessionName += name;
}

void ChatLogBeginGameSession(const CWString& name) { ChatLogBeginSession(name, 1); }
void ChatLogBeginChannelSession(const CWString& name) { ChatLogBeginSession(name, 0); }

void ChatLogAddLine(const CWString& line) {
  State& s = S();
  s.history.push_back(line);
  // The history already has the line here, so it is kept with logging off too; a stored session
  // header also waits until logging is on.
  if (!Enabled()) return;
  if (s.sessionStart.GetLength() > 0) {
    // An empty entry separates sessions, except before the very first header of the run's file.
    if (!s.pending.empty() || s.file.GetLength() > 0) s.pending.push_back(CWString());
    s.pending.push_back(s.sessionStart);
    s.pending.push_back(s.sessionName);
    s.sessionStart = CWString();
    s.sessionName = CWString();
  }
  const std::tm t = Now();
  char stamp[16];
  std::snprintf(stamp, sizeof(stamp), "[%02d:%02d:%02d] ", t.tm_hour, t.tm_min, t.tm_sec);
  CWString stamped = Wide(stamp);
  stamped += line;
  s.pending.push_back(stamped);
  // Headers and separators count towards the 32. After a failed open the queue stays above the
  // limit, so each further logged line tries the flush again.
  if (int32_t(s.pending.size()) >= kBatch) ChatLogFlush();
}

int32_t ChatLogChooseFile() {
  State& s = S();
  for (int32_t i = 1; i <= kFiles; ++i)
    if (CFileManager::GetFileTime(kFileFormat, i) == 0) {
      char name[64];
      std::snprintf(name, sizeof(name), kFileFormat, i);
      s.file = name;
      return 1;
    }
  return 0;
}

void ChatLogFlush() {
  State& s = S();
  if (s.pending.empty()) return;
  const bool fresh = s.file.GetLength() == 0;
  if (fresh && !ChatLogChooseFile()) {
    // Every name is taken: no file is overwritten; the lines are dropped.
    if (!s.noFreeFile) LogWarning("chat log: all %d chat files exist; chat is not logged", kFiles);
    s.noFreeFile = true;
    s.pending.clear();
    return;
  }
  // Only a fresh file is opened without the keep flag; later batches need it, and the seek to the
  // end, to leave earlier ones in place.
  CFileStream file(s.file.c_str(), STREAM_WRITE | (fresh ? 0u : STREAM_KEEP_EXISTING | STREAM_RANDOM), 4096);
  if (!file.IsOk()) {
    if (fresh) s.file = CString();  // chosen again at the next try
    return;                         // the lines stay pending
  }
  if (!fresh) file.Seek(0, 2);
  for (const CWString& line : s.pending) {
    const std::string bytes = WrittenLine(line);
    file.Write(bytes.data(), uint32_t(bytes.size()));
  }
  s.pending.clear();
}

void ChatLogClearHistory() {
  S().history.clear();
  ChatLogFlush();
}

int32_t ChatLogDeleteFiles() {
  int32_t deleted = 0;
  for (int32_t i = 1; i <= kFiles; ++i) deleted += CFileManager::DeleteFile(kFileFormat, i) ? 1 : 0;
  return deleted;
}
