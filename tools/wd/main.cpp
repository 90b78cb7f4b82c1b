// wd: builds, lists and extracts ".wd" archives.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/Misc/archive.h"
#include "engine/Misc/cstring.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "platform/system/file_system.h"
#include "tools/tool_cli.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  wd create ARCHIVE FOLDER [options]   pack every file below FOLDER\n"
    "  wd list ARCHIVE                      show the directory\n"
    "  wd extract ARCHIVE FOLDER            unpack the stored members\n"
    "  wd --help\n"
    "Reports go to stderr; --log anywhere also keeps the debug log\n"
    "(<computer>.debug.log) in the current folder.\n"
    "\n"
    "create options (PATTERN: member names with * ? >, matched without case):\n"
    "  --compress PATTERN          store matching members zlib-compressed\n"
    "  --text PATTERN              mark matching members as text (flag 0x04)\n"
    "  --copy-compressed PATTERN   copies of matching members are written compressed (0x02)\n"
    "  --guid NAME=GUID            give a member a GUID (xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx)\n"
    "  --value NAME=NUMBER         give a member a header value\n"
    "  --alias NAME=TARGET         add a member standing for TARGET (a name, or >GUID)\n"
    "  --compress-directory        compress the directory\n"
    "  --time FILETIME             archive time in 100-ns units since 1601 (default: now)\n"
    "Members are stored uncompressed unless --compress names them.\n";

