#include "engine/Misc/file_manager.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Misc/archive.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/stream.h"
#include "platform/system/file_system.h"

namespace {

const uint32_t kProgramTag = 0x345A;  // "Z4"
const int kAliasSteps = 16;           // alias chains longer than this do not resolve

// --- folded text ---------------------------------------------------------------
// Names and paths are keyed without case, "/" equal to "\": each character is
// folded as it is hashed or compared, no folded copy is made.

struct FoldTable {
  unsigned char to[256];
  constexpr FoldTable() : to() {
    for (int c = 0; c < 256; ++c)
      to[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c == '/' ? '\\' : c);
  }
};
constexpr FoldTable kFold;

inline unsigned char FoldByte(char c) { return kFold.to[static_cast<unsigned char>(c)]; }
char FoldChar(char c) { return static_cast<char>(FoldByte(c)); }

std::string Fold(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = FoldChar(c);
  return key;
}

bool FoldEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldByte(a[i]) != FoldByte(b[i])) return false;
  return true;
}

// Orders as the folded forms do, byte by byte (unsigned).
int FoldCompare(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = FoldByte(a[i]), y = FoldByte(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Hash of folded text, fed in pieces: a folder's state is kept and each of
// its names added to a copy.
class FoldHash {
 public:
  FoldHash() = default;
  explicit FoldHash(std::string_view text) { Add(text); }
  void Add(std::string_view text) {
    for (char c : text) {
      word_ = word_ << 8 | FoldByte(c);
      if (++count_ == 8) {
        mixed_ = Mix(mixed_ ^ word_);
        word_ = 0;
        count_ = 0;
      }
    }
  }
  FoldHash With(std::string_view text) const {
    FoldHash h = *this;
    h.Add(text);
    return h;
  }
  uint32_t Value() const {
    uint64_t h = mixed_ ^ word_ ^ (uint64_t{count_} << 59);
    h = (h ^ h >> 33) * 0xFF51AFD7ED558CCDull;
    h = (h ^ h >> 33) * 0xC4CEB9FE1A85EC53ull;
    return static_cast<uint32_t>(h ^ h >> 33);
  }

 private:
  static uint64_t Mix(uint64_t h) {
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ h >> 29;
  }
  uint64_t mixed_ = 0x243F6A8885A308D3ull;
  uint64_t word_ = 0;
  unsigned count_ = 0;
};

uint32_t HashOf(std::string_view text) { return FoldHash(text).Value(); }

// Text kept until the index is dropped: copies with a terminator in blocks
// that never move.
class TextArena {
 public:
  std::string_view Keep(std::string_view text) {
    const size_t need = text.size() + 1;
    if (need > room_) {
      const size_t size = std::max(kBlock, need);
      blocks_.push_back(std::make_unique<char[]>(size));
      next_ = blocks_.back().get();
      room_ = size;
    }
    char* out = next_;
    memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    next_ += need;
    room_ -= need;
    return std::string_view(out, text.size());
  }
  void Clear() {
    blocks_.clear();
    next_ = nullptr;
    room_ = 0;
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t room_ = 0;
};

// Ids keyed by folded text: open addressing with linear probing, at most 70 %
// full, removal by shifting the run back. The keys live with the caller
// (keyOf(id)); a slot keeps the key's hash and id + 1 (0 is empty).
class FoldedIndex {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  template <class KeyOf>
  uint32_t Find(std::string_view key, uint32_t hash, const KeyOf& keyOf) const {
    if (slots_.empty()) return kNone;
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.id) return kNone;
      if (s.hash == hash && FoldEqual(keyOf(s.id - 1), key)) return s.id - 1;
    }
  }
  // The id of key, or newId entered for it (*added).
  template <class KeyOf>
  uint32_t FindOrAdd(std::string_view key, uint32_t hash, uint32_t newId, const KeyOf& keyOf, bool* added) {
    Reserve(count_ + 1);
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.id) {
        s = Slot{hash, newId + 1};
        ++count_;
        *added = true;
        return newId;
      }
      if (s.hash == hash && FoldEqual(keyOf(s.id - 1), key)) {
        *added = false;
        return s.id - 1;
      }
    }
  }
  void Remove(uint32_t id, uint32_t hash) {
    if (slots_.empty()) return;
    size_t i = hash & mask_;
    while (slots_[i].id && slots_[i].id != id + 1) i = (i + 1) & mask_;
    if (!slots_[i].id) return;
    --count_;
    // Later slots of the run move back when their home lies at or before the gap.
    for (size_t j = (i + 1) & mask_; slots_[j].id; j = (j + 1) & mask_) {
      const size_t home = slots_[j].hash & mask_;
      const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = Slot{};
  }
  // Room for n keys without growing (at most 70 % full).
  void Reserve(size_t n) {
    if (n * 10 <= slots_.size() * 7) return;
    size_t size = 64;
    while (size * 7 < n * 10) size *= 2;
    std::vector<Slot> old(size);
    old.swap(slots_);
    mask_ = size - 1;
    for (const Slot& s : old) {
      if (!s.id) continue;
      size_t i = s.hash & mask_;
      while (slots_[i].id) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }
  size_t Count() const { return count_; }
  void Clear() {
    std::vector<Slot>().swap(slots_);
    mask_ = 0;
    count_ = 0;
  }

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t id = 0;
  };
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

// Items at fixed addresses, appended in chunks.
template <class T>
class Chunks {
 public:
  T& operator[](size_t i) { return chunks_[i / kChunk][i % kChunk]; }
  const T& operator[](size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  size_t size() const { return size_; }
  T& push_back() {
    if (size_ == chunks_.size() * kChunk) chunks_.push_back(std::make_unique<T[]>(kChunk));
    return (*this)[size_++];
  }
  void pop_back() { (*this)[--size_] = T(); }
  void clear() {
    chunks_.clear();
    size_ = 0;
  }

 private:
  static constexpr size_t kChunk = 1024;
  std::vector<std::unique_ptr<T[]>> chunks_;
  size_t size_ = 0;
};

struct Location {
  std::string_view path;  // host path, or an alias target text (in the arena)
  std::string_view archiveName;  // the indexed name of the archive at this path (in the arena)
  uint64_t time = 0;
  uint32_t hash = 0;  // of the folded path
};

struct Node {
  std::string_view name;  // as last stored (in the arena)
  uint32_t hash = 0;      // of the folded name
  bool live = false;
  FileIndexEntry entry;
};

// The indexed names: nodes keep their address until the index is dropped; a
// removed node's place is reused.
class NameTable {
 public:
  static constexpr uint32_t kNone = FoldedIndex::kNone;

  Node& At(uint32_t id) { return nodes_[id]; }
  uint32_t Find(std::string_view name, uint32_t hash) const { return index_.Find(name, hash, KeyOf{this}); }
  // The node of name; a new one (live, the name and entry for the caller to
  // set) when missing.
  uint32_t FindOrAdd(std::string_view name, uint32_t hash, bool* added) {
    const uint32_t fresh = free_.empty() ? static_cast<uint32_t>(nodes_.size()) : free_.back();
    const uint32_t id = index_.FindOrAdd(name, hash, fresh, KeyOf{this}, added);
    if (*added) {
      if (free_.empty()) nodes_.push_back();
      else free_.pop_back();
      Node& node = nodes_[id];
      node.hash = hash;
      node.live = true;
      sorted_.clear();
    }
    return id;
  }
  void Remove(uint32_t id) {
    Node& node = nodes_[id];
    index_.Remove(id, node.hash);
    node = Node();
    free_.push_back(id);
    sorted_.clear();
  }
  void Reserve(size_t more) { index_.Reserve(index_.Count() + more); }
  size_t Count() const { return index_.Count(); }
  uint32_t End() const { return static_cast<uint32_t>(nodes_.size()); }
  // Live node ids in the order of their folded names; made again after a
  // name is added or removed.
  const std::vector<uint32_t>& Sorted() {
    if (sorted_.size() != Count()) {
      sorted_.clear();
      sorted_.reserve(Count());
      for (uint32_t id = 0; id < End(); ++id)
        if (nodes_[id].live) sorted_.push_back(id);
      std::sort(sorted_.begin(), sorted_.end(),
                [this](uint32_t a, uint32_t b) { return FoldCompare(nodes_[a].name, nodes_[b].name) < 0; });
    }
    return sorted_;
  }
  void Clear() {
    nodes_.clear();
    free_.clear();
    index_.Clear();
    std::vector<uint32_t>().swap(sorted_);
  }

 private:
  struct KeyOf {
    const NameTable* table;
    std::string_view operator()(uint32_t id) const { return table->nodes_[id].name; }
  };
  Chunks<Node> nodes_;
  std::vector<uint32_t> free_;
  FoldedIndex index_;
  std::vector<uint32_t> sorted_;
};

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return memcmp(&a, &b, sizeof(GUID)) < 0; }
};

