/*
 * Walks the game's data files, parameter tables, compiled scripts and program binary, and writes
 * what is missing or fails to load to the trace. The entry points return 0 without doing anything
 * unless developer commands are allowed, and 1 once they have run, whatever they found, so results
 * are read from the trace alone. File checks gather names with CollectNames and load them one by
 * one inside a CheckHandlerScope, with g_currentFile set first so that loader errors carry the
 * file's name. Script checks share ScanScripts and differ only in the finding function they pass
 * it. CheckAll chains the checks and turns the data check mode on beforehand.
 */
#include "Main/data_checks.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "Main/dev_commands.h"
#include "game/objects/building_kinds.h"
#include "game/objects/camera_track_file.h"
#include "game/objects/record_columns.h"
#include "view/camera_track_content.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/3dCore/particles/particle_effect.h"
#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/language.h"
#include "game/objects/game_object.h"
#include "game/objects/object_creation.h"
#include "game/objects/param_database.h"
#include "game/objects/record_kinds.h"
#include "game/objects/storeable.h"
#include "game/script/script_module.h"
#include "game/session/game.h"

// Raised to 1 by SetDataCheckMode together with the particle loader's own switch; a check that
// raised it returns with it still on.
int32_t DataCheckMode = 0;

namespace data_checks {

// The particle loader reports missing meshes and textures while it is on.
void SetDataCheckMode() {
  DataCheckMode = 1;
  g_ParticleDataCheck = 1;
}

// Must be set before each load inside a CheckHandlerScope: CheckErrorHandler prefixes its messages
// with it and would otherwise blame the file before.
CString g_currentFile;
// On Linux the default names the running executable itself, so CheckExecsTranslates scans this
// program unless SetCheckedProgramPath chose another file.
std::string g_programPath = "/proc/self/exe";

// Reports of a loading check name the file being checked.
int CheckErrorHandler(const char* format, ...) {
  // A null format means there is no text to print; the recorded source file and line are reported
  // instead, with an empty string for an absent file name.
  if (!format) {
    TraceError("%s : Internal error [%s][%i]\n", g_currentFile.c_str(), GetErrorFile() ? GetErrorFile() : "",
               GetErrorLine());
    return 1;
  }
  // vsnprintf cuts a longer message at 2047 characters plus the terminator, so a long path cannot
  // overrun the buffer.
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  TraceError("%s : %s\n", g_currentFile.c_str(), text);
  return 1;
}

// Installs the check handler with both switches on; the destructor puts the
// previous ones back.
class CheckHandlerScope {
 public:
  // The old values are taken in the initializer list, before the body overwrites them. Because the
  // destructor restores them, an early exit from the block also puts them back, and nested scopes
  // unwind in the right order.
  CheckHandlerScope() : m_handler(ErrorHandler), m_log(ErrorLogEnabled), m_box(ErrorBoxEnabled) {
    ErrorHandler = CheckErrorHandler;
    ErrorLogEnabled = 1;
    ErrorBoxEnabled = 1;
  }
  ~CheckHandlerScope() {
    ErrorHandler = m_handler;
    ErrorLogEnabled = m_log;
    ErrorBoxEnabled = m_box;
  }

