/*
 * Keeps program settings in pairs of keys, one under the user root and one under the machine root,
 * and wraps local time, threads, the version text and the check for installed data. Lookups try
 * the user key first and fall back to the machine key, while writes go to the user key alone.
 * Subkey pairs open beneath one shared root pair, which static initialisation opens and which
 * therefore has to exist before them.
 */
#include "engine/Misc/registry.h"

#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/settings/settings.h"
#include "platform/system/message_box.h"
#include "platform/system/sys_info.h"
#include "platform/system/sys_thread.h"

const char* const kRegistryRootPath = "Software\\Tallow Mill\\Zendar4410";

namespace {

bool (*g_programVersionSource)(uint32_t*, uint32_t*) = nullptr;

// Asks for type and size first, then fetches the data into a buffer of that size. A value of
// another type counts as absent, and the output is left alone on failure, so the caller can go on
// to the other key.
bool RegistryQueryString(SettingsKey* key, const char* name, CString* out) {
  if (!key) return false;
  uint32_t type = 0, size = 0;
  if (SettingsQueryValue(key, name, &type, nullptr, &size) != SETTINGS_OK || type != SETTINGS_TYPE_SZ) return false;
  std::string bytes(size, '\0');
  if (SettingsQueryValue(key, name, &type, bytes.data(), &size) != SETTINGS_OK) return false;
  // The text ends at its first zero; a value without one ends with its data.
  *out = CString(bytes.c_str());
  return true;
}

// Accepts exactly four bytes, low byte first whatever the host order: 10 27 00 00 (hex) reads as
// 10000.
bool RegistryQueryDword(SettingsKey* key, const char* name, uint32_t* value) {
  if (!key) return false;
  uint8_t bytes[4];
  uint32_t size = sizeof bytes, type = 0;
  if (SettingsQueryValue(key, name, &type, bytes, &size) != SETTINGS_OK || size != 4) return false;
  *value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t(bytes[3]) << 24);
  return true;
}

bool RegistryListed(const std::vector<CString>& names, const std::string& name) {
  for (const CString& n : names)
    if (CompareNoCase(n.c_str(), name.c_str()) == 0) return true;
  return false;
}

// Days since 1970-01-01 of a civil date, and back.
int64_t RegistryDaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years run from March, so January and February belong to the year before and a leap day falls
  // at the year's end.
  y -= m <= 2;
  // Rounds down for negative years too: -1 gives era -1, which keeps the year within the era in 0
  // to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and the day within it 135080,
  // so 584388 + 135080 - 719468 = 0.
  return era * 146097 + int64_t(doe) - 719468;
}

void RegistryCivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // The corrections take out leap days before the division. On the era's last day, 146096, they
  // leave 145999, which gives year 399 and not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = int64_t(yoe) + era * 400 + (*m <= 2);
}

}  // namespace

void CRegistryKeyPair::OpenRoot() {
  Close();
  SettingsCreateKey(SettingsUserRoot(), kRegistryRootPath, &m_pUser);
  SettingsOpenKey(SettingsMachineRoot(), kRegistryRootPath, false, &m_pMachine);
}

// Needs an open root pair and must not be called on that pair itself, since Close would drop the
// keys it opens from.
void CRegistryKeyPair::Open(const char* subKey) {
  Close();
  CRegistryKeyPair& root = GetRootKeyPair();
  if (root.m_pMachine) SettingsOpenKey(root.m_pMachine, subKey, false, &m_pMachine);
  if (root.m_pUser) SettingsCreateKey(root.m_pUser, subKey, &m_pUser);
}

void CRegistryKeyPair::Close() {
  SettingsCloseKey(m_pUser);
  SettingsCloseKey(m_pMachine);
  m_pUser = m_pMachine = nullptr;
}