struct FindSlot {
  std::string pattern;
  int position = -2;  // -2 closed, -1 before the first name, 0 exhausted, 1 after lastKey
  std::string lastKey;
};

struct IndexState {
  bool readAllHeaders = true;
  FileFilterCallback filter = nullptr;
  std::vector<std::string> extensions;  // folded
  std::string outputDir;
  std::string dataDir;
  TextArena text;  // names and location paths
  NameTable names;
  std::map<GUID, std::string_view, GuidLess> guids;  // the name a GUID's file is indexed under
  Chunks<Location> locations;
  FoldedIndex locationIndex;  // folded path -> location
  std::vector<FindSlot> slots;
  // The folders being scanned, by device and node.
  std::vector<std::pair<uint64_t, uint64_t>> scanning;
};

// Lives until the program ends; never destroyed, so no exit-order trouble.
IndexState& State() {
  static IndexState* state = new IndexState;
  return *state;
}

FileSettingsReader g_settingsReader = nullptr;

bool IsSep(char c) { return c == '/' || c == '\\'; }

std::string FormatV(const char* format, va_list args) {
  if (!format) return std::string();
  char small[512];
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (n < static_cast<int>(sizeof small)) return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(&out[0], out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string GuidText(const GUID& g) {
  char text[37];
  GuidToText(g, text);
  return text;
}

std::string JoinPath(const std::string& root, const std::string& rel) {
  std::string full = root;
  if (!full.empty() && !IsSep(full.back())) full += '/';
  full += rel;
  if (full.size() > FILE_PATH_MAX) full.resize(FILE_PATH_MAX);
  return full;
}

// "\srv\data" -> "/srv/data": settings write roots with "\".
std::string HostForm(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

int ReadSetting(const char* name, std::string* out) {
  if (!g_settingsReader) return 0;
  CString value;
  if (!g_settingsReader(name, &value)) return 0;
  *out = value.c_str();
  return 1;
}

// --- maps -------------------------------------------------------------------

uint64_t TimeOf(const FileIndexEntry& e) {
  IndexState& st = State();
  return e.location >= 0 && e.location < static_cast<int>(st.locations.size()) ? st.locations[e.location].time : 0;
}

void RemoveGuidMapping(const FileIndexEntry& e, std::string_view name) {
  if (!e.hasGuid) return;
  IndexState& st = State();
  auto it = st.guids.find(e.guid);
  if (it != st.guids.end() && FoldEqual(it->second, name)) st.guids.erase(it);
}

void RemoveNode(uint32_t id) {
  IndexState& st = State();
  const Node& node = st.names.At(id);
  RemoveGuidMapping(node.entry, node.name);
  st.names.Remove(id);
}

void RemoveLocationEntries(int location) {
  NameTable& names = State().names;
  for (uint32_t id = 0; id < names.End(); ++id) {
    const Node& node = names.At(id);
    if (node.live && node.entry.location == location) RemoveNode(id);
  }
}

// Gives a node its name and entry; the GUID's mapping follows.
std::string_view SetNode(uint32_t id, std::string_view name, const FileIndexEntry& e) {
  IndexState& st = State();
  Node& node = st.names.At(id);
  if (!node.name.data() || node.name != name) node.name = st.text.Keep(name);
  node.entry = e;
  if (e.hasGuid) st.guids[e.guid] = node.name;
  return node.name;
}

std::string_view StoreEntry(std::string_view name, const FileIndexEntry& e) {
  IndexState& st = State();
  bool added = false;
  const uint32_t id = st.names.FindOrAdd(name, HashOf(name), &added);
  if (!added) RemoveGuidMapping(st.names.At(id).entry, st.names.At(id).name);
  return SetNode(id, name, e);
}

// The location record of a path or a new one; *appended tells which.
int FindOrAddLocation(std::string_view path, uint32_t hash, uint64_t time, bool updateTime, bool* appended) {
  IndexState& st = State();
  const auto keyOf = [&st](uint32_t id) { return st.locations[id].path; };
  const uint32_t id =
      st.locationIndex.FindOrAdd(path, hash, static_cast<uint32_t>(st.locations.size()), keyOf, appended);
  if (!*appended) {
    if (updateTime) st.locations[id].time = time;
    return static_cast<int>(id);
  }
  Location& loc = st.locations.push_back();
  loc.path = st.text.Keep(path);
  loc.hash = hash;
  loc.time = time;
  return static_cast<int>(id);
}

int FindOrAddLocation(std::string_view path, uint64_t time, bool updateTime, bool* appended) {
  return FindOrAddLocation(path, HashOf(path), time, updateTime, appended);
}

void DropLastLocation() {
  IndexState& st = State();
  const uint32_t last = static_cast<uint32_t>(st.locations.size() - 1);
  st.locationIndex.Remove(last, st.locations[last].hash);
  st.locations.pop_back();
}

// Offers a file under its name (hash: of its folded form). The newest file wins a
// name; an older one with a distinct GUID stays reachable as ">" + its GUID.
// Returns the name it is stored under, or empty when it is left out. One
// lookup when the name is new.
std::string_view Offer(std::string_view name, uint32_t hash, const FileIndexEntry& e, uint64_t time) {
  IndexState& st = State();
  bool added = false;
  const uint32_t id = st.names.FindOrAdd(name, hash, &added);
  if (added) return SetNode(id, name, e);
  const FileIndexEntry old = st.names.At(id).entry;
  if (TimeOf(old) < time) {
    RemoveGuidMapping(old, st.names.At(id).name);
    if (old.hasGuid && e.hasGuid && old.guid != e.guid) StoreEntry(">" + GuidText(old.guid), old);
    // The old file's name (or its GUID name, when that is this same name)
    // gives way.
    RemoveGuidMapping(st.names.At(id).entry, st.names.At(id).name);
    return SetNode(id, name, e);
  }
  if (!old.hasGuid || !e.hasGuid || old.guid == e.guid) return std::string_view();
  const std::string alt = ">" + GuidText(e.guid);
  const uint32_t other = st.names.Find(alt, HashOf(alt));
  if (other != NameTable::kNone) {
    if (TimeOf(st.names.At(other).entry) >= time) return std::string_view();
    RemoveNode(other);
  }
  return StoreEntry(alt, e);
}

// --- the header probe --------------------------------------------------------

bool ExtensionListed(std::string_view rel) {
  IndexState& st = State();
  const size_t dot = rel.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = rel.substr(dot + 1);
  for (const std::string& e : st.extensions)
    if (FoldEqual(e, ext)) return true;
  return false;
}

// Reads the header fields named by flags (the magic word already read).
bool ReadHeaderFields(CStream& s, uint32_t flags, FileIndexEntry* e, uint32_t* length) {
  *length = 4;
  if (flags & FILE_HAS_NAME) {
    std::string name;
    if (!ReadShortText(s, &name)) return false;
    e->headerName = name.c_str();
    *length += 1 + static_cast<uint32_t>(name.size());
  }
  if (flags & FILE_HAS_VALUE) {
    if (!s.ReadU32(&e->value)) return false;
    *length += 4;
  }
  if (flags & FILE_HAS_GUID) {
    if (!s.ReadGuid(&e->guid)) return false;
    e->hasGuid = true;
    *length += 16;
  }
  return true;
}

// The longest plain header: the word, a name, a value, a GUID and an alias
// target.
const uint32_t kLongestPlainHeader = 4 + 256 + 4 + 16 + 256;

// Opens a file and reads its header.  False when the file is left out:
// it cannot be opened, is shorter than a header word, or its header is
// damaged or disagrees with the way it was read.
// A file a folder listing named is opened in that folder when it is open.
bool ProbeHeader(const std::string& full, const sys::OpenFolder* folder, const std::string& name, FileIndexEntry* e,
                 std::string* aliasTarget) {
  // One read of the file's start holds any plain header.
  uint8_t start[kLongestPlainHeader];
  uint32_t got = 0;
  if (folder && folder->IsOpen() ? !sys::ReadFileStartIn(*folder, name.c_str(), start, sizeof start, &got)
                                 : !sys::ReadFileStart(full.c_str(), start, sizeof start, &got))
    return false;
  if (got < 4) return false;
  uint32_t word = static_cast<uint32_t>(start[0] | start[1] << 8 | start[2] << 16) | static_cast<uint32_t>(start[3]) << 24;
  // Only a file starting with a zlib stream header can hold a compressed
  // header: such a file is read again through the inflater.
  const uint32_t cmf = word & 0xFF, flg = (word >> 8) & 0xFF;
  const bool zlib = (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
  if ((word & 0xFFFFFF) != FILE_HEADER_MAGIC && !zlib) return true;  // no header
  uint8_t* block = start;
  CMemoryStream plain(&block, &got, STREAM_READ | STREAM_NO_HEADER, -1, 0);
  CDiskStream inflated;
  CStream* s = &plain;
  bool compressed = false;
  if (!plain.ReadU32(&word)) return false;
  if ((word & 0xFFFFFF) != FILE_HEADER_MAGIC) {
    if (!inflated.OpenDiskFile(full.c_str(), STREAM_READ | STREAM_COMPRESSED | STREAM_NO_HEADER, 0, -1, 512) ||
        !inflated.ReadU32(&word) || (word & 0xFFFFFF) != FILE_HEADER_MAGIC)
      return true;  // no header
    s = &inflated;
    compressed = true;
  }
  uint32_t flags = word >> 24;
  if (((flags & FILE_COMPRESSED) != 0) != compressed) return false;
  uint32_t length = 0;
  if (!ReadHeaderFields(*s, flags, e, &length)) return false;
  e->flags = flags;
  e->offset = length;
  if (compressed) {
    // The body starts where the header's own zlib stream ended.
    if (!inflated.RestartCompression()) return false;
    e->offset = inflated.GetRawStreamOffset();
  }
  if (flags & FILE_ALIAS) {
    if (!ReadShortText(*s, aliasTarget) || aliasTarget->empty()) return false;
  }
  return true;
}


// --- archives ------------------------------------------------------------------

// Indexes the members of an archive; a damaged directory takes the archive
// itself out of the index and adds none of its members. A member whose bytes
// run past the end is indexed as stored and fails when opened.
void ReadArchive(const std::string& full, const std::string& archiveName, int location) {
  IndexState& st = State();
  ArchiveDirectory dir;
  if (!ReadArchiveDirectory(full.c_str(), &dir)) {
    const uint32_t id = st.names.Find(archiveName, HashOf(archiveName));
    if (id != NameTable::kNone) RemoveNode(id);
    return;
  }
  st.locations[location].time = dir.time;
  st.locations[location].archiveName = st.text.Keep(archiveName);
  st.names.Reserve(dir.records.size());
  FileIndexEntry e;
  for (const ArchiveRecord& r : dir.records) {
    e.flags = r.flags;
    e.offset = r.offset;
    // A size past the end stays past it (opening the member then fails); it
    // never becomes -1, the whole file.
    e.size = static_cast<int32_t>(std::min<uint32_t>(r.size, INT32_MAX));
    if (r.headerName.empty()) {
      if (!e.headerName.IsEmpty()) e.headerName = CString();
    } else {
      e.headerName = CString(r.headerName.c_str(), static_cast<int>(r.headerName.size()));
    }
    e.value = r.value;
    e.hasGuid = (r.flags & FILE_HAS_GUID) != 0;
    e.guid = r.guid;
    bool appended = false;
    e.location = (r.flags & FILE_ALIAS) ? FindOrAddLocation(r.aliasTarget, dir.time, false, &appended) : location;
    Offer(r.name, HashOf(r.name), e, dir.time);
  }
}

// --- adding files ----------------------------------------------------------------

// Indexes one disk file: full is its path, rel its indexed name, each with
// the hash of its folded form. A file a folder listing named (name) is
// probed in that open folder.
void AddFileAt(const std::string& full, uint32_t fullHash, const std::string& rel, uint32_t relHash,
               const sys::FileInfo& info, const sys::OpenFolder* folder = nullptr,
               const std::string& name = std::string()) {
  IndexState& st = State();
  const uint64_t time = info.lastWrite;
  const uint32_t known =
      st.locationIndex.Find(full, fullHash, [&st](uint32_t id) { return st.locations[id].path; });
  if (known != FoldedIndex::kNone) RemoveLocationEntries(static_cast<int>(known));  // indexed afresh

  bool probe = st.readAllHeaders || ExtensionListed(rel);
  FileIndexEntry e;
  std::string aliasTarget;
  // A stream opens no file past 2 GiB: such a file is left out like one
  // that cannot be opened; one the listing gives fewer bytes than a header
  // word is left out unopened.
  if (probe && (info.size > INT32_MAX || info.size < 4 || !ProbeHeader(full, folder, name, &e, &aliasTarget))) return;

  bool appended = false;
  if (e.flags & FILE_ALIAS)
    e.location = FindOrAddLocation(aliasTarget, time, false, &appended);
  else
    e.location = FindOrAddLocation(full, fullHash, time, true, &appended);

  bool isArchive = probe && e.value == ARCHIVE_VALUE && !(e.flags & FILE_ALIAS);
  if (st.filter && !st.filter(rel.c_str(), e.hasGuid ? &e.guid : nullptr, isArchive ? 1 : 0)) {
    if (appended) DropLastLocation();
    return;
  }
  const std::string_view chosen = Offer(rel, relHash, e, time);
  if (chosen.empty()) {
    if (appended) DropLastLocation();
    return;
  }
  if (isArchive) ReadArchive(full, std::string(chosen), e.location);
}

// A folder a scan has listed already: its relative name (ending in "\")
// and what the listing told of it.
struct ListedFolder {
  std::string prefix;
  const sys::FileInfo* info;
};

void AddPattern(const std::string& root, const std::string& pattern, const ListedFolder* listed = nullptr);

// Continues the pattern with each listed entry of the prefix folder whose name
// matches the component.
void ScanEntries(const std::string& root, const std::string& prefix, const std::vector<sys::FolderEntry>& entries,
                 const sys::OpenFolder& open, const std::string& component, const std::string& rest) {
  // "*" takes every listed name without a separator.
  const bool anyName = component == "*";
  // A file's name and path are the folder's with the listed name added: the
  // folder's part and its hash are made once.
  std::string rel = prefix, full = JoinPath(root, prefix);
  const size_t relBase = rel.size(), fullBase = full.size();
  const FoldHash relHash(rel), fullHash(full);
  if (rest.empty()) {
    State().names.Reserve(entries.size());
    State().locationIndex.Reserve(State().locationIndex.Count() + entries.size());
  }
  std::string marked;
  for (const sys::FolderEntry& entry : entries) {
    // Only folders lead on to further components; only files end the pattern.
    if (rest.empty() == entry.info.isFolder) continue;
    // A "?" in a listed name is no wildcard: it matches as another character,
    // and such a name is scanned on only as a folder, by its path.
    const bool hasMark = entry.name.find('?') != std::string::npos;
    if (hasMark && rest.empty()) continue;
    const std::string* name = &entry.name;
    if (hasMark) {
      marked = entry.name;
      std::replace(marked.begin(), marked.end(), '?', 'x');
      name = &marked;
    }
    if (anyName ? name->find_first_of("/\\") != std::string::npos : !MatchWildcard(component.c_str(), name->c_str()))
      continue;
    if (!rest.empty()) {
      if (prefix.empty() && FoldEqual(*name, "MODS")) continue;  // mods are added one by one
      if (!hasMark) {
        const ListedFolder folder{prefix + *name + "\\", &entry.info};
        AddPattern(root, prefix + *name + rest, &folder);
      } else {
        AddPattern(root, prefix + *name + rest);
      }
    } else {
      if (fullBase + entry.name.size() >= FILE_PATH_MAX) continue;
      rel.resize(relBase);
      rel += entry.name;
      full.resize(fullBase);
      full += entry.name;
      AddFileAt(full, fullHash.With(entry.name).Value(), rel, relHash.With(entry.name).Value(), entry.info, &open,
                entry.name);
    }
  }
}

void AddPattern(const std::string& root, const std::string& pattern, const ListedFolder* listed) {
  size_t wild = pattern.find_first_of("*>?");
  if (wild == std::string::npos) {
    CFileManager::AddPath(root.c_str(), pattern.c_str());
    return;
  }
  size_t slash = pattern.rfind('\\', wild);
  size_t compStart = slash == std::string::npos ? 0 : slash + 1;
  std::string prefix = pattern.substr(0, compStart);
  size_t compEnd = pattern.find('\\', wild);
  if (compEnd == std::string::npos) compEnd = pattern.size();
  std::string component = pattern.substr(compStart, compEnd - compStart);
  std::string rest = pattern.substr(compEnd);

  if (root.size() + prefix.size() >= FILE_PATH_MAX) return;
  std::string folder = JoinPath(root, prefix);
  // A folder link back to a folder being scanned would never end. The
  // folder is known by device and node: from its parent's listing when the
  // scan comes straight from there, else asked for.
  sys::FileInfo asked;
  const sys::FileInfo* info = listed && listed->prefix == prefix ? listed->info : nullptr;
  if (!info) {
    if (!sys::GetFileInfo(folder.c_str(), &asked)) return;
    info = &asked;
  }
  const std::pair<uint64_t, uint64_t> identity(info->device, info->node);
  std::vector<std::pair<uint64_t, uint64_t>>& scanning = State().scanning;
  if (std::find(scanning.begin(), scanning.end(), identity) != scanning.end()) return;
  // One listing serves every scan of this folder.
  std::vector<sys::FolderEntry> entries;
  sys::OpenFolder open;
  if (!sys::ListFolder(folder.c_str(), &entries, &open)) return;
  std::sort(entries.begin(), entries.end(),
            [](const sys::FolderEntry& a, const sys::FolderEntry& b) { return a.name < b.name; });
  scanning.push_back(identity);
  for (size_t gt = component.find('>'); gt != std::string::npos; gt = component.find('>')) {
    ScanEntries(root, prefix, entries, open, component.substr(0, gt) + "*", "\\>" + component.substr(gt + 1) + rest);
    component[gt] = '*';
  }
  ScanEntries(root, prefix, entries, open, component, rest);
  State().scanning.pop_back();
}

void ScanPathList(const std::string& list) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string element = list.substr(start, end - start);
    start = end + 1;
    size_t slash = element.find('/');
    if (element.empty() || slash == std::string::npos) continue;
    std::string root = element.substr(0, slash);
    std::string pattern = element.substr(slash + 1);
    if (root.find_first_of("*?<>") != std::string::npos) continue;
    if (root.empty() || root[0] != '\\') continue;  // roots are absolute
    std::replace(pattern.begin(), pattern.end(), '/', '\\');
    AddPattern(HostForm(root), pattern);
  }
}

void IndexProgram(const char* programFileName, const char* productName, const char* appGuidText) {
  if (!programFileName || !*programFileName) return;
  IndexState& st = State();
  FileIndexEntry e;
  e.flags = FILE_HAS_NAME | FILE_HAS_VALUE;
  e.headerName = productName ? productName : "";
  e.value = kProgramTag;
  e.guid = TextToGuid(appGuidText);
  e.hasGuid = !IsNullGuid(e.guid);
  if (e.hasGuid) e.flags |= FILE_HAS_GUID;
  bool appended = false;
  e.location = FindOrAddLocation(sys::ProgramPath(), 0, true, &appended);
  const uint32_t id = st.names.Find(programFileName, HashOf(programFileName));
  if (id != NameTable::kNone) RemoveNode(id);
  StoreEntry(programFileName, e);
}


// --- lookups ---------------------------------------------------------------------

const Node* FindNode(std::string_view name) {
  IndexState& st = State();
  const uint32_t id = st.names.Find(name, HashOf(name));
  return id == NameTable::kNone ? nullptr : &st.names.At(id);
}

const FileIndexEntry* Resolve(const std::string& name, std::string* locationPath) {
  IndexState& st = State();
  std::string current = name;
  for (int step = 0; step < kAliasSteps; ++step) {
    const Node* node = FindNode(current);
    if (!node) return nullptr;
    const FileIndexEntry& e = node->entry;
    if (e.location < 0 || e.location >= static_cast<int>(st.locations.size())) return nullptr;
    const std::string_view path = st.locations[e.location].path;
    if (!(e.flags & FILE_ALIAS)) {
      if (locationPath) *locationPath = path;
      return &e;
    }
    if (!path.empty() && path[0] == '>') {
      auto g = st.guids.find(TextToGuid(path.data() + 1));
      if (g == st.guids.end()) return nullptr;
      current = g->second;
    } else {
      current = path;
    }
  }
  FileLogWarning("Alias chain does not end: %s", name.c_str());
  return nullptr;
}

bool g_active = false;

const char* OutputDirText() { return State().outputDir.c_str(); }

}  // namespace

// ---------------------------------------------------------------------------

void CFileManager::SetSettingsReader(FileSettingsReader reader) { g_settingsReader = reader; }
FileSettingsReader CFileManager::GetSettingsReader() { return g_settingsReader; }

bool CFileManager::IsActive() { return g_active; }

void CFileManager::Init(const char* programFileName, const char* productName, const char* appGuidText,
                        FileFilterCallback filter, const char* extraPathList, const char* extensionList) {
  Shutdown();
  IndexState& st = State();
  g_active = true;
  SetFileIndexActive(true);
  SetTraceFolderProvider(OutputDirText);
  st.filter = filter;
  st.readAllHeaders = extensionList == nullptr;
  if (extensionList) {
    std::string list = extensionList;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(';', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) st.extensions.push_back(Fold(list.substr(start, end - start)));
      start = end + 1;
    }
  }
  std::string output;
  if (ReadSetting("OutputDir", &output) && !output.empty() && !IsSep(output.back())) output += '/';
  st.outputDir = output;
  CString data;
  ReadDataPath(data);
  st.dataDir = data.c_str();

  std::string scanList;
  bool hasDataPath = ReadSetting("DataPath", &scanList) != 0;
  if (extraPathList && *extraPathList) scanList += std::string(";") + extraPathList;
  CString documents;
  if (ReadMyDocumentsFolder(documents)) st.outputDir = std::string(documents.c_str()) + "/";
  if (!st.outputDir.empty()) {
    // The whole output tree is indexed; roots are written with "\".
    std::string root = st.outputDir;
    while (root.size() > 1 && IsSep(root.back())) root.pop_back();
    std::replace(root.begin(), root.end(), '/', '\\');
    scanList += ";" + root + "/>";
  }
  if (hasDataPath && !scanList.empty()) ScanPathList(scanList);
  IndexProgram(programFileName, productName, appGuidText);
}

