/*
 * Gives file and folder access through POSIX calls while accepting names in any letter case and
 * with either separator. Names are corrected against the disk by HostPath; FileOpenRead,
 * ListFolder and ReadFileStart try the name as written first and pay for that search only on
 * failure. ListFolder can leave its folder open in an OpenFolder, through which ReadFileStartIn
 * opens entries by their listed names. A FileHandle is a plain descriptor that the caller must
 * give back to FileClose, and failures are reported through return values.
 */
#include "platform/system/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sys {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

FileInfo InfoFromStat(const struct stat& st) {
  FileInfo info;
  info.lastWrite = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  // st_size of a folder depends on the file system, so folders report 0.
  info.size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
  info.isFolder = S_ISDIR(st.st_mode);
  info.device = static_cast<uint64_t>(st.st_dev);
  info.node = static_cast<uint64_t>(st.st_ino);
  return info;
}

// The entry of a folder whose name equals comp without regard to case; the
// smallest such name in byte order when several differ only in case.
bool FindNameNoCase(const std::string& folder, const std::string& comp, std::string* found) {
  // An empty folder is the start of a relative path, hence the current folder.
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  bool any = false;
  while (struct dirent* e = readdir(dir)) {
    if (strcasecmp(e->d_name, comp.c_str()) != 0) continue;
    // readdir has no fixed order, so the smallest name makes the choice repeatable: of "Readme"
    // and "README" the latter wins.
    if (!any || strcmp(e->d_name, found->c_str()) < 0) *found = e->d_name;
    any = true;
  }
  closedir(dir);
  return any;
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as existing and keeps its name.
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  const int64_t kEpochDelta = 11644473600LL;  // seconds from 1601 to 1970
  // Unix time 0 gives 116444736000000000; 250 nanoseconds add 2 units. Times before 1601 become 0.
  int64_t t = (seconds + kEpochDelta) * 10000000LL + nanoseconds / 100;
  return t < 0 ? 0 : static_cast<uint64_t>(t);
}

// Rebuilds the path one component at a time. With only "data/Maps" on disk, "Data\maps\New\x.txt"
// becomes "data/Maps/New/x.txt": the first two parts take the names found, "New" has no match, and
// from there the rest is copied as given.
std::string HostPath(const char* path) {
  std::string p = path ? path : "";
  for (char& c : p)
    if (c == '\\') c = '/';
  // An exact match needs no folder to be read.
  if (p.empty() || Exists(p)) return p;

  std::string out;
  size_t i = 0;
  if (p[0] == '/') {
    out = "/";
    i = 1;
  }
  bool resolving = true;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string comp = p.substr(i, j - i);
    if (resolving && !comp.empty() && comp != "." && comp != ".." && !Exists(out + comp)) {
      std::string match;
      if (FindNameNoCase(out, comp, &match))
        comp = match;
      else
        resolving = false;  // nothing below a missing folder can exist
    }
    out += comp;
    // Separators are copied as they stand, a trailing one included; FolderWritable builds on that.
    if (j < p.size()) out += '/';
    i = j + 1;
  }
  return out;
}

FileHandle FileOpenRead(const char* path) {
  // The path as written is tried first: the case of its names is looked up
  // only when that fails.
  std::string host = path ? path : "";
  std::replace(host.begin(), host.end(), '\\', '/');
  int fd = host.empty() ? -1 : open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    host = HostPath(path);
    fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return kNoFile;
  struct stat st;
  // open accepts a folder for reading, so folders have to be turned away here.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return kNoFile;
  }
  return fd;
}

FileHandle FileOpenWrite(const char* path, bool keepExisting) {
  std::string host = HostPath(path);
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (keepExisting ? 0 : O_TRUNC);
  int fd = open(host.c_str(), flags, 0644);
  return fd < 0 ? kNoFile : fd;
}

// Repeats short reads until size bytes have arrived or the file ends. Reaching the end is not an
// error: the result is true with *done below size, which is 0 once nothing is left.
bool FileRead(FileHandle file, void* dest, uint32_t size, uint32_t* done) {
  uint32_t total = 0;
  bool ok = true;
  while (total < size) {
    ssize_t n = read(file, static_cast<char*>(dest) + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    total += static_cast<uint32_t>(n);
  }
  if (done) *done = total;
  return ok;
}

bool FileWrite(FileHandle file, const void* src, uint32_t size, uint32_t* done) {
  uint32_t total = 0;
  bool ok = true;
  while (total < size) {
    ssize_t n = write(file, static_cast<const char*>(src) + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    // A write that moves nothing counts as a failure, otherwise the loop could spin forever.
    if (n <= 0) {
      ok = false;
      break;
    }
    total += static_cast<uint32_t>(n);
  }
  if (done) *done = total;
  return ok;
}

bool FileSeek(FileHandle file, int64_t offset, int origin, int64_t* newPos) {
  // Any origin other than 1 or 2 counts from the start.
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  off_t r = lseek(file, static_cast<off_t>(offset), whence);
  if (r < 0) return false;
  if (newPos) *newPos = r;
  return true;
}

int64_t FileSize(FileHandle file) {
  struct stat st;
  if (fstat(file, &st) != 0) return -1;
  return st.st_size;
}

// EINVAL comes from descriptors that cannot be synced, such as pipes, and EROFS from a read-only
// file system; both count as flushed.
bool FileFlush(FileHandle file) { return fsync(file) == 0 || errno == EINVAL || errno == EROFS; }

bool FileClose(FileHandle file) { return file >= 0 && close(file) == 0; }

bool GetFileInfo(const char* path, FileInfo* info) {
  std::string host = HostPath(path);
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0) return false;
  if (info) *info = InfoFromStat(st);
  return true;
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) close(fd_);
}

