// File transfer over the reliable stream 0xF0F0: the sender's job and the
// receiver, which writes a temporary file and moves it below the output
// folder.
#include <algorithm>
#include <cstring>

#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "net/net_stream.h"
#include "platform/system/file_system.h"

namespace net_file {

// Bytes ahead of the name in a record, four little-endian words: kind, file size, a zero word,
// name length. The name without a terminator follows, then the file data. Deliver() reads the same
// layout as 4 + 12 bytes, so both ends must change together.
constexpr uint32_t kRecordHeader = 16;
constexpr uint32_t kKindFile = 1;

// Lowest byte first whatever the machine's own order: 0x00010203 goes out as 03 02 01 00, and
// Get32 puts it back together.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool StartsWith(const std::string& s, const char* prefix) {
  const size_t n = strlen(prefix);
  return s.size() >= n && SameText(s.substr(0, n), prefix);
}

// The lower-case extension without its dot, which is the form the permits are stored in. A dot in
// a folder name does not count: "a.b\file" gives "".
std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('\\');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = name.substr(dot + 1);
  for (char& c : e) c = char(tolower(static_cast<unsigned char>(c)));
  return e;
}

bool Exists(const std::string& path) {
  sys::FileInfo info;
  return sys::GetFileInfo(path.c_str(), &info);
}

}  // namespace net_file


// Maps a name from a peer to a path relative to the output folder, or "" when it must be refused.
// An accepted result begins with "Download\", so it holds at least one backslash; FinishFile
// relies on that when it splits the path.
std::string NetFileTargetName(const char* raw) {
  if (!raw) return "";
  std::string name(raw);
  if (name.empty() || name.size() > kNetFileMaxName) return "";
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
      return "";
    if (c == '/') c = '\\';
  }
  // A leading separator would make the path absolute. The slashes are already unified here, so one
  // test covers both kinds.
  if (name[0] == '\\') return "";
  // Every component is a plain name: no "..", no ".", no empty one.
  for (size_t at = 0; at <= name.size();) {
    size_t end = name.find('\\', at);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(at, end - at);
    // Windows drops dots and spaces at the end of a name, so such a part could end up meaning
    // another file than the one checked here.
    if (part.empty() || part == "." || part == ".." || part.back() == '.' || part.back() == ' ') return "";
    at = end + 1;
  }
  const size_t slash = name.rfind('\\');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::string ext = net_file::Extension(name);
  // The two typed folders apply only to names with a folder: "x\a.lnd" becomes
  // "Download\Levels\a.lnd", while a bare "a.lnd" becomes "Download\a.lnd".
  const bool pathAndDot = slash != std::string::npos && name.find('.') != std::string::npos;
  if (pathAndDot && ext == "lnd") return "Download\\Levels\\" + base;
  if (pathAndDot && ext == "zco") return "Download\\Scripts\\Gametypes\\" + base;
  // Everything goes below Download\: a peer never writes beside it.
  if (pathAndDot && net_file::StartsWith(name, "Download\\")) return name;
  return "Download\\" + name;
}

// The configured folder wins over the file manager's. A non-empty result ends in a separator, so
// callers append relative paths directly; an empty one means there is nowhere to write.
std::string NetStreamOutputDir(const CNetStreams& streams) {
  std::string out = streams.m_outputDir;
  if (out.empty() && CFileManager::IsActive()) out = CFileManager::GetOutputDir().c_str();
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  return out;
}

// ---------------------------------------------------------------- sending