void CFileManager::Shutdown() {
  IndexState& st = State();
  st.names.Clear();
  st.guids.clear();
  st.locations.clear();
  st.locationIndex.Clear();
  st.text.Clear();
  st.slots.clear();
  st.extensions.clear();
  st.outputDir.clear();
  st.dataDir.clear();
  st.filter = nullptr;
  st.readAllHeaders = true;
  g_active = false;
  SetFileIndexActive(false);
}

CString CFileManager::GetOutputDir() { return CString(State().outputDir.c_str()); }
CString CFileManager::GetDataPath() { return CString(State().dataDir.c_str()); }

int CFileManager::ReadDataPath(CString& out) {
  out = "";
  std::string value;
  if (!ReadSetting("DataPath", &value)) return 0;
  value = value.substr(0, value.find(';'));
  size_t slash = value.rfind('/');
  if (slash == std::string::npos) return 0;
  out = (HostForm(value.substr(0, slash)) + "/").c_str();
  return 1;
}

int CFileManager::ReadOutputDir(CString& out) {
  std::string value;
  if (!ReadSetting("OutputDir", &value)) return 0;
  if (value.empty() || !IsSep(value.back())) value += '/';
  CString documents;
  if (ReadMyDocumentsFolder(documents)) value = std::string(documents.c_str()) + "/";
  out = value.c_str();
  return 1;
}