// A value found in neither key is stored under the user key with the default, so a later call with
// another default still returns the stored one. Use QueryString to look up text without this
// write.
uint32_t CRegistryKeyPair::ReadDword(const char* name, uint32_t defaultValue) {
  uint32_t value;
  if (RegistryQueryDword(m_pUser, name, &value) || RegistryQueryDword(m_pMachine, name, &value)) return value;
  WriteDword(name, defaultValue);
  return defaultValue;
}

CString CRegistryKeyPair::ReadString(const char* name, const char* defaultValue) {
  CString value;
  if (QueryString(name, &value)) return value;
  WriteString(name, defaultValue ? defaultValue : "");
  return CString(defaultValue ? defaultValue : "");
}

bool CRegistryKeyPair::QueryString(const char* name, CString* out) const {
  return RegistryQueryString(m_pUser, name, out) || RegistryQueryString(m_pMachine, name, out);
}

bool CRegistryKeyPair::WriteDword(const char* name, uint32_t value) {
  if (!m_pUser) return false;
  uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  return SettingsSetValue(m_pUser, name, SETTINGS_TYPE_DWORD, bytes, 4) == SETTINGS_OK;
}

bool CRegistryKeyPair::WriteString(const char* name, const char* value) {
  if (!m_pUser || !value) return false;
  // The length includes the terminating zero.
  return SettingsSetValue(m_pUser, name, SETTINGS_TYPE_SZ, value, uint32_t(strlen(value) + 1)) == SETTINGS_OK;
}

// Type -1 lists values of every type. The filter comes before the duplicate check, so a user value
// of another type does not hide a machine value of the same name.
int CRegistryKeyPair::EnumValueNames(std::vector<CString>* names, int32_t type) const {
  names->clear();
  std::string name;
  uint32_t valueType = 0, count = 0;
  if (m_pUser && SettingsQueryInfo(m_pUser, nullptr, &count) == SETTINGS_OK) {
    // Counts down safely with an unsigned index: 3 visits 2, 1, 0, and 0 visits nothing.
    for (uint32_t i = count; i-- > 0;)
      if (SettingsEnumValue(m_pUser, i, &name, &valueType) == SETTINGS_OK && (type == -1 || uint32_t(type) == valueType))
        names->push_back(CString(name.c_str()));
  }
  if (m_pMachine && SettingsQueryInfo(m_pMachine, nullptr, &count) == SETTINGS_OK) {
    for (uint32_t i = count; i-- > 0;)
      if (SettingsEnumValue(m_pMachine, i, &name, &valueType) == SETTINGS_OK &&
          (type == -1 || uint32_t(type) == valueType) && !RegistryListed(*names, name))
        names->push_back(CString(name.c_str()));
  }
  return 1;
}

int CRegistryKeyPair::EnumSubKeyNames(std::vector<CString>* names) const {
  names->clear();
  std::string name;
  uint32_t count = 0;
  if (m_pUser && SettingsQueryInfo(m_pUser, &count, nullptr) == SETTINGS_OK) {
    for (uint32_t i = count; i-- > 0;)
      if (SettingsEnumKey(m_pUser, i, &name) == SETTINGS_OK) names->push_back(CString(name.c_str()));
  }
  if (m_pMachine && SettingsQueryInfo(m_pMachine, &count, nullptr) == SETTINGS_OK) {
    for (uint32_t i = count; i-- > 0;)
      if (SettingsEnumKey(m_pMachine, i, &name) == SETTINGS_OK && !RegistryListed(*names, name))
        names->push_back(CString(name.c_str()));
  }
  return 1;
}

// Opened before the console, which loads its history through it.
namespace {
void ReportSettingsDamage(const char* line) { ReportWarning("%s", line); }

// The file index reads its FileSystem values from the settings.
int ReadFileSystemSetting(const char* name, CString* value) {
  CRegistryKeyPair fileSystem("FileSystem");
  return fileSystem.QueryString(name, value) ? 1 : 0;
}

struct RootKeyPairHolder {
  CRegistryKeyPair pair;
  RootKeyPairHolder() {
    // Damaged settings lines go to the debug log like every other warning.
    SettingsSetReportFunction(ReportSettingsDamage);
    // The report function is set before this, so damage found while opening is already reported.
    pair.OpenRoot();
    CFileManager::SetSettingsReader(ReadFileSystemSetting);
  }
};
// Lower priorities are constructed first, and objects without one come later, so ordinary static
// constructors can already use the settings.
__attribute__((init_priority(115))) RootKeyPairHolder g_rootKeyPair;
}  // namespace