int CNetStreams::SendFile(DPNID peer, const char* name) {
  if (!name || !*name || !m_session) return 0;
  std::string path;
  if (!m_sourceDir.empty()) {
    path = m_sourceDir + "/" + name;
    for (char& c : path)
      if (c == '\\') c = '/';
  } else if (CFileManager::IsActive()) {
    // Only files lying on disk as a whole are sent.
    path = CFileManager::GetDiskPath(name).c_str();
    if (path.empty()) return 0;
  } else {
    return 0;
  }
  // One stream per peer carries the files one after another, and its m_sentFiles lets each name go
  // to that peer once, compared without regard to case.
  COutNet* out = FindOutStream(peer, kNetFileStreamId);
  if (!out) {
    out = new COutNet(this, kNetStreamChunk, peer, kNetFileStreamId, kNetStreamWindow);
    RegisterOut(out);
  }
  if (net_file::SameText(out->m_currentFile, name)) return 0;
  for (const std::string& sent : out->m_sentFiles)
    if (net_file::SameText(sent, name)) return 0;
  // While a record is under way, the name waits in the queue and SendFinished starts it later.
  // When the queue is full the name is dropped.
  if (out->m_busy) {
    for (const std::string& queued : out->m_queue)
      if (net_file::SameText(queued, name)) return 0;
    if (out->m_queue.size() < kNetFileMaxQueued) out->m_queue.push_back(name);
    return 0;
  }
  const uint32_t nameLength = uint32_t(strlen(name));
  if (nameLength > kNetFileMaxName) return 0;
  const sys::FileHandle file = sys::FileOpenRead(sys::HostPath(path.c_str()).c_str());
  if (file == sys::kNoFile) return 0;
  const int64_t size = sys::FileSize(file);
  std::vector<uint8_t> record;
  // The limit is tested on the 64-bit size before the casts to 32 bits below, so the size written
  // to the header is exact.
  bool ok = size >= 0 && size <= int64_t(kNetFileMaxSize);
  if (ok) {
    record.reserve(net_file::kRecordHeader + nameLength + size_t(size));
    net_file::Put32(record, net_file::kKindFile);
    net_file::Put32(record, uint32_t(size));
    net_file::Put32(record, 0);
    net_file::Put32(record, nameLength);
    record.insert(record.end(), name, name + nameLength);
    const size_t at = record.size();
    // Makes room for the data behind header and name, so the file is read straight into the record
    // without a second copy.
    record.resize(at + size_t(size));
    uint32_t done = 0;
    // A file that cannot be read completely is not sent.
    ok = size == 0 || (sys::FileRead(file, record.data() + at, uint32_t(size), &done) && done == uint32_t(size));
  }
  sys::FileClose(file);
  if (!ok) {
    ReportWarning("net: %s could not be read for sending", name);
    return 0;
  }
  // State is set only after the whole file is in memory. An early return above leaves the stream
  // idle and the name out of m_sentFiles, so the same file can be tried again.
  out->m_currentFile = name;
  out->m_busy = 1;
  out->m_record = std::move(record);
  out->m_offset = 0;
  out->m_budget = 65536;
  out->m_routine = COutNet::ROUTINE_PROGRESS;
  out->SendProgress();
  return 1;
}

// Runs the step the stream is at. SendFile sets PROGRESS, SendProgress moves on to FINISHED, and
// SendFinished goes back to NONE unless a queued file starts at once.
int COutNet::RunRoutine() {
  switch (m_routine) {
    case ROUTINE_PROGRESS:
      return SendProgress();
    case ROUTINE_FINISHED:
      return SendFinished();
    default:
      return 1;
  }
}

int COutNet::SendProgress() {
  if (!m_active) return 0;
  // A full window is no error: offset and routine stay as they are, and the next call goes on from
  // there.
  if (IsWindowFull()) return 1;
  const uint32_t total = uint32_t(m_record.size());
  auto& cb = m_owner->m_callbacks;
  // Reached on a call after the last chunk was written, not on the one that wrote it. A record
  // holds at least the header and one byte of name, so this is never true before something was
  // sent.
  if (m_offset >= total) {
    m_finalResends = kNetStreamFinalResends;
    if (cb.sendProgress) cb.sendProgress(cb.context, m_peer, total, total);
    m_routine = ROUTINE_FINISHED;
    return SendFinished();
  }
  uint32_t size = total - m_offset;
  // size goes in as everything that is left and comes back as what the chunk took, which is why
  // the offset advances by size and not by a fixed step.
  if (!WriteChunk(m_record.data() + m_offset, &size) || size == 0) return 0;
  m_offset += size;
  if (cb.sendProgress) cb.sendProgress(cb.context, m_peer, m_offset, total);
  return Flush();
}