int CFileManager::ReadMyDocumentsFolder(CString& out) {
  std::string value;
  if (!ReadSetting("MyDocumentsFolder", &value)) return 0;
  size_t sep = value.find_last_of("\\/");
  std::string part = sep == std::string::npos ? value : value.substr(sep + 1);
  if (part.empty() || part == "." || part == "..") return 0;
  std::string documents = sys::DocumentsFolder();
  if (documents.empty()) return 0;
  out = (documents + "/" + part).c_str();
  return 1;
}

void CFileManager::AddPath(const char* root, const char* relativeName) {
  if (!relativeName) return;
  const std::string full = JoinPath(root ? root : "", relativeName);
  sys::FileInfo info;
  if (!sys::GetFileInfo(full.c_str(), &info) || info.isFolder) return;
  const std::string rel = relativeName;
  AddFileAt(full, HashOf(full), rel, HashOf(rel), info);
}

void CFileManager::AddMod(const char* name) {
  if (!IsSafeOutputName(name)) return;  // stays below the data folder
  AddPath(State().dataDir.c_str(), (std::string("Mods\\") + name).c_str());
}

void CFileManager::RemoveFile(const char* name) {
  IndexState& st = State();
  const std::string_view key = name ? name : "";
  const uint32_t id = st.names.Find(key, HashOf(key));
  if (id == NameTable::kNone) return;
  const FileIndexEntry& e = st.names.At(id).entry;
  if (e.value == ARCHIVE_VALUE && !(e.flags & FILE_ALIAS))
    RemoveLocationEntries(e.location);
  else
    RemoveNode(id);
}