 private:
  ErrorHandlerFunc m_handler;
  int32_t m_log, m_box;
};

void Banner(const char* name) { TraceError("\n        ***   %s   ***\n\n", name); }
void Finished(const char* name) { TraceError("\n        ***   %s finished  ***\n\n", name); }
void FinishedCount(const char* name, int32_t count) {
  TraceError("\n        ***   %s finished (%d files loaded)  ***\n\n", name, count);
}

// Takes what follows the last dot, in lower case and without the dot: "A.B.DDS" gives "dds". A
// name with no dot gives an empty string, which matches no listed extension.
std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The indexed names matching the patterns whose extension is listed, sorted
// in byte order; with dropFolder, the name after its first "\".
std::vector<std::string> CollectNames(std::initializer_list<const char*> patterns,
                                      std::initializer_list<const char*> extensions, bool dropFolder) {
  std::vector<std::string> names;
  names.reserve(5000);
  for (const char* pattern : patterns) {
    CString found;
    const int handle = CFileManager::FindFirst(pattern, found);
    // A negative handle means the pattern gave nothing to walk, so there is no search to close
    // either.
    if (handle < 0) continue;
    // FindFirst has already filled in the first name, so the body runs once before FindNext is
    // asked; a result of 0 from FindNext means another name was stored.
    for (int more = 0; more == 0; more = CFileManager::FindNext(handle, found)) {
      std::string name = found.c_str();
      const std::string ext = Extension(name);
      if (std::none_of(extensions.begin(), extensions.end(), [&](const char* e) { return ext == e; })) continue;
      // "Models\Tank\a.std" becomes "Tank\a.std". LoadModelChecked relies on this, since it puts
      // the base folder back according to the extension.
      if (dropFolder) {
        const size_t slash = name.find_first_of("\\/");
        if (slash != std::string::npos) name = name.substr(slash + 1);
      }
      names.push_back(name);
    }
    CFileManager::FindClose(handle);
  }
  // std::unique removes only neighbouring duplicates, so the sort has to come first. Duplicates
  // can arise from overlapping patterns, or from two base folders holding the same name once the
  // folder is dropped.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Accepts 8, 16, 32 and so on up to 2048. Smaller and larger powers such as 4 or 4096 are refused,
// as are zero and negative sizes.
bool IsPowerOfTwoSize(int32_t n) {
  for (int32_t size = 8; size <= 2048; size *= 2)
    if (n == size) return true;
  return false;
}

// A record of an object kind (its class ID names a game object).
bool IsObjectRecord(const CParamRecord& record) {
  return GetRequiredObjectValueCount(uint32_t(record.GetInt(RV_CLASS_ID))) > 0;
}

// --- Script checks -------------------------------------------------------------------

// Calls test for each distinct string constant of every compiled script;
// test returns the finding ("" for none). The script's name and the heading
// come before its first finding.
template <class Test>
void ScanScripts(const char* heading, Test test) {
  // Covers the Scripts folder and one level of subfolders.
  const std::vector<std::string> names = CollectNames({"Scripts\\*.zco", "Scripts\\*\\*.zco"}, {"zco"}, false);
  for (const std::string& name : names) {
    if (!IsValidScriptFile(name.c_str())) continue;
    CScriptModule* module = CScriptModule::AcquireByPath(name.c_str());
    if (!module) continue;
    // Kept per script, so a bad string used by two scripts is listed under both, but only once in
    // each.
    std::set<std::string> seen;
    bool first = true;
    const int32_t count = int32_t(module->Loaded().m_Strings.size());
    for (int32_t i = 0; i < count; ++i) {
      const char* text = module->GetString(i);
      if (!text) continue;
      // The lower-case copy serves only to spot repeats; test receives the string in its original
      // spelling, which matters because the finding functions look at case.
      std::string lower = text;
      for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (!seen.insert(lower).second) continue;
      const std::string finding = test(std::string(text));
      if (finding.empty()) continue;
      if (first) TraceError("%s\n%s", name.c_str(), heading);
      first = false;
      TraceError("    %s\n", finding.c_str());
    }
    // Pairs with AcquireByPath; the skips inside the string loop use continue, so they still reach
    // it.
    CScriptModule::Release(module);
  }
}

// An object design "Chassis#entry,entry" whose names are records: the
// messages of the names that are not, each indented by four blanks.
std::string CheckDesignText(const std::string& text) {
  // The text must contain a "#"; IdFinding calls this only after finding one. For
  // "A_1#B_2,C_3#D_4" the names A_1, B_2, C_3 and D_4 are looked up in turn.
  std::string messages;
  // Empty names and "NULL" stand for an unused slot and pass. The first message gets no indent
  // because ScanScripts prints it; later ones bring their own line break and four blanks.
  auto check = [&](const std::string& name) {
    if (name.empty() || name == "NULL" || FindParamID(name.c_str()) != 0) return;
    messages += (messages.empty() ? "" : "\n    ") + std::string("unknown object \"") + name + "\"";
  };
  const size_t hash = text.find('#');
  check(text.substr(0, hash));
  size_t at = hash + 1;
  // The bound includes the text's size so that a trailing comma or a bare "A_1#" yields one last
  // empty entry, which check accepts; at then moves past the end and the loop stops.
  while (at <= text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(at, end - at);
    const size_t sub = entry.find('#');
    check(entry.substr(0, sub));
    if (sub != std::string::npos) check(entry.substr(sub + 1));
    at = end + 1;
  }
  return messages;
}

// Guesses from the characters whether a string is meant as an ID. "MY_UNIT" is looked up, "HELLO"
// is passed over for lack of "_" or "-", and "My_Unit" for its lower-case letters.
std::string IdFinding(const std::string& text) {
  if (text.empty()) return "";
  bool mark = false;
  for (char c : text) {
    if (!(c == ' ' || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == ',' || c == '-' ||
          c == '_'))
      return "";
    mark |= c == '_' || c == '-';
  }
  if (!mark) return "";
  // Designs must be split off before the plain lookup, since their parts are records of their own
  // and the whole text is not one name.
  if (text.find('#') != std::string::npos) return CheckDesignText(text);
  if (FindParamID(text.c_str()) != 0 || FindResearchID(text.c_str()) != 0) return "";
  return text;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Only strings with a backslash and a dot after the last one count as file names. "Units\Go.WAV"
// has the extension "wav" and is looked for as "Waves\Units\Go.WAV"; the finding is this completed
// path, not the script's text.
std::string FileFinding(const std::string& text) {
  const size_t slash = text.rfind('\\');
  if (slash == std::string::npos) return "";
  const size_t dot = text.find('.', slash);
  if (dot == std::string::npos) return "";
  std::string ext = text.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::string path;
  if (ext == "zs" || ext == "zh" || ext == "lnd" || ext == "zco") {
    path = text;
  } else if (ext == "ogg" || ext == "wav") {
    // Sounds are named relative to Waves, unless the text already starts with Waves or Music.
    path = StartsWithNoCase(text, "Waves\\") || StartsWithNoCase(text, "Music\\") ? text : "Waves\\" + text;
  } else if (ext == "trc") {
    path = "CameraTracks\\" + text;
  } else {
    return "";
  }
  // A file time of 0 is taken as a missing file. The path goes in as an argument of "%s", so a
  // percent sign in a script's text is not read as a format.
  return CFileManager::GetFileTime("%s", path.c_str()) == 0 ? path : "";
}

std::string TranslationFinding(const std::string& text) {
  if (!StartsWithNoCase(text, "translate") || text.compare(0, 9, "translate") != 0) return "";
  // The prefix test guarantees at least nine characters, so back() has one to read. A trailing "_"
  // marks the start of a key whose rest is added at run time, which cannot be looked up here.
  if (text.back() == '_' || HasTranslation(text.c_str())) return "";
  return text;
}

// Untranslated 8-bit and UTF-16 "translate..." keys in a file's bytes.
void ScanExecutable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file ends the scan without a message; the caller's banner and finish line still
  // appear.
  if (!in) return;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TraceError("%s\n", path.c_str());
  TraceError("  missing translates:\n");
  const size_t size = bytes.size();
  // Texts that turn up in the program but are no keys. A match can begin in the middle of a
  // literal: "  missing translates:\n" in this code is found as "translates:\n".
  static const char* const kOwnTexts[] = {"translate", "translates:\n", "translates are build at run time)\n\n",
                                          "translate:"};
  // Shared by the 8-bit and the UTF-16 search, so a key stored in both widths is listed once.
  std::set<std::string> reported;
  // The test for nine bytes comes first because size is unsigned: for a shorter file size - 9
  // would wrap to a huge number and the loop would read past the buffer.
  for (size_t d = 0; size >= 9 && d < size - 9; ++d) {
    if (std::memcmp(&bytes[d], "translate", 9) == 0) {
      // Looks for the terminating zero within 256 bytes, so a key has at most 255 characters; a
      // longer run is passed over as not being a key.
      for (size_t e = d; e < d + 256 && e < size - 9; ++e)
        if (bytes[e] == 0) {
          const std::string key(reinterpret_cast<const char*>(&bytes[d]), e - d);
          if (std::none_of(std::begin(kOwnTexts), std::end(kOwnTexts), [&](const char* t) { return key == t; }) &&
              !HasTranslation(key.c_str()) && reported.insert(key).second)
            TraceError("    %s\n", key.c_str());
          break;
        }
    }
    // In UTF-16 little-endian each of the nine letters is followed by a zero byte, hence 18 bytes.
    // The 8-bit match needs "r" right after "t", so one position can never match both ways.
    bool wide = d + 18 <= size;
    for (size_t k = 0; wide && k < 9; ++k) wide = bytes[d + 2 * k] == uint8_t("translate"[k]) && bytes[d + 2 * k + 1] == 0;
    if (wide) {
      std::string key;
      // Steps by two bytes through at most 256 units, terminator included, the same key length as
      // in the 8-bit search.
      for (size_t e = d; e + 1 < d + 512 && e + 1 < size - 9; e += 2) {
        const uint16_t c = uint16_t(bytes[e] | (bytes[e + 1] << 8));
        if (c == 0) {
          if (key != "translate" && !HasTranslation(key.c_str()) && reported.insert(key).second)
            TraceError("    %s\n", key.c_str());
          break;
        }
        // The key is compared as 8-bit text; a unit of 0x100 or more has no place there and
        // becomes "-".
        key += c < 0x100 ? char(c) : '-';
      }
    }
  }
}

void LoadModelChecked(const std::string& name) {
  // The loaded data is dropped at once; the load is done for the errors it raises. The base folder
  // cut off by CollectNames is restored here, Particles for "prt" and the models path for the
  // rest.
  if (Extension(name) == "prt") {
    const std::string path = "Particles\\" + name;
    c_PARTICLE_EFFECT* effect = ParticleEffectLoad(path.c_str());
    if (!effect) {
      ReportError("Cannot load particle effect [%s] !", path.c_str());
      return;
    }
    ParticleEffectRelease(effect);
    return;
  }
  char path[512];
  EngineSettings::MakePath(name.c_str(), nullptr, EngineSettings::PATH_MODELS, path);
  // A model LoadModel made is in no cache: the check deletes it.
  delete c_OBJECT_MANAGER::LoadModel(path, 0);
}

}  // namespace data_checks

// Call it before CheckExecsTranslates or CheckAll; null brings back the default path.
void SetCheckedProgramPath(const char* path) { data_checks::g_programPath = path ? path : "/proc/self/exe"; }

int32_t CheckMeshes() {
  using namespace data_checks;
  if (!DevCommandsAllowed()) return 0;
  Banner("CheckMeshes");
  SetDataCheckMode();
  const std::vector<std::string> names =
      CollectNames({"Models\\*.*", "Models\\*\\*.*", "Particles\\*.*", "Particles\\*\\*.*"},
                   {"std", "skn", "kfr", "prt"}, true);
  {
    CheckHandlerScope scope;
    for (const std::string& name : names) {
      g_currentFile = name.c_str();
      LoadModelChecked(name);
    }
  }
  // Counts the names tried, failed loads included.
  FinishedCount("CheckMeshes", int32_t(names.size()));
  return 1;
}

int32_t CheckTextures() {
  using namespace data_checks;
  if (!DevCommandsAllowed()) return 0;
  Banner("CheckTextures");
  const std::vector<std::string> names = CollectNames(
      {"Textures\\*.*", "Textures\\*\\*.*", "Interface\\*.*", "Interface\\*\\*.*"}, {"dds", "bmp", "tga", "jpg"},
      false);
  {
    CheckHandlerScope scope;
    for (const std::string& name : names) {
      g_currentFile = name.c_str();
      // Without a Direct3D interface nothing can be loaded, so the names are passed over, yet they
      // still count in the closing line.
      if (!D3DInterface::Exists()) continue;
      D3DTexture* texture = D3DInterface::LoadTexture(name.c_str(), 1, 0, D3DFMT_UNKNOWN, 1, 0, 0);
      if (!texture) continue;
      // The wrapper can exist without a Direct3D texture behind it, so this is tested before the
      // sizes. All four sizes must pass: a 100x128 picture is reported because of its width, even
      // if its surface is 128x128.
      if (!texture->GetD3DTexture()) {
        ReportError("Cannot load texture [%s] !", name.c_str());
      } else if (!IsPowerOfTwoSize(texture->width) || !IsPowerOfTwoSize(texture->height) ||
                 !IsPowerOfTwoSize(texture->surfaceWidth) || !IsPowerOfTwoSize(texture->surfaceHeight)) {
        TraceError("%s: invalid size (size=%dx%d realsize=%dx%d)\n", name.c_str(), texture->width, texture->height,
                   texture->surfaceWidth, texture->surfaceHeight);
      }
      D3DInterface::ReleaseTexture(texture);
    }
  }
  FinishedCount("CheckTextures", int32_t(names.size()));
  return 1;
}

int32_t CheckParams() {
  using namespace data_checks;
  if (!DevCommandsAllowed()) return 0;
  Banner("CheckParams");
  SetDataCheckMode();
  // Table 0 is left out; the walk starts at 1, as in CheckObjectsTranslates.
  for (int32_t t = 1; t < GetParamTableCount(); ++t) {
    CParamTable* table = GetParamTable(t);
    if (!table) continue;
    for (int32_t r = 0; r < table->GetRecordCount(); ++r) {
      const CParamRecord& record = table->GetRecord(r);
      const uint32_t classId = uint32_t(record.GetInt(RV_CLASS_ID));
      if (!IsObjectRecord(record)) continue;
      // An object ID holds the table in the high 16 bits and the record in the low 16: table 3,
      // record 5 gives 0x30005.
      const ParamID id = ParamID((uint32_t(t) << 16) | uint32_t(r));
      // Both bits, 1 and 4, must be set. Such classes are made for the local player and have their
      // model looked up; the others are made from the template alone.
      if ((classId & 5) == 5) {
        // The view stands a default model in for a missing one, so creating
        // the object raises nothing: the record's model is looked up here.
        std::string model = record.GetString(1) ? record.GetString(1) : "";
        // Keeps only the file name ahead of the first blank, "#" or ";": "tank.std#2" becomes
        // "tank.std". With none of them present the whole text stays.
        model = model.substr(0, model.find_first_of(" #;"));
        if (!model.empty() && CFileManager::GetFileTime("Models\\%s", model.c_str()) == 0)
          ReportError("%s: model not found: %s", record.GetName(), model.c_str());
        CStoreable* object = CreateObjectForPlayer(id, CGame::GetLocalPlayer(), 0, 0);
        if (!object)
          ReportError("%s: the object of class 0x%X cannot be made", record.GetName(), classId);
        else
          object->Release();
      } else {
        CGameObject* object = CreateObjectFromTemplate(id, 0, 0);
        if (!object)
          ReportError("%s: the object of class 0x%X cannot be made", record.GetName(), classId);
        else
          object->Release();
      }
    }
  }
  Finished("CheckParams");
  return 1;
}

int32_t CheckCameraTracks() {
  using namespace data_checks;
  if (!DevCommandsAllowed()) return 0;
  Banner("CheckCameraTracks");
  int32_t count = 0;
  {
    CheckHandlerScope scope;
    SetDataCheckMode();
    const std::vector<std::string> names = CollectNames({"CameraTracks\\*.trc"}, {"trc"}, false);
    for (const std::string& name : names) {
      // Counted before the file is opened, so tracks that cannot be opened are in the total too.
      ++count;
      g_currentFile = name.c_str();
      CFileStream stream(name.c_str(), STREAM_READ, 512);
      if (!stream.IsOk()) continue;
      std::vector<uint8_t> bytes(stream.GetDataSize());
      if (!bytes.empty()) stream.Read(bytes.data(), uint32_t(bytes.size()));
      CameraTrackFile track;
      // Starts as the failure text: if the read or the parsing fails, VerifyCameraTrack is not
      // called and this message is what gets reported.
      CWString message(u"the file is damaged");
      // The stream is asked again because the read after the first test may have failed.
      if (stream.IsOk() && ReadCameraTrackFile(bytes.data(), bytes.size(), &track))
        VerifyCameraTrack(track.content, message, track.ticks);
      // The verdict comes back as translated text, so success is recognised by comparing it with
      // the translation of the all-OK key; any other text is printed as a finding.
      CWString ok;
      Translate(ok, "translateEditorConfigureMeshesVerifyAllOK");
      if (message == ok) continue;
      TraceError("%s:\n", name.c_str());
      TraceError("%s\n", message.ToNarrow().c_str());
    }
  }
  FinishedCount("CheckCameraTracks", count);
  return 1;
}

int32_t CheckScriptsID() {
  if (!DevCommandsAllowed()) return 0;
  TraceError("\n        ***   CheckScriptsID   ***\n(this is not full list; some ID's might be build at run time)\n\n");
  data_checks::ScanScripts("  bad ID's/templates:\n", data_checks::IdFinding);
  data_checks::Finished("CheckScriptsID");
  return 1;
}

int32_t CheckScriptsFiles() {
  if (!DevCommandsAllowed()) return 0;
  TraceError("\n        ***   CheckScriptsFiles   ***\n(this is not full list; many files are build at run time)\n\n");
  data_checks::ScanScripts("  missing files:\n", data_checks::FileFinding);
  data_checks::Finished("CheckScriptsFiles");
  return 1;
}

int32_t CheckScriptsTranslates() {
  if (!DevCommandsAllowed()) return 0;
  TraceError(
      "\n        ***   CheckScriptsTranslates   ***\n(this is not full list; many translates are build at run "
      "time)\n\n");
  data_checks::ScanScripts("  missing translates:\n", data_checks::TranslationFinding);
  data_checks::Finished("CheckScriptsTranslates");
  return 1;
}

int32_t CheckExecsTranslates() {
  if (!DevCommandsAllowed()) return 0;
  data_checks::Banner("CheckExecsTranslates");
  data_checks::ScanExecutable(data_checks::g_programPath);
  data_checks::Finished("CheckExecsTranslates");
  return 1;
}

int32_t CheckObjectsTranslates() {
  if (!DevCommandsAllowed()) return 0;
  data_checks::Banner("CheckObjectsTranslates");
  bool first = true;
  for (int32_t t = 1; t < GetParamTableCount(); ++t) {
    CParamTable* table = GetParamTable(t);
    // The empty table must be skipped before GetRecord(0), the only record looked at: one name
    // stands for the whole table.
    if (!table || table->GetRecordCount() == 0) continue;
    const CParamRecord& record = table->GetRecord(0);
    const uint32_t id = uint32_t(record.GetInt(RV_CLASS_ID));
    // The first matching mask decides, and all bits of a mask must be set. Class 0x1125 contains
    // both 0x1025 and 0x1105, but the building test comes first, so a frame of that class needs no
    // translation. Moving the later masks up would change that.
    const bool needs = (id & 0x1025) == 0x1025 ? record.GetInt(BV_KIND) != BUILDING_KIND_FRAME
                       : (id & 0x2025) == 0x2025 ? true
                       : (id & 0x4105) == 0x4105 || (id & 0x1105) == 0x1105
                           ? true
                           : (id & 0x9) == 0x9 && table->m_nCategory != 0 && table->m_nCategory != 4;
    if (!needs || !data_checks::IsObjectRecord(record)) continue;
    // The key is the record's name with "translate" in front, so a record "ABC" needs
    // "translateABC".
    const std::string key = std::string("translate") + (record.GetName() ? record.GetName() : "");
    if (HasTranslation(key.c_str())) continue;
    if (first) TraceError("  missing objectID translates:\n");
    first = false;
    TraceError("    %s\n", key.c_str());
  }
  data_checks::Finished("CheckObjectsTranslates");
  return 1;
}

int32_t PrintCannonsAlphaAngles() {
  if (!DevCommandsAllowed()) return 0;
  data_checks::Banner("PrintCannonsAlphaAngles");
  return 1;
}

int32_t CheckAll() {
  using namespace data_checks;
  if (!DevCommandsAllowed()) return 0;
  Banner("CheckAll");
  // CheckTextures does not set the mode itself, so setting it here makes it hold from the first
  // check on.
  SetDataCheckMode();
  CheckTextures();
  CheckMeshes();
  CheckCameraTracks();
  CheckParams();
  Banner("@Parameters\\EditorDef.txt");
  g_Console.Execute("@Parameters\\EditorDef.txt", false, false);
  Finished("@Parameters\\EditorDef.txt");
  CheckScriptsID();
  CheckScriptsFiles();
  CheckScriptsTranslates();
  CheckExecsTranslates();
  CheckObjectsTranslates();
  TraceError(
      "\n        ***   CheckAll finished  ***\nAddtional tests required: load all levels in editor and check for "
      "errors in trace\n");
  return 1;
}
