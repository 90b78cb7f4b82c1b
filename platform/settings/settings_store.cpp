#include <cstring>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/settings/settings.h"
#include "platform/settings/settings_text.h"
#include "platform/system/sys_info.h"

struct SettingsKey {
  int tree;  // 0 user, 1 machine
  std::vector<std::string> path;
  bool writable;
};

namespace {

constexpr size_t kSettingsMaxFileSize = 16u << 20;

struct SettingsTree {
  bool loaded = false;
  std::string filePath;
  SettingsNode root;
  // Keys created in this run, kept when the file is read again for a write.
  std::vector<std::vector<std::string>> createdKeys;
  // Set when the last read of the file lacked one of those keys.
  bool keysMissing = false;
};

// Built at first use: static objects of other units (the console's history)
// read settings while the program is being constructed.
struct SettingsState {
  SettingsTree trees[2];
  SettingsKey roots[2] = {{0, {}, true}, {1, {}, false}};
};
SettingsState& Settings() {
  static SettingsState state;
  return state;
}
void (*g_settingsReport)(const char*) = nullptr;

void SettingsReport(const char* line) {
  if (g_settingsReport)
    g_settingsReport(line);
  else
    SysDebugOutput(line);
}

std::string SettingsProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().string();
}

void SettingsLoadFile(SettingsTree* tree, bool report = true) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(tree->filePath, ec)) return;
  uintmax_t size = std::filesystem::file_size(tree->filePath, ec);
  if (ec || size > kSettingsMaxFileSize) {
    std::string line = "settings: " + tree->filePath + ": unreadable or too large, ignored\n";
    if (report) SettingsReport(line.c_str());
    return;
  }
  std::ifstream in(tree->filePath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  SettingsParseText(text.str(), &tree->root, tree->filePath, report ? SettingsReport : nullptr);
}

// Reads the user tree's file again before a change is written, so that what
// another running copy wrote since is kept; keys created in this run and not
// yet in the file come back. Damaged lines were reported at the first read.
void SettingsRefreshUserTree() {
  SettingsTree* tree = &Settings().trees[0];
  tree->root = SettingsNode();
  SettingsLoadFile(tree, false);
  tree->keysMissing = false;
  for (const std::vector<std::string>& path : tree->createdKeys) {
    SettingsNode* node = &tree->root;
    for (const std::string& piece : path) {
      SettingsNode* child = node->FindChild(piece);
      if (!child) {
        child = node->AddChild(piece);
        tree->keysMissing = true;
      }
      node = child;
    }
  }
}

// The tree of a handle, read from its file at first use or when the file's
// location changed since.
SettingsTree* SettingsTreeOf(const SettingsKey* key) {
  SettingsTree* tree = &Settings().trees[key->tree];
  std::string path = key->tree == 0 ? SettingsUserFilePath() : SettingsMachineFilePath();
  if (!tree->loaded || tree->filePath != path) {
    tree->root = SettingsNode();
    tree->createdKeys.clear();
    tree->filePath = path;
    tree->loaded = true;
    SettingsLoadFile(tree);
  }
  return tree;
}

// The node of a handle. A writable handle of the user tree brings its key
// back when the tree was read again without it.
SettingsNode* SettingsResolve(const SettingsKey* key) {
  SettingsNode* node = &SettingsTreeOf(key)->root;
  bool create = key->tree == 0 && key->writable;
  for (const std::string& piece : key->path) {
    SettingsNode* child = node->FindChild(piece);
    if (!child && create) child = node->AddChild(piece);
    if (!child) return nullptr;
    node = child;
  }
  return node;
}

// Writes the user tree to a temporary file beside it, then renames it over
// the old one, so a crash never leaves half a file.
bool SettingsSaveUserTree() {
  SettingsTree* tree = &Settings().trees[0];
  std::filesystem::path target(tree->filePath);
  std::error_code ec;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  std::string text = SettingsFormatText(tree->root);
  std::string temp = tree->filePath + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  bool ok = done == text.size() && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(temp.c_str(), tree->filePath.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    std::string line = "settings: " + tree->filePath + ": could not be written\n";
    SettingsReport(line.c_str());
  }
  return ok;
}