uint64_t CFileManager::GetFileTime(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string name = FormatV(format, args);
  va_end(args);
  if (!g_active) {
    sys::FileInfo info;
    return sys::GetFileInfo(name.c_str(), &info) && !info.isFolder ? info.lastWrite : 0;
  }
  const FileIndexEntry* e = Resolve(name, nullptr);
  return e ? TimeOf(*e) : 0;
}

uint32_t CFileManager::GetFileValue(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string name = FormatV(format, args);
  va_end(args);
  const FileIndexEntry* e = Resolve(name, nullptr);
  return e ? e->value : 0;
}

const GUID* CFileManager::GetFileGuid(const char* format, ...) {
  static const GUID zero = {};
  va_list args;
  va_start(args, format);
  std::string name = FormatV(format, args);
  va_end(args);
  const FileIndexEntry* e = Resolve(name, nullptr);
  return e ? &e->guid : &zero;
}

const char* CFileManager::GetFileHeaderName(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string name = FormatV(format, args);
  va_end(args);
  const FileIndexEntry* e = Resolve(name, nullptr);
  return e ? e->headerName.c_str() : nullptr;
}

CString CFileManager::FindFileByGuid(const GUID& guid) {
  IndexState& st = State();
  auto it = st.guids.find(guid);
  return it == st.guids.end() ? CString() : CString(it->second.data(), static_cast<int>(it->second.size()));
}