int COutNet::SendFinished() {
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity of the
  // largest file for the life of the stream.
  std::vector<uint8_t>().swap(m_record);
  // Must be cleared before the loop below, or SendFile would put the name back into the queue
  // instead of starting it.
  m_busy = 0;
  m_routine = ROUTINE_NONE;
  m_sentFiles.push_back(m_currentFile);
  m_currentFile.clear();
  // SendFile sets m_busy when a transfer starts, which ends the loop. A queued file that cannot be
  // read leaves it at 0, so the next name gets its turn.
  while (!m_queue.empty() && !m_busy) {
    // A copy, because the erase destroys the queue's own string before SendFile uses the name.
    const std::string next = m_queue.front();
    m_queue.erase(m_queue.begin());
    m_owner->SendFile(m_peer, next.c_str());
  }
  return 1;
}

// ---------------------------------------------------------------- receiving

int CNetStreams::ExpectFile(DPNID from, const char* extension) {
  if (!from || !extension || !*extension || m_permits.size() >= kNetFileMaxPermits) return 0;
  std::string e(extension);
  for (char& c : e) c = char(tolower(static_cast<unsigned char>(c)));
  m_permits.push_back({from, e});
  return 1;
}

bool CNetStreams::TakeFilePermit(DPNID from, const std::string& name) {
  const std::string e = net_file::Extension(name);
  for (auto it = m_permits.begin(); it != m_permits.end(); ++it) {
    if (it->from != from || it->extension != e) continue;
    // A permit is used up by the first matching name, even if the temporary file cannot be opened
    // afterwards.
    m_permits.erase(it);
    return true;
  }
  return false;
}

// Progress through the current record, kept between calls of Deliver(). The normal path is KIND,
// HEADER, NAME, DATA, then a new object in KIND; SKIP passes over the rest of a refused record.
struct CInNet::Receive {
  enum State { KIND, HEADER, NAME, DATA, SKIP, BROKEN };
  State state = KIND;
  uint32_t fileSize = 0, nameLength = 0;
  std::string name;
  // Bytes still to come in DATA or SKIP. It is 64 bits wide because a refused header may announce
  // a name length and a file size whose sum does not fit into 32.
  uint64_t expected = 0;
  sys::FileHandle file = sys::kNoFile;
  std::string tempPath;
  // Replacing the object in the middle of a file removes the partial download. FinishFile resets
  // the handle first, so a completed file is not touched here.
  ~Receive() {
    if (file != sys::kNoFile) {
      sys::FileClose(file);
      sys::DeleteFile(tempPath.c_str());
    }
  }
};

namespace net_file {

// A free temporary path below Download\InternetTemp.
std::string TemporaryPath(const std::string& out) {
  const std::string folder = sys::HostPath((out + "Download\\InternetTemp").c_str());
  // The "/x" takes the place of a file name, since MakePathFolders is given a full file path, as
  // in FinishFile.
  sys::MakePathFolders((folder + "/x").c_str());
  std::string path = folder + "/InternetDownload.tmp";
  for (int n = 1; Exists(path) && n < kNetFileNameTries; ++n) path = folder + "/InternetDownload_" + std::to_string(n) + ".tmp";
  // The loop can also end because the tries ran out, so the last path is tested once more; ""
  // makes Deliver() refuse the file.
  return Exists(path) ? "" : path;
}

}  // namespace net_file

