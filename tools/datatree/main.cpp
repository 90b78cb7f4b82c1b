// datatree: writes the data tree the program needs to start: a data folder
// with the parameter database, the update archives, the splash picture and
// the console start-up scripts, an output folder, and a settings root whose
// FileSystem values point at both.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/Misc/archive.h"
#include "platform/system/file_system.h"
#include "tools/tool_cli.h"

namespace {

const char kUsage[] =
    "usage: datatree ROOT [--quit-tick N] [--capture-tick N] [--no-update3] [--demo DIR]\n"
    "  ROOT/data      data folder (FileSystem\\DataPath)\n"
    "  ROOT/output    output folder (FileSystem\\OutputDir)\n"
    "  ROOT/settings  user.ini and machine.ini for Z4410_USER_SETTINGS / Z4410_MACHINE_SETTINGS\n"
    "  --quit-tick N  autoexec.con schedules \"quit\" at game tick N\n"
    "  --capture-tick N  autoexec.con records 30 frames of the game view from game tick N\n"
    "  --no-update3   leaves WDFiles\\Update3.wd out (a broken installation)\n"
    "  --demo DIR     copies the built demo data set (DIR, same layout) into ROOT/data\n"
    "  --log          also keep the debug log (<computer>.debug.log) in the current folder\n";

// Creates the folders above the file first, so callers can name paths in a tree that does not
// exist yet. An existing file is replaced.
bool WriteBytes(const std::string& path, const void* data, size_t size) {
  sys::MakePathFolders(path.c_str());
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  // The file is closed even after a short write. Buffered data may reach the disk only at fclose,
  // so its result counts as well.
  return fclose(f) == 0 && ok;
}

bool WriteText(const std::string& path, const std::string& text) { return WriteBytes(path, text.data(), text.size()); }

// Replaces what out held. An empty file succeeds and leaves out empty.
bool ReadBytes(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  // fread returns 0 both at the end and on an error, so ferror tells them apart, and it must be
  // asked before the file is closed.
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// Copies every file below `from` to the same place below `to`.
bool CopyTree(const std::string& from, const std::string& to) {
  std::vector<sys::FolderEntry> entries;
  // A folder that can't be listed fails the whole copy. The first failure stops it, and files
  // copied up to then stay.
  if (!sys::ListFolder(from.c_str(), &entries)) return false;
  for (const sys::FolderEntry& e : entries) {
    const std::string src = from + "/" + e.name, dst = to + "/" + e.name;
    if (e.info.isFolder) {
      // Target folders come into being only when a file is written into them, so an empty source
      // folder leaves nothing behind.
      if (!CopyTree(src, dst)) return false;
      continue;
    }
    std::vector<uint8_t> bytes;
    if (!ReadBytes(src, &bytes) || !WriteBytes(dst, bytes.data(), bytes.size())) return false;
  }
  return true;
}

// A settings text with "\" and quotes escaped.
std::string EscapeSetting(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The added backslash goes before the character: a\b becomes a\\b.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// A small 24-bit BMP: a dark gradient, 64 x 32.
std::vector<uint8_t> SplashBmp() {
  // BMP rows must fill a multiple of 4 bytes. 64 * 3 = 192 already does, so no padding is written;
  // a width such as 63 would need it.
  const int w = 64, h = 32, row = w * 3;
  // 54 bytes are the 14-byte file header and the 40-byte info header, which makes 54 + 192 * 32 =
  // 6198 bytes. Header fields not set below stay 0, among them the compression, where 0 means
  // plain pixels.
  std::vector<uint8_t> f(54 + row * h, 0);
  // Writes the low byte first, as BMP requires, whatever the host's byte order.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, uint32_t(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  // A positive height means that the bottom row is stored first, so y = 0 below is the lowest line
  // of the picture.
  put32(22, h);
  f[26] = 1;
  f[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f[54 + y * row + x * 3];
      // Pixels are stored blue, green, red. The largest values are 63 * 2 = 126 and 31 * 2 = 62,
      // so nothing overflows a byte.
      p[0] = uint8_t(x * 2);
      p[1] = uint8_t(y * 2);
      p[2] = 40;
    }
  return f;
}

// The archive has a single text member: number 2 gives Update2.txt with the line "update 2".
bool WriteUpdateArchive(const std::string& path, int number) {
  sys::MakePathFolders(path.c_str());
  std::vector<ArchiveInput> members(1);
  members[0].record.name = "Update" + std::to_string(number) + ".txt";
  std::string text = "update " + std::to_string(number) + "\n";
  members[0].data.assign(text.begin(), text.end());
  // Archive time in 100-ns units since 1601: now.
  uint64_t now = (uint64_t(time(nullptr)) + 11644473600ull) * 10000000ull;
  return WriteArchive(path.c_str(), members, now, false);
}

}  // namespace

int main(int argc, char** argv) {
  toolcli::Start("datatree", &argc, argv);
  // The count is tested first because argv[1] may be missing. A call without arguments prints the
  // usage to stderr and returns 1, while a request for help prints it to stdout and returns 0.
  if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
    fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 1 : 0;
  }
  std::string root = argv[1];
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // ROOT is written into user.ini as the base of both folders, so a relative one would depend on
  // the current folder of whoever reads it.
  if (root.empty() || root[0] != '/') {
    fprintf(stderr, "datatree: ROOT must be an absolute folder\n");
    return 1;
  }
  // 0 stands for no scheduled line, so giving tick 0 has the same effect as leaving the option
  // out.
  int quitTick = 0;
  int captureTick = 0;
  bool update3 = true;
  std::string demo;
  for (int i = 2; i < argc; ++i) {
    // An option that comes last without its value fails this test and ends at the usage message,
    // like an unknown one.
    if (!strcmp(argv[i], "--capture-tick") && i + 1 < argc) {
      if (!toolcli::ParseInt(argv[++i], 0, 0x7FFFFFFF, &captureTick))
        return toolcli::PrintError("--capture-tick needs a game tick (a whole number, 0 or more), not \"%s\"", argv[i]);
      continue;
    }
    if (!strcmp(argv[i], "--quit-tick") && i + 1 < argc) {
      if (!toolcli::ParseInt(argv[++i], 0, 0x7FFFFFFF, &quitTick))
        return toolcli::PrintError("--quit-tick needs a game tick (a whole number, 0 or more), not \"%s\"", argv[i]);
    } else if (!strcmp(argv[i], "--no-update3")) {
      update3 = false;
    } else if (!strcmp(argv[i], "--demo") && i + 1 < argc) {
      demo = argv[++i];
    } else {
      fputs(kUsage, stderr);
      return 1;
    }
  }
  sys::FileInfo demoInfo;
  // Checked before anything is written, so a mistyped demo folder leaves ROOT untouched.
  if (!demo.empty() && !(sys::GetFileInfo(demo.c_str(), &demoInfo) && demoInfo.isFolder))
    return toolcli::PrintError("cannot open %s: no such folder (--demo)", demo.c_str());
  const std::string data = root + "/data/", output = root + "/output/", settings = root + "/settings/";
  // From here ok carries the first failure along: each later step joined to it with && is skipped,
  // and one message near the end reports it.
  bool ok = WriteText(data + "Parameters/Zendar4410.par", "parameter database\n");
  for (int n = 1; n <= 3; ++n)
    if (n < 3 || update3) ok = ok && WriteUpdateArchive(data + "WDFiles/Update" + std::to_string(n) + ".wd", n);
  std::vector<uint8_t> splash = SplashBmp();
  ok = ok && WriteBytes(data + "Interface/GameSplashScreen.bmp", splash.data(), splash.size());
  ok = ok && WriteText(data + "autoexecEx.con", "// start-up lines run before autoexec.con\n");
  std::string autoexec = "// console lines run at start-up\n";
  // Each line is a tick, a colon and a console command, for example "300:quit".
  if (captureTick > 0) autoexec += std::to_string(captureTick) + ":video_capture_frames 30\n";
  if (quitTick > 0) autoexec += std::to_string(quitTick) + ":quit\n";
  ok = ok && WriteText(data + "autoexec.con", autoexec);
  // No file is written to the output folder, so it has to be made on its own.
  ok = ok && sys::MakePathFolders(output.c_str());
  // The copy runs after the generated files are written, so a demo file of the same name replaces
  // the generated one.
  if (!demo.empty() && !CopyTree(demo, root + "/data")) {
    fprintf(stderr, "datatree: cannot copy the demo data from %s\n", demo.c_str());
    return 1;
  }

  // DataPath roots are written with "\" separators, then "/" and the pattern.
  std::string dataRoot = root + "/data";
  for (char& c : dataRoot)
    if (c == '/') c = '\\';
  std::string ini = "[Software\\Tallow Mill\\Zendar4410\\FileSystem]\n";
  // The separators are turned before "/>" is added, so that slash stays. With ROOT /work/tree the
  // text is \work\tree\data/> and each backslash is doubled in the file.
  ini += "\"DataPath\"=\"" + EscapeSetting(dataRoot + "/>") + "\"\n";
  ini += "\"OutputDir\"=\"" + EscapeSetting(root + "/output") + "\"\n";
  ok = ok && WriteText(settings + "user.ini", ini);
  ok = ok && WriteText(settings + "machine.ini", "");
  if (!ok) {
    fprintf(stderr, "datatree: cannot write below %s\n", root.c_str());
    return 1;
  }
  return 0;
}