CString CFileManager::GetDiskPath(const char* name) {
  std::string path;
  const FileIndexEntry* e = Resolve(name ? name : "", &path);
  return e && e->size == -1 ? CString(path.c_str()) : CString();
}

CString CFileManager::GetArchiveName(const char* name) {
  const FileIndexEntry* e = Resolve(name ? name : "", nullptr);
  if (!e || e->size == -1) return CString();
  const std::string_view archive = State().locations[e->location].archiveName;
  return CString(archive.data(), static_cast<int>(archive.size()));
}

const FileIndexEntry* CFileManager::FindEntry(const char* name, CString* locationPath) {
  std::string path;
  const FileIndexEntry* e = Resolve(name ? name : "", &path);
  if (e && locationPath) *locationPath = path.c_str();
  return e;
}

bool CFileManager::IsSafeOutputName(const char* name) {
  if (!name || !*name || IsSep(name[0])) return false;
  if (strchr(name, ':')) return false;  // drive names and streams
  const char* p = name;
  while (*p) {
    const char* end = p;
    while (*end && !IsSep(*end)) ++end;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = *end ? end + 1 : end;
  }
  return strlen(name) < FILE_PATH_MAX;
}

// --- file operations ---------------------------------------------------------

int CFileManager::DeleteFile(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string name = FormatV(format, args);
  va_end(args);
  std::string path;
  const FileIndexEntry* e = Resolve(name, &path);
  if (!e) return 0;
  if (e->size == -1) sys::DeleteFile(path.c_str());
  RemoveFile(name.c_str());
  return 1;
}