// Works through whatever has arrived, over several records if need be, and returns when the stream
// cannot supply the next piece. The following call resumes in the stored state.
int CInNet::Deliver() {
  if (!m_receiverInstalled) return 1;
  if (!m_file) m_file = std::make_unique<Receive>();
  CNetStreams& owner = *m_owner;
  // A refused record starts a fresh receive state: nothing of it (its name
  // least of all) carries over into the next record.
  auto refuse = [&](const char* why, uint64_t skip) {
    ++owner.m_refusedFiles;
    ReportWarning("net: refused a file from %08x: %s", m_peer, why);
    // This destroys the object that r in the loop refers to. After a refusal r must not be used
    // again, and each case goes straight to its break.
    m_file = std::make_unique<Receive>();
    m_file->state = skip ? Receive::SKIP : Receive::KIND;
    m_file->expected = skip;
  };
  for (;;) {
    // Bound anew each round, because refusals and completed records replace *m_file.
    Receive& r = *m_file;
    switch (r.state) {
      case Receive::KIND: {
        uint8_t word[4];
        uint32_t size = 4;
        if (!Read(word, &size, true)) return 1;
        if (net_file::Get32(word) != net_file::kKindFile) {
          // Without a size the rest of the stream cannot be framed.
          refuse("not a file record", 0);
          m_file->state = Receive::BROKEN;
        } else {
          r.state = Receive::HEADER;
        }
        break;
      }
      case Receive::HEADER: {
        uint8_t header[12];
        uint32_t size = 12;
        if (!Read(header, &size, true)) return 1;
        r.fileSize = net_file::Get32(header);
        r.nameLength = net_file::Get32(header + 8);
        r.name.clear();
        // The name has not been read yet, so both parts must be skipped to land on the next
        // record. Later refusals skip only file data.
        const uint64_t rest = uint64_t(r.nameLength) + r.fileSize;
        if (r.nameLength == 0 || r.nameLength > kNetFileMaxName) refuse("name length out of range", rest);
        else if (r.fileSize > kNetFileMaxSize) refuse("file over the size limit", rest);
        else r.state = Receive::NAME;
        break;
      }
      case Receive::NAME: {
        uint8_t buffer[kNetFileMaxName];
        if (r.name.size() >= r.nameLength || r.nameLength > sizeof buffer) {
          refuse("name length out of range", r.fileSize);
          break;
        }
        // The name may arrive in pieces; only the missing part is requested, so no file data is
        // swallowed with it.
        uint32_t size = r.nameLength - uint32_t(r.name.size());
        if (!Read(buffer, &size, false) || size == 0) return 1;
        r.name.append(reinterpret_cast<const char*>(buffer), size);
        if (r.name.size() < r.nameLength) break;
        const std::string out = NetStreamOutputDir(owner);
        // The name check sees a C string and stops at the first zero byte, while Extension() looks
        // at the full length. Refusing embedded zeros keeps both looking at the same name.
        if (NetFileTargetName(r.name.c_str()).empty() || memchr(r.name.data(), 0, r.name.size())) {
          refuse("unsafe file name", r.fileSize);
          break;
        }
        // Only a file this machine asked this peer for is taken.
        if (!owner.TakeFilePermit(m_peer, r.name)) {
          refuse("not asked for", r.fileSize);
          break;
        }
        r.tempPath = out.empty() ? "" : net_file::TemporaryPath(out);
        r.file = r.tempPath.empty() ? sys::kNoFile : sys::FileOpenWrite(r.tempPath.c_str(), false);
        if (r.file == sys::kNoFile) {
          refuse("no temporary file", r.fileSize);
          break;
        }
        // For an empty file this is 0, and the DATA case goes directly to FinishFile without
        // waiting for bytes.
        r.expected = r.fileSize;
        r.state = Receive::DATA;
        break;
      }
      case Receive::DATA:
      case Receive::SKIP: {
        if (r.expected > 0) {
          const uint32_t available = Available();
          if (available == 0) return 1;
          // Holds back small writes: with 10000 bytes expected and 1500 there, it waits; with 2049
          // there, it reads. The tail is exempt, as available then reaches expected or
          // IsRestReceived() holds.
          if (r.state == Receive::DATA && available < r.expected && available <= 2048 && !IsRestReceived()) return 1;
          uint8_t buffer[16384];
          // With 40000 bytes available and 20000 expected, the first round takes 16384 and the
          // second 3616, leaving the next record's bytes in the stream.
          uint32_t size = uint32_t(std::min<uint64_t>({uint64_t(available), r.expected, sizeof buffer}));
          Read(buffer, &size, false);
          if (size == 0) return 1;
          // Counted before the write, so that a failed write skips only what is still in the
          // stream.
          r.expected -= size;
          uint32_t done = 0;
          if (r.state == Receive::DATA && (!sys::FileWrite(r.file, buffer, size, &done) || done != size)) {
            // The fresh state's predecessor closes and deletes the temporary file.
            refuse("the temporary file could not be written", r.expected);
            break;
          }
          if (r.state == Receive::DATA && owner.m_callbacks.receiveProgress)
            owner.m_callbacks.receiveProgress(owner.m_callbacks.context, m_peer, uint32_t(r.fileSize - r.expected),
                                              r.fileSize);
          if (r.expected > 0) break;
        }
        if (r.state == Receive::DATA) FinishFile();
        m_file = std::make_unique<Receive>();
        break;
      }
      // No way leads out of this state: bytes are read and thrown away, as no record boundary can
      // be found again.
      case Receive::BROKEN: {
        uint8_t buffer[4096];
        uint32_t size = sizeof buffer;
        if (!Read(buffer, &size, false) || size == 0) return 1;
        break;
      }
    }
  }
}