int32_t SettingsOpen(SettingsKey* parent, const char* subKey, bool create, bool writable, SettingsKey** result) {
  if (!result) return SETTINGS_INVALID;
  *result = nullptr;
  if (!parent) return SETTINGS_INVALID;
  std::vector<std::string> pieces;
  if (!SettingsSplitPath(subKey, &pieces)) return SETTINGS_INVALID;
  if ((create || writable) && parent->tree != 0) return SETTINGS_ACCESS_DENIED;
  std::vector<std::string> joined = parent->path;
  joined.insert(joined.end(), pieces.begin(), pieces.end());
  if (!SettingsPathFits(joined)) return SETTINGS_INVALID;
  SettingsNode* node = SettingsResolve(parent);
  if (!node) return SETTINGS_NOT_FOUND;
  // A created key reaches the file with the next value written; creating
  // keys alone never writes, so opening keys early in a run touches no file.
  std::vector<std::string> fullPath = parent->path;
  bool added = false;
  for (const std::string& piece : pieces) {
    SettingsNode* child = node->FindChild(piece);
    if (!child) {
      if (!create) return SETTINGS_NOT_FOUND;
      child = node->AddChild(piece);
      added = true;
    }
    fullPath.push_back(child->name);
    node = child;
  }
  if (added) Settings().trees[0].createdKeys.push_back(fullPath);
  *result = new SettingsKey{parent->tree, std::move(fullPath), create || writable};
  return SETTINGS_OK;
}

}  // namespace

SettingsKey* SettingsUserRoot() { return &Settings().roots[0]; }
SettingsKey* SettingsMachineRoot() { return &Settings().roots[1]; }

std::string SettingsUserFilePath() {
  if (const char* p = getenv("Z4410_USER_SETTINGS"); p && *p) return p;
  std::string base;
  if (const char* x = getenv("XDG_CONFIG_HOME"); x && *x == '/')
    base = x;
  else if (const char* h = getenv("HOME"); h && *h)
    base = std::string(h) + "/.config";
  else
    base = ".config";
  return base + "/Zendar4410/settings.ini";
}

std::string SettingsMachineFilePath() {
  if (const char* p = getenv("Z4410_MACHINE_SETTINGS"); p && *p) return p;
  return SettingsProgramFolder() + "/settings.ini";
}

int32_t SettingsCreateKey(SettingsKey* parent, const char* subKey, SettingsKey** result) {
  return SettingsOpen(parent, subKey, true, true, result);
}

int32_t SettingsOpenKey(SettingsKey* parent, const char* subKey, bool writable, SettingsKey** result) {
  return SettingsOpen(parent, subKey, false, writable, result);
}

void SettingsCloseKey(SettingsKey* key) {
  if (key && key != &Settings().roots[0] && key != &Settings().roots[1]) delete key;
}

int32_t SettingsQueryValue(SettingsKey* key, const char* name, uint32_t* type, void* data, uint32_t* size) {
  if (!key || (data && !size)) return SETTINGS_INVALID;
  SettingsNode* node = SettingsResolve(key);
  if (!node) return SETTINGS_NOT_FOUND;
  SettingsValue* value = node->FindValue(name ? name : "");
  if (!value) return SETTINGS_NOT_FOUND;
  if (type) *type = value->type;
  uint32_t have = uint32_t(value->data.size());
  if (data) {
    if (*size < have) {
      *size = have;
      return SETTINGS_MORE_DATA;
    }
    if (have) memcpy(data, value->data.data(), have);
  }
  if (size) *size = have;
  return SETTINGS_OK;
}

int32_t SettingsSetValue(SettingsKey* key, const char* name, uint32_t type, const void* data, uint32_t size) {
  if (!key || (size && !data)) return SETTINGS_INVALID;
  if (!key->writable || key->tree != 0) return SETTINGS_ACCESS_DENIED;
  if (type == SETTINGS_TYPE_DWORD && size != 4) return SETTINGS_INVALID;
  SettingsTreeOf(key);
  SettingsRefreshUserTree();
  SettingsNode* node = SettingsResolve(key);
  if (!node) return SETTINGS_NOT_FOUND;
  std::string valueName = name ? name : "";
  SettingsValue* value = node->FindValue(valueName);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // The tree was just read from the file: a value it already holds as given,
  // with every key of this run in the file too, needs no write (nor its sync).
  if (value && value->type == type && value->data.size() == size &&
      (size == 0 || std::memcmp(value->data.data(), bytes, size) == 0) && !SettingsTreeOf(key)->keysMissing)
    return SETTINGS_OK;
  if (!value) {
    node->values.push_back(SettingsValue{valueName, 0, {}});
    value = &node->values.back();
  }
  value->type = type;
  value->data.assign(bytes, bytes + size);
  return SettingsSaveUserTree() ? SETTINGS_OK : SETTINGS_WRITE_FAULT;
}