int CFileManager::DeleteFolder(const char* relativeFolder) {
  if (!IsSafeOutputName(relativeFolder)) return 0;
  std::string folder = relativeFolder;
  if (!IsSep(folder.back())) folder += '\\';
  std::vector<sys::FolderEntry> entries;
  std::string host = JoinPath(State().outputDir, folder);
  if (!sys::ListFolder(host.c_str(), &entries)) return 0;
  for (const sys::FolderEntry& entry : entries) {
    std::string rel = folder + entry.name;
    if (entry.info.isFolder) {
      DeleteFolder(rel.c_str());
    } else {
      sys::DeleteFile(JoinPath(State().outputDir, rel).c_str());
      RemoveFile(rel.c_str());
    }
  }
  sys::RemoveFolder(host.c_str());
  return 1;
}

namespace {

// Copies into "<dest>.tmp", renamed over dest only when complete.
bool CommitCopy(bool ok, const std::string& dest) {
  const std::string temp = dest + ".tmp";
  if (ok && sys::RenameFile(temp.c_str(), dest.c_str())) return true;
  sys::DeleteFile(temp.c_str());
  return false;
}

bool CopyRawRange(const std::string& archive, uint32_t offset, int32_t size, const std::string& dest) {
  CDiskStream in(archive.c_str(), STREAM_READ | STREAM_NO_HEADER, offset, size, 512);
  CDiskStream out((dest + ".tmp").c_str(), STREAM_WRITE, 0, -1, 512);
  std::vector<uint8_t> chunk(16384);
  uint32_t left = static_cast<uint32_t>(size);
  while (left > 0 && in.IsOk() && out.IsOk()) {
    uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(chunk.size()));
    in.Read(chunk.data(), n);
    out.Write(chunk.data(), n);
    left -= n;
  }
  bool ok = in.IsOk() && out.IsOk();
  in.Close();
  if (!out.Close()) ok = false;
  return CommitCopy(ok, dest);
}

}  // namespace

int CFileManager::CopyToOutput(const char* destination, const char* sourceFormat, ...) {
  va_list args;
  va_start(args, sourceFormat);
  std::string source = FormatV(sourceFormat, args);
  va_end(args);
  if (!IsSafeOutputName(destination)) return 0;
  std::string path;
  const FileIndexEntry* e = Resolve(source, &path);
  if (!e) return 0;
  FileIndexEntry entry = *e;
  IndexState& st = State();
  std::string dest = JoinPath(st.outputDir, destination);
  if (entry.size == -1) {
    if (!sys::MakePathFolders(dest.c_str())) return 0;
    if (!sys::CopyFile(path.c_str(), dest.c_str(), true)) return 0;
    AddPath(st.outputDir.c_str(), destination);
    return 1;
  }
  uint32_t f = entry.flags;
  bool raw = ((f & FILE_COMPRESSED) && (f & FILE_COPY_COMPRESSED)) ||
             !(f & (FILE_COMPRESSED | FILE_COPY_COMPRESSED | FILE_TEXT));
  if (raw) {
    sys::MakePathFolders(dest.c_str());
    if (!CopyRawRange(path, entry.offset, entry.size, dest)) return 0;
    AddPath(st.outputDir.c_str(), destination);
    return 1;
  }
  CFileStream in(source.c_str(), STREAM_READ, 512);
  uint32_t mode = STREAM_WRITE | ((f & FILE_TEXT) ? STREAM_TEXT : 0u) | ((f & FILE_COPY_COMPRESSED) ? STREAM_COMPRESSED : 0u);
  sys::MakePathFolders(dest.c_str());
  CDiskStream out((dest + ".tmp").c_str(), mode, 0, -1, 512);
  uint8_t chunk[4096];
  uint32_t got = 0;
  do {
    in.ReadCount(chunk, sizeof chunk, &got);
    out.Write(chunk, got);
  } while (got == sizeof chunk && in.IsOk());
  bool ok = in.m_State == STREAM_END && out.IsOk();
  in.Close();
  if (!out.Close()) ok = false;
  if (!CommitCopy(ok, dest)) return 0;
  AddPath(st.outputDir.c_str(), destination);
  return 1;
}