// Entries are appended, so the caller's vector keeps what it already held. Their order is that of
// readdir.
bool ListFolder(const char* folder, std::vector<FolderEntry>* entries, OpenFolder* keep) {
  // The path as written is tried first: the case of its names is looked up
  // only when that fails.
  std::string host = folder ? folder : "";
  std::replace(host.begin(), host.end(), '\\', '/');
  DIR* dir = opendir(host.empty() ? "." : host.c_str());
  if (!dir && !host.empty()) {
    host = HostPath(folder);
    dir = opendir(host.empty() ? "." : host.c_str());
  }
  if (!dir) return false;
  int dfd = dirfd(dir);
  while (struct dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    // Follows links, so a link to a folder is listed as a folder.
    if (fstatat(dfd, e->d_name, &st, 0) != 0) continue;  // dangling link
    FolderEntry entry;
    entry.name = e->d_name;
    entry.info = InfoFromStat(st);
    entries->push_back(std::move(entry));
  }
  if (keep) {
    if (keep->fd_ >= 0) close(keep->fd_);
    // closedir also closes dfd, so keep needs a descriptor of its own. If the duplication fails,
    // keep is left closed and the listing still succeeds.
    keep->fd_ = fcntl(dfd, F_DUPFD_CLOEXEC, 0);
  }
  closedir(dir);
  return true;
}

namespace {
// Takes over fd and closes it on every path. A folder opens but cannot be read, which makes the
// result false; *done is then left at the 0 the callers set.
bool ReadStartAndClose(int fd, void* dest, uint32_t size, uint32_t* done) {
  ssize_t n;
  do n = read(fd, dest, size);
  while (n < 0 && errno == EINTR);
  close(fd);
  if (n < 0) return false;
  *done = static_cast<uint32_t>(n);
  return true;
}
}  // namespace

bool ReadFileStartIn(const OpenFolder& folder, const char* name, void* dest, uint32_t size, uint32_t* done) {
  *done = 0;
  // A name with a slash could lead out of the folder, and openat ignores the folder altogether for
  // an absolute path.
  if (folder.fd_ < 0 || !name || !*name || strchr(name, '/')) return false;
  const int fd = openat(folder.fd_, name, O_RDONLY | O_CLOEXEC);
  return fd >= 0 && ReadStartAndClose(fd, dest, size, done);
}

bool ReadFileStart(const char* path, void* dest, uint32_t size, uint32_t* done) {
  *done = 0;
  std::string host = path ? path : "";
  std::replace(host.begin(), host.end(), '\\', '/');
  int fd = host.empty() ? -1 : open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    host = HostPath(path);
    fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return false;
  return ReadStartAndClose(fd, dest, size, done);
}

CreateFolderResult CreateFolder(const char* path) {
  std::string host = HostPath(path);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  if (mkdir(host.c_str(), 0755) == 0) return kFolderCreated;
  // mkdir gives EEXIST for whatever holds the name, a plain file included.
  if (errno == EEXIST) return kFolderExists;
  return kFolderFailed;
}

bool FolderWritable(const char* path) {
  std::string folder = path ? path : "";
  if (folder.empty()) return false;
  // MakePathFolders creates only what ends before a separator, so without this the last folder
  // would be left out.
  if (!IsSeparator(folder.back())) folder += '/';
  if (!MakePathFolders(folder.c_str())) return false;
  std::string probe = HostPath(folder.c_str());
  if (probe.empty() || probe.back() != '/') probe += '/';
  probe += ".write-probe-XXXXXX";
  // mkstemp replaces the X characters in place, so probe then holds the real name that unlink
  // needs.
  int fd = mkstemp(probe.data());
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

// "a/b/c.txt" creates "a" and "a/b" but not "c.txt". For "//server/share/x/" the scan starts after
// "share/", so only "//server/share/x" is created.
bool MakePathFolders(const char* path) {
  std::string p = path ? path : "";
  size_t start = 0;
  if (p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1])) {
    // Two leading separators: the next two components name a share.
    size_t server = p.find_first_of("/\\", 2);
    if (server == std::string::npos) return false;
    size_t share = p.find_first_of("/\\", server + 1);
    if (share == std::string::npos) return false;
    start = share + 1;
  }
  bool ok = true;
  for (size_t i = start; i < p.size(); ++i) {
    // Skips the root's separator and the later ones of a doubled separator, which end no new
    // component.
    if (!IsSeparator(p[i]) || i == 0 || IsSeparator(p[i - 1])) continue;
    // A failure does not stop the loop; deeper folders are still tried and the result is false at
    // the end.
    if (CreateFolder(p.substr(0, i).c_str()) == kFolderFailed) ok = false;
  }
  return ok;
}