// Prints one line and returns 1, which Create and List pass on as the exit code and Extract adds
// to its count of failures. The colon is left out when there is no detail.
int Fail(const char* what, const std::string& detail) {
  fprintf(stderr, "wd: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  return 1;
}

void CollectFiles(const std::string& folder, const std::string& prefix, std::vector<std::string>* names) {
  std::vector<sys::FolderEntry> entries;
  if (!sys::ListFolder((folder + "/" + prefix).c_str(), &entries)) return;
  // Sorting makes the member order independent of the order in which the system lists a folder. A
  // subfolder's files take the place of the subfolder in that order.
  std::sort(entries.begin(), entries.end(),
            [](const sys::FolderEntry& a, const sys::FolderEntry& b) { return a.name < b.name; });
  for (const sys::FolderEntry& e : entries) {
    if (e.info.isFolder)
      CollectFiles(folder, prefix + e.name + "\\", names);
    else
      names->push_back(prefix + e.name);
  }
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* data) {
  CDiskStream in(path.c_str(), STREAM_READ | STREAM_NO_HEADER, 0, -1, 65536);
  if (!in.IsOk()) return false;
  data->resize(static_cast<size_t>(in.GetLimit()));
  in.Read(data->data(), static_cast<uint32_t>(data->size()));
  // A file of zero length counts as read whatever state the empty read leaves the stream in.
  return in.IsOk() || data->empty();
}

// Splits at the first equals sign, so "a=b=c" gives the name "a" and the value "b=c". An empty
// name is refused but an empty value is not, so a caller that needs a value must check for it.
bool SplitPair(const char* arg, std::string* name, std::string* value) {
  const char* eq = strchr(arg, '=');
  if (!eq || eq == arg) return false;
  name->assign(arg, static_cast<size_t>(eq - arg));
  *value = eq + 1;
  return true;
}

// Finds the first member with this whole name, without regard to case and with either slash. The
// name is taken by value because it is rewritten. The result points into the vector, so adding a
// member can make it invalid.
ArchiveInput* FindMember(std::vector<ArchiveInput>& members, std::string name) {
  std::replace(name.begin(), name.end(), '/', '\\');
  for (ArchiveInput& m : members)
    if (CompareNoCase(name.c_str(), m.record.name.c_str()) == 0) return &m;
  return nullptr;
}

uint64_t Now() { return sys::FileTimeFromUnix(static_cast<int64_t>(time(nullptr)), 0); }

// Reads all files into memory, applies the options from left to right and only then writes, so a
// bad option leaves an existing archive untouched. An option sees just the members present at its
// turn: --value for an alias works after the --alias that adds it and fails before it.
int Create(int argc, char** argv) {
  if (argc < 4) return Fail("create needs ARCHIVE and FOLDER", "");
  std::string archive = argv[2], folder = argv[3];
  std::vector<std::string> names;
  sys::FileInfo info;
  if (!sys::GetFileInfo(folder.c_str(), &info) || !info.isFolder) return Fail("not a folder", folder);
  CollectFiles(folder, "", &names);
  std::vector<ArchiveInput> members;
  for (const std::string& name : names) {
    if (name.size() > 255) return Fail("member name longer than 255", name);
    ArchiveInput in;
    in.record.name = name;
    std::string path = folder + "/" + name;
    if (!ReadWholeFile(path, &in.data)) return Fail("cannot read", path);
    members.push_back(std::move(in));
  }
  bool compressDirectory = false;
  uint64_t archiveTime = Now();
  for (int i = 4; i < argc; ++i) {
    std::string opt = argv[i];
    if (opt == "--compress-directory") {
      compressDirectory = true;
      continue;
    }
    if (i + 1 >= argc) return Fail("option needs a value", opt);
    const char* arg = argv[++i];
    std::string name, value;
    if (opt == "--compress" || opt == "--text" || opt == "--copy-compressed") {
      uint8_t flag = opt == "--compress" ? FILE_COMPRESSED : opt == "--text" ? FILE_TEXT : FILE_COPY_COMPRESSED;
      // Flags are added and never cleared, so several patterns can mark the same member. A pattern
      // that matches nothing is not an error.
      for (ArchiveInput& m : members)
        if (MatchWildcard(arg, m.record.name.c_str())) m.record.flags |= flag;
    } else if (opt == "--guid" || opt == "--value") {
      if (!SplitPair(arg, &name, &value)) return Fail("expected NAME=VALUE", arg);
      ArchiveInput* m = FindMember(members, name);
      if (!m) return Fail("no such member", name);
      if (opt == "--guid") {
        m->record.guid = StringToGuid(value.c_str());
        // A null GUID is taken as the sign of text that did not parse, so it cannot be given to a
        // member on purpose.
        if (IsNullGuid(m->record.guid)) return Fail("bad GUID", value);
        m->record.flags |= FILE_HAS_GUID;
      } else {
        // Base 0 lets the prefix choose the number system: 0x10 is 16, 010 is 8 and 10 is 10. The
        // time option reads its number the same way.
        m->record.value = static_cast<uint32_t>(strtoul(value.c_str(), nullptr, 0));
        m->record.flags |= FILE_HAS_VALUE;
      }
    } else if (opt == "--alias") {
      if (!SplitPair(arg, &name, &value) || value.empty() || value.size() > 255 || name.size() > 255)
        return Fail("expected NAME=TARGET", arg);
      ArchiveInput in;
      in.record.name = name;
      // An alias has a name and a target but no data. The target is not looked up here, so it may
      // name a member added later or one that is not in the archive.
      in.record.flags = FILE_ALIAS;
      in.record.aliasTarget = value;
      members.push_back(std::move(in));
    } else if (opt == "--time") {
      archiveTime = strtoull(arg, nullptr, 0);
    } else {
      return Fail("unknown option", opt);
    }
  }
  // Checked after the options, because each alias adds a member to those found in the folder.
  if (members.size() > 0xFFFF) return Fail("more than 65535 members", "");
  if (!WriteArchive(archive.c_str(), members, archiveTime, compressDirectory)) return Fail("cannot write", archive);
  printf("%s: %zu members\n", archive.c_str(), members.size());
  return 0;
}

// Gives one fixed column per flag, seven in all, which fits the %-7s column of List. A compressed
// member with a GUID reads "z----g-".
std::string FlagText(uint8_t flags) {
  std::string s;
  s += (flags & FILE_COMPRESSED) ? 'z' : '-';
  s += (flags & FILE_COPY_COMPRESSED) ? 'c' : '-';
  s += (flags & FILE_TEXT) ? 't' : '-';
  s += (flags & FILE_HAS_NAME) ? 'n' : '-';
  s += (flags & FILE_HAS_VALUE) ? 'v' : '-';
  s += (flags & FILE_HAS_GUID) ? 'g' : '-';
  s += (flags & FILE_ALIAS) ? 'a' : '-';
  return s;
}

// Prints from the directory alone and does not unpack any member.
int List(int argc, char** argv) {
  if (argc < 3) return Fail("list needs ARCHIVE", "");
  ArchiveDirectory dir;
  if (!ReadArchiveDirectory(argv[2], &dir)) return Fail("not a readable archive", argv[2]);
  printf("time %llu, %zu members, directory %s\n", static_cast<unsigned long long>(dir.time), dir.records.size(),
         (dir.headerFlags & FILE_COMPRESSED) ? "compressed" : "stored");
  printf("%-7s %10s %10s  %s\n", "flags", "offset", "size", "name");
  for (const ArchiveRecord& r : dir.records) {
    printf("%-7s %10u %10u  %s", FlagText(r.flags).c_str(), r.offset, r.size, r.name.c_str());
    // The optional fields mean something only when their flag is set, so each is printed under its
    // own flag.
    if (r.flags & FILE_HAS_NAME) printf("  name=%s", r.headerName.c_str());
    if (r.flags & FILE_HAS_VALUE) printf("  value=0x%08x", r.value);
    if (r.flags & FILE_HAS_GUID) printf("  guid=%s", GuidToString(r.guid).c_str());
    if (r.flags & FILE_ALIAS) printf("  -> %s", r.aliasTarget.c_str());
    printf("\n");
  }
  return 0;
}

// A member that fails is reported and the loop goes on to the next, so one bad member does not
// cost the others. The exit code is 1 if any failed.
int Extract(int argc, char** argv) {
  if (argc < 4) return Fail("extract needs ARCHIVE and FOLDER", "");
  ArchiveDirectory dir;
  if (!ReadArchiveDirectory(argv[2], &dir)) return Fail("not a readable archive", argv[2]);
  std::string folder = argv[3];
  int failures = 0;
  for (const ArchiveRecord& r : dir.records) {
    // An alias has no bytes of its own to unpack.
    if (r.flags & FILE_ALIAS) continue;
    // The name comes from the archive and becomes part of an output path, so it is checked before
    // that path is built or opened.
    if (!CFileManager::IsSafeOutputName(r.name.c_str())) {
      failures += Fail("member name leaves the folder", r.name);
      continue;
    }
    // Checked before the stream is opened on the member's offset and size, so the reading below
    // stays within the archive file.
    if (!dir.Holds(r)) {
      failures += Fail("member runs past the end of the archive", r.name);
      continue;
    }
    uint32_t mode = STREAM_READ | STREAM_NO_HEADER | ((r.flags & FILE_COMPRESSED) ? STREAM_COMPRESSED : 0u);
    // The stream starts at the member's offset and is limited to its stored size, so reading stops
    // at the end of the member and not at the end of the archive.
    CDiskStream in(argv[2], mode, r.offset, static_cast<int32_t>(r.size), 65536);
    std::string path = folder + "/" + r.name;
    CDiskStream out(path.c_str(), STREAM_WRITE, 0, -1, 65536);
    std::vector<uint8_t> chunk(65536);
    uint32_t got = 0;
    do {
      in.ReadCount(chunk.data(), static_cast<uint32_t>(chunk.size()), &got);
      // A chunk that is not full marks the end. A member of 150000 bytes comes as 65536, 65536 and
      // 18928. One of exactly 131072 bytes takes a third read that returns 0.
      out.Write(chunk.data(), got);
    } while (got == chunk.size());
    // Reaching the end of the member is a normal finish, so STREAM_END counts as success. The
    // result of Close is tested too, since buffered output can still fail to be written at that
    // point.
    bool ok = (in.m_State == STREAM_END || in.IsOk()) && out.Close() == 1;
    if (!ok) {
      sys::DeleteFile(path.c_str());
      failures += Fail("cannot extract", r.name);
    }
  }
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  toolcli::Start("wd", &argc, argv);
  if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
    // Running with no arguments is a usage error, with stderr and exit code 2; asking for help is
    // not, and gives stdout and 0.
    fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::string command = argv[1];
  // Only these two commands read an existing archive; for create the same argument is the output.
  // With too few arguments the check is skipped, so the command itself reports what is missing.
  if ((command == "list" || command == "extract") && argc >= 3 && !toolcli::CheckInput(argv[2], toolcli::kInputNotEmpty))
    return 1;
  if (command == "create") return Create(argc, argv);
  if (command == "list") return List(argc, argv);
  if (command == "extract") return Extract(argc, argv);
  // The 1 that Fail returns is dropped, because a wrong command line exits with 2.
  Fail("unknown command", command);
  fputs(kUsage, stderr);
  return 2;
}