CString CFileManager::MakeNextFileName(const char* pattern) {
  std::string p = pattern ? pattern : "";
  std::vector<size_t> marks;
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i] == '?') marks.push_back(i);
  std::vector<std::string> counters;
  NameTable& names = State().names;
  for (uint32_t id = 0; id < names.End(); ++id) {
    const Node& node = names.At(id);
    const std::string_view name = node.name;
    if (!node.live || name.size() != p.size() || !MatchWildcard(p.c_str(), name.data())) continue;
    std::string counter;
    for (size_t i : marks) counter += name[i];
    if (!counter.empty() && counter[0] != '!') counters.push_back(counter);
  }
  std::string next(marks.size(), '0');
  if (!counters.empty()) {
    next = *std::max_element(counters.begin(), counters.end());
    for (size_t i = next.size(); i-- > 0;) {
      if (next[i] == '9') {
        next[i] = '0';
        continue;
      }
      ++next[i];
      break;
    }
  }
  for (size_t i = 0; i < marks.size(); ++i) p[marks[i]] = next[i];
  return CString(p.c_str());
}

int CFileManager::FindFirst(const char* pattern, CString& name) {
  IndexState& st = State();
  FindSlot slot;
  slot.pattern = pattern ? pattern : "";
  slot.position = st.names.Count() == 0 ? 0 : -1;
  st.slots.push_back(slot);
  int handle = static_cast<int>(st.slots.size()) - 1;
  if (FindNext(handle, name) == 0) return handle;
  return FindClose(handle);
}

int CFileManager::FindNext(int handle, CString& name) {
  IndexState& st = State();
  if (handle < 0 || handle >= static_cast<int>(st.slots.size())) return -2;
  FindSlot& slot = st.slots[handle];
  if (slot.position == -2) return -2;
  if (slot.position == 0) return -1;
  const std::vector<uint32_t>& order = st.names.Sorted();
  auto it = order.begin();
  if (slot.position != -1)
    it = std::upper_bound(order.begin(), order.end(), slot.lastKey, [&st](const std::string& key, uint32_t id) {
      return FoldCompare(key, st.names.At(id).name) < 0;
    });
  for (; it != order.end(); ++it) {
    const std::string_view found = st.names.At(*it).name;
    if (!MatchWildcard(slot.pattern.c_str(), found.data())) continue;
    slot.position = 1;
    slot.lastKey = Fold(found);
    name = CString(found.data(), static_cast<int>(found.size()));
    return 0;
  }
  slot.position = 0;
  return -1;
}

int CFileManager::FindClose(int handle) {
  IndexState& st = State();
  if (handle < 0 || handle >= static_cast<int>(st.slots.size()) || st.slots[handle].position == -2) return -2;
  st.slots[handle].position = -2;
  bool allClosed = true;
  for (size_t i = static_cast<size_t>(handle); i < st.slots.size(); ++i)
    if (st.slots[i].position != -2) allClosed = false;
  if (allClosed) st.slots.resize(static_cast<size_t>(handle));
  return -1;
}

// ---------------------------------------------------------------------------

int32_t NumberedFileName(const char* path, const char* prefix, const char* extension, int64_t limit) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  const auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
  const char* p = base;
  for (; *prefix; ++prefix, ++p)
    if (lower(*p) != lower(*prefix)) return -1;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
  int64_t n = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
    if ((n = n * 10 + (*p - '0')) >= limit) return -1;
  if (*p++ != '.') return -1;
  for (; *extension; ++extension, ++p)
    if (lower(*p) != lower(*extension)) return -1;
  return *p ? -1 : int32_t(n);
}

int MatchWildcard(const char* pattern, const char* name) {
  // Dynamic programming over (pattern, name) positions: no backtracking
  // blow-up on patterns with many stars. Rows of short names lie on the stack.
  size_t pn = strlen(pattern), nn = strlen(name);
  uint8_t small[2][FILE_PATH_MAX + 2];
  std::vector<uint8_t> large;
  uint8_t* row = small[0];
  uint8_t* next = small[1];
  if (nn + 1 > sizeof small[0]) {
    large.resize(2 * (nn + 1));
    row = large.data();
    next = row + nn + 1;
  }
  std::fill(row, row + nn + 1, 0);
  row[0] = 1;
  for (size_t i = 0; i < pn; ++i) {
    char pc = pattern[i];
    std::fill(next, next + nn + 1, 0);
    if (pc == '*' || pc == '>') {
      bool any = false;
      for (size_t j = 0; j <= nn; ++j) {
        if (row[j]) any = true;
        next[j] = any ? 1 : 0;
        if (pc == '*' && j < nn && IsSep(name[j])) any = false;  // "*" stays in one component
      }
    } else {
      const unsigned char want = FoldByte(pc);
      for (size_t j = 0; j < nn; ++j) {
        if (!row[j]) continue;
        char c = name[j];
        bool match = pc == '?' ? !IsSep(c) : want == FoldByte(c);
        if (match) next[j + 1] = 1;
      }
    }
    std::swap(row, next);
  }
  return row[nn] ? 1 : 0;
}

CString GuidToString(const GUID& guid) { return CString(GuidText(guid).c_str()); }

GUID StringToGuid(const char* text) { return TextToGuid(text); }