bool DeleteFile(const char* path) {
  std::string host = HostPath(path);
  struct stat st;
  // lstat looks at the name itself, so a link to a folder can be deleted and its target stays.
  if (lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return unlink(host.c_str()) == 0;
}

bool RemoveFolder(const char* path) { return rmdir(HostPath(path).c_str()) == 0; }

bool CopyFile(const char* source, const char* dest, bool overwrite) {
  FileHandle in = FileOpenRead(source);
  if (in == kNoFile) return false;
  const std::string host = HostPath(dest);
  // The copy is written beside the destination and takes its name only when
  // whole: a failed copy leaves the old file as it was.
  const std::string temp = host + ".tmp";
  struct stat source_info, info;
  bool ok = fstat(in, &source_info) == 0;
  // Neither name may be a folder or the source under another path or link. Opening the temporary
  // file truncates it, which would empty the source if both were the same file.
  for (const std::string* path : {&host, &temp})
    if (ok && stat(path->c_str(), &info) == 0 &&
        (S_ISDIR(info.st_mode) || (info.st_dev == source_info.st_dev && info.st_ino == source_info.st_ino)))
      ok = false;
  // Saves copying when the name is already taken; the link call at the end still decides if it
  // appears meanwhile.
  if (ok && !overwrite && access(host.c_str(), F_OK) == 0) ok = false;
  int out = ok ? open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  if (out < 0) {
    close(in);
    return false;
  }
  char buffer[65536];
  for (;;) {
    uint32_t got = 0;
    if (!FileRead(in, buffer, sizeof buffer, &got)) ok = false;
    if (!ok || got == 0) break;
    uint32_t put = 0;
    if (!FileWrite(out, buffer, got, &put) || put != got) ok = false;
  }
  close(in);
  // Some file systems report a failed write only at close, so this must be checked before the copy
  // takes the final name.
  if (close(out) != 0) ok = false;
  // Without overwrite the new name is taken only when nothing holds it.
  if (ok) ok = overwrite ? rename(temp.c_str(), host.c_str()) == 0 : link(temp.c_str(), host.c_str()) == 0;
  // link adds a second name to the file, so the temporary one must go even on success; after a
  // successful rename it no longer exists.
  if (!ok || !overwrite) unlink(temp.c_str());
  return ok;
}

bool RenameFile(const char* source, const char* dest) {
  return rename(HostPath(source).c_str(), HostPath(dest).c_str()) == 0;
}

std::string RealPath(const char* path) {
  std::string host = HostPath(path);
  // With a null buffer realpath allocates the result, which is freed below once copied. An empty
  // name stands for the current folder.
  char* real = realpath(host.empty() ? "." : host.c_str(), nullptr);
  if (!real) return std::string();
  std::string out = real;
  free(real);
  return out;
}

std::string ProgramPath() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  // readlink adds no terminator, so the length has to come from n.
  return std::string(buffer, static_cast<size_t>(n));
}

namespace {

// XDG_DOCUMENTS_DIR from user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string DocumentsFromUserDirs(const std::string& home) {
  const char* config = getenv("XDG_CONFIG_HOME");
  std::string file = (config && *config) ? std::string(config) : home + "/.config";
  file += "/user-dirs.dirs";
  FileHandle fd = FileOpenRead(file.c_str());
  if (fd == kNoFile) return std::string();
  std::string text;
  char buffer[4096];
  uint32_t got = 0;
  while (text.size() < 65536 && FileRead(fd, buffer, sizeof buffer, &got) && got > 0) text.append(buffer, got);
  FileClose(fd);
  const std::string key = "XDG_DOCUMENTS_DIR=\"";
  size_t at = 0;
  while ((at = text.find(key, at)) != std::string::npos) {
    // The key counts only at the start of a line, so a commented-out "#XDG_DOCUMENTS_DIR=" is
    // passed over.
    if (at == 0 || text[at - 1] == '\n') break;
    at += key.size();
  }
  if (at == std::string::npos) return std::string();
  size_t begin = at + key.size();
  size_t end = text.find('"', begin);
  if (end == std::string::npos) return std::string();
  std::string value = text.substr(begin, end - begin);
  // With home "/h", "$HOME/Documents" becomes "/h/Documents". A value that is not absolute after
  // this step is dropped.
  if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
  if (value.empty() || value[0] != '/') return std::string();
  return value;
}

}  // namespace

// The environment variable wins if it is an absolute path, then the user-dirs file, then
// "Documents" under HOME. Without HOME the last two are skipped and the result is empty.
std::string DocumentsFolder() {
  const char* env = getenv("XDG_DOCUMENTS_DIR");
  if (env && env[0] == '/') return env;
  const char* homeEnv = getenv("HOME");
  std::string home = homeEnv ? homeEnv : "";
  if (home.empty()) return std::string();
  std::string fromFile = DocumentsFromUserDirs(home);
  return fromFile.empty() ? home + "/Documents" : fromFile;
}

}  // namespace sys