int32_t SettingsDeleteValue(SettingsKey* key, const char* name) {
  if (!key) return SETTINGS_INVALID;
  if (!key->writable || key->tree != 0) return SETTINGS_ACCESS_DENIED;
  SettingsTreeOf(key);
  SettingsRefreshUserTree();
  SettingsNode* node = SettingsResolve(key);
  if (!node) return SETTINGS_NOT_FOUND;
  std::string valueName = name ? name : "";
  for (size_t i = 0; i < node->values.size(); ++i) {
    if (SettingsNamesEqual(node->values[i].name, valueName)) {
      node->values.erase(node->values.begin() + long(i));
      return SettingsSaveUserTree() ? SETTINGS_OK : SETTINGS_WRITE_FAULT;
    }
  }
  return SETTINGS_NOT_FOUND;
}

int32_t SettingsQueryInfo(SettingsKey* key, uint32_t* subKeyCount, uint32_t* valueCount) {
  if (!key) return SETTINGS_INVALID;
  SettingsNode* node = SettingsResolve(key);
  if (!node) return SETTINGS_NOT_FOUND;
  if (subKeyCount) *subKeyCount = uint32_t(node->children.size());
  if (valueCount) *valueCount = uint32_t(node->values.size());
  return SETTINGS_OK;
}

int32_t SettingsEnumValue(SettingsKey* key, uint32_t index, std::string* name, uint32_t* type) {
  if (!key) return SETTINGS_INVALID;
  SettingsNode* node = SettingsResolve(key);
  if (!node) return SETTINGS_NOT_FOUND;
  if (index >= node->values.size()) return SETTINGS_NO_MORE_ITEMS;
  if (name) *name = node->values[index].name;
  if (type) *type = node->values[index].type;
  return SETTINGS_OK;
}

int32_t SettingsEnumKey(SettingsKey* key, uint32_t index, std::string* name) {
  if (!key) return SETTINGS_INVALID;
  SettingsNode* node = SettingsResolve(key);
  if (!node) return SETTINGS_NOT_FOUND;
  if (index >= node->children.size()) return SETTINGS_NO_MORE_ITEMS;
  if (name) *name = node->children[index]->name;
  return SETTINGS_OK;
}

void SettingsReload() {
  for (SettingsTree& tree : Settings().trees) {
    tree.loaded = false;
    tree.root = SettingsNode();
    tree.createdKeys.clear();
  }
}

void SettingsSetReportFunction(void (*report)(const char* line)) { g_settingsReport = report; }

namespace settings_store_cpp {
bool Named(const char* variable) {
  const char* value = getenv(variable);
  return value && *value;
}
}  // namespace settings_store_cpp

bool SettingsFilesUsable(std::string* problem) {
  const struct {
    const char* tree;
    std::string path;
    bool named;  // by its environment variable
  } files[] = {{"user", SettingsUserFilePath(), settings_store_cpp::Named("Z4410_USER_SETTINGS")},
               {"machine", SettingsMachineFilePath(), settings_store_cpp::Named("Z4410_MACHINE_SETTINGS")}};
  for (const auto& [tree, path, named] : files) {
    std::error_code ec;
    // A named file in a folder that does not exist is a mistyped path: the
    // program would start on empty settings and not find its data.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (named && !folder.empty() && !std::filesystem::is_directory(folder, ec)) {
      if (problem)
        *problem = std::string("the ") + tree + " settings file \"" + path + "\" is in a folder that does not exist";
      return false;
    }
    std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) continue;
    if (problem)
      *problem = std::string("the ") + tree + " settings file \"" + path + "\" is " +
                 (std::filesystem::is_directory(status) ? "a folder" : "not a file");
    return false;
  }
  return true;
}