CRegistryKeyPair& GetRootKeyPair() { return g_rootKeyPair.pair; }

// Returns 0 with the output untouched when the month or day is out of range or no offset is
// available.
int SystemTimeToLocal(const CSystemTime& utc, CSystemTime* local) {
  if (!local || utc.month < 1 || utc.month > 12 || utc.day < 1 || utc.day > 31) return 0;
  int64_t seconds = RegistryDaysFromCivil(utc.year, utc.month, utc.day) * 86400 + utc.hour * 3600 + utc.minute * 60 +
                    utc.second;
  int32_t offset = 0;
  if (!SysLocalTimeOffset(seconds, &offset)) return 0;
  seconds += offset;
  // Rounds down before 1970 as well: second -1 is day -1 with 86399 seconds left over.
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t rest = seconds - days * 86400;
  int64_t y;
  unsigned m, d;
  RegistryCivilFromDays(days, &y, &m, &d);
  local->year = uint16_t(y);
  local->month = uint16_t(m);
  local->day = uint16_t(d);
  // Adding 7 + 4 keeps the sum positive for earlier dates: day -1 gives 10 % 7 = 3, a Wednesday.
  local->dayOfWeek = uint16_t(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday (4)
  local->hour = uint16_t(rest / 3600);
  local->minute = uint16_t(rest / 60 % 60);
  local->second = uint16_t(rest % 60);
  local->milliseconds = utc.milliseconds;
  return 1;
}

void KeepSystemAwake(uint32_t flags) {
  (void)flags;
  SysKeepAwake();
}

// Does not join the thread; an owner that needs it finished calls Join first.
CThread::~CThread() { SysDetachThread(m_pHandle); }

int CThread::Start(uint32_t (*function)(void*), void* parameter, uint32_t creationFlags) {
  (void)creationFlags;
  SysDetachThread(m_pHandle);
  // Cleared so that a failed start does not leave the earlier handle behind.
  m_pHandle = nullptr;
  return SysStartThread(function, parameter, &m_pHandle, &m_ThreadId) ? 1 : 0;
}

void CThread::Join() {
  SysJoinThread(m_pHandle);
  m_pHandle = nullptr;
}

void FormatProgramVersion(uint32_t ms, uint32_t ls, CString* out) {
  char text[64];
  int n = snprintf(text, sizeof text, "%d.%d", int(ms >> 16), int(ms & 0xFFFF));
  if (ls != 0) {
    if (ls & 0xFFFF)
      snprintf(text + n, sizeof text - size_t(n), ".%d.%d", int(ls >> 16), int(ls & 0xFFFF));
    else
      snprintf(text + n, sizeof text - size_t(n), ".%d", int(ls >> 16));
  }
  *out = CString(text);
}

int GetProgramVersion(CString* out) {
  *out = CString("");
  uint32_t ms = 0, ls = 0;
  if (!g_programVersionSource || !g_programVersionSource(&ms, &ls)) return 0;
  FormatProgramVersion(ms, ls, out);
  return 1;
}

void SetProgramVersionSource(bool (*source)(uint32_t*, uint32_t*)) { g_programVersionSource = source; }

void CheckDataPathInstalled(const char* message, const char* caption) {
  CString dataPath;
  if (CFileManager::ReadDataPath(dataPath)) return;
  SysMessageBox(message, caption, SYS_MB_OK | SYS_MB_ICONERROR);
  // A missing installation ends the process at once, as a failure.
  fflush(nullptr);
  // _Exit skips static destructors and exit handlers, hence the explicit flush before it.
  _Exit(1);
}