// Moves the complete temporary file to its final name. Called from Deliver() with all bytes
// written; the name passed NetFileTargetName in the NAME state, so relative is not empty here.
void CInNet::FinishFile() {
  Receive& r = *m_file;
  CNetStreams& owner = *m_owner;
  // Closed before the rename, as Windows does not normally rename a file that is still open.
  // Resetting the handle also keeps ~Receive() from closing it twice or deleting by path.
  sys::FileClose(r.file);
  r.file = sys::kNoFile;
  const std::string out = NetStreamOutputDir(owner);
  const std::string relative = NetFileTargetName(r.name.c_str());
  const size_t slash = relative.rfind('\\');
  const std::string folder = relative.substr(0, slash + 1);
  const std::string file = relative.substr(slash + 1);
  const size_t dot = file.rfind('.');
  const std::string base = dot == std::string::npos ? file : file.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : file.substr(dot);
  std::string chosen = relative;
  // A taken name gets a number before its extension: "Download\Levels\a.lnd" becomes
  // "Download\Levels\a_1.lnd", then "a_2.lnd".
  for (int n = 1; net_file::Exists(sys::HostPath((out + chosen).c_str())) && n < kNetFileNameTries; ++n)
    chosen = folder + base + "_" + std::to_string(n) + ext;
  const std::string target = sys::HostPath((out + chosen).c_str());
  // Every numbered name taken: the file is refused, nothing is overwritten.
  if (net_file::Exists(target) || !sys::MakePathFolders(target.c_str()) ||
      !sys::RenameFile(r.tempPath.c_str(), target.c_str())) {
    sys::DeleteFile(r.tempPath.c_str());
    ++owner.m_refusedFiles;
    ReportWarning("net: no place for the received file %s", r.name.c_str());
    return;
  }
  r.tempPath.clear();
  // Compiled scripts from a peer are kept on disk but never indexed, so no
  // loader reaches them.
  if (CFileManager::IsActive() && net_file::Extension(chosen) != "zco") CFileManager::AddPath(out.c_str(), chosen.c_str());
  // For an empty file this is the only progress report, since the DATA case reports only after a
  // chunk.
  if (owner.m_callbacks.receiveProgress)
    owner.m_callbacks.receiveProgress(owner.m_callbacks.context, m_peer, r.fileSize, r.fileSize);
  if (owner.m_callbacks.received) {
    const int slot = owner.m_session ? owner.m_session->SlotOfDpnid(m_peer) : -1;
    // The receiver is told the path actually used, with any number added, relative to the output
    // folder; the slot is -1 without a session.
    owner.m_callbacks.received(owner.m_callbacks.context, slot, chosen.c_str());
  }
}
