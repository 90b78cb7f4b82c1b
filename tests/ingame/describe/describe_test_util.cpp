/*
 * Feeds the description tests with known data by going through the engine's real readers. Texts
 * are built into a language file in memory and read back, and parameter tables are serialized,
 * written to disk and loaded as a parameter file. Both end up in process-wide state, so a fixture
 * installs the language first, then loads its parameters, and a later load within a test replaces
 * the earlier parameters.
 */
#include "tests/ingame/describe/describe_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"

namespace describetest {

namespace {

// The placeholders must match the number, type and order of the arguments the describing code
// passes for each key. The first entry also serves as the probe that tells UseTestLanguage whether
// the table is installed. A key left out shows as itself, which the combined-weapons test relies
// on for translateDamage1Acc.
const std::vector<std::pair<const char*, const char16_t*>> kTexts = {
    {"translatePriceCrystal", u"C%d"},
    {"translatePriceMetal", u"M%d"},
    {"translatePriceWater", u"W%d"},
    {"translateTimeSec", u"%ds"},
    {"translateTimeMinSec", u"%dm%02ds"},
    {"translateHPValue", u"HP %d"},
    {"translateHPValueMax", u"HP %d/%d"},
    {"translateShieldValueMax", u"shield %d/%d"},
    {"translatePowerInfoFormat", u"power %d/%d"},
    {"translatePowerMissingInfoFormat", u"power short %d/%d"},
    {"translateHPRegeneration", u"HP +%d/s"},
    {"translateArmourCover", u"cover %d"},
    {"translateArmourReflect", u"reflect %d"},
    {"translateArmourAntyChem", u"antichem %d"},
    {"translateShieldValue", u"shield %d"},
    {"translateShieldRegeneration", u"shield +%d/s"},
    {"translateElectronicsValue", u"el %d"},
    {"translateElectronicsRegeneration", u"el +%d/s"},
    {"translateEnergyReflectValue", u"er %d"},
    {"translateEnergyReflectRegeneration", u"er +%d/s"},
    {"translateUnitSpeed", u"speed %d"},
    {"translateEquipmentSpeed", u"espeed %d"},
    {"translateEquipmentSightRange", u"sight %d"},
    {"translateCannonCount", u"rounds %d"},
    {"translateCannonSpeed", u"rate %d"},
    {"translateCannonSpeedAcc", u"rate* %d"},
    {"translateCannonRange", u"range %d"},
    {"translateCannonTargetGroundOnly", u"ground only"},
    {"translateCannonTargetAirOnly", u"air only"},
    {"translateMineExplodeTicks", u"timer %d"},
    {"translateDamage1", u"d1 %d"},
    {"translateDamage1Range", u"d1 %d-%d"},
    {"translateDamage2", u"d2 %d"},
    {"translateDamage2Range", u"d2 %d-%d"},
    {"translateDamage3Sec", u"d3 %d/%ds"},
    {"translateDamage3SecRange", u"d3 %d-%d/%ds"},
    {"translateDamage3MinSec", u"d3 %d/%dm%ds"},
    {"translateDamage3MinSecRange", u"d3 %d-%d/%dm%ds"},
    {"translateDamage4", u"d4 %d"},
    {"translateDamage5", u"d5 %d"},
    {"translateDamage5Range", u"d5 %d-%d"},
    {"translateDamage6", u"d6 %d"},
    {"translateDamageMaxRange", u"area %d"},
    {"translateDamageInfantryMulFormat", u"inf x%s"},
    {"translateDamageBuildingMulFormat", u"bld x%s"},
    {"translateDamageShieldMulFormat", u"shd x%s"},
    {"translateDamageMulPrefix", u" ("},
    {"translateDamageMulSpace", u", "},
    {"translateDamageMulSuffix", u")"},
    {"translateObjectNameDescriptionFormat", u"%s: %s"},
    {"translateBuildBuildingLimitSizeFormat", u"limit +%d"},
    {"translateEquipmentUnitLimitFormat", u"part pts %d"},
    {"translateInfantryUnitLimitFormat", u"inf pts %d"},
    {"translateChasisUnitLimitFormat", u"chassis pts %d"},
    {"translateReadyVehicleUnitLimitFormat", u"vehicle pts %d"},
    {"translateRequiredResearchTitle", u"Needs:"},
    {"translateRequiredResearchNextUpgradeTitle", u"Upgrade %s needs:"},
    {"translateRequiredResearchAvailableFormat", u"- %s"},
    {"translateRequiredResearchOrderedFormat", u"- %s (ordered)"},
    {"translateRequiredResearchResearchingFormat", u"- %s (researching)"},
    {"translateRequiredResearchRightClickResearchingInfo", u"Right-click to research"},
};

void TranslateForTests(CWString& out, const char* key) { TranslateKey(out, key); }

// Reading adds to the installed table or replaces single keys in it, so the same path serves both
// the whole table and one changed text.
void ReadEntries(const std::vector<LanguageEntry>& entries) {
  const std::vector<uint8_t> file = BuildLanguageFile(LANGUAGE_KIND_PLAIN, entries, {});
  ReadLanguageFile(file.data(), file.size());
}

}  // namespace

// Only the first key is probed. While it exists the table is kept, so texts set through
// SetTranslation stay in place for later tests of the same process.
void UseTestLanguage() {
  // Read again whenever another test of the process replaced the table.
  if (!HasTranslation(kTexts.front().first)) {
    std::vector<LanguageEntry> entries;
    for (const auto& [key, text] : kTexts) entries.push_back({CString(key), CWString(text)});
    ReadEntries(entries);
  }
  // Installed on every call, even when the table is kept, because other fixtures set their own
  // callback or reset it to nullptr.
  SetTranslateCallback(TranslateForTests);
}

void SetTranslation(const char* key, const char16_t* text) { ReadEntries({{CString(key), CWString(text)}}); }

void LoadParams(const std::vector<Table>& tables, const std::vector<Research>& research) {
  CParamFileData data;
  // This filler shifts the tables by one, matching the t + 1 in Id: the first table passed in gets
  // 0x10000, and record 1 of the third gets 0x30001.
  data.m_Tables.Add(CParamTable());  // entry 0, never addressed
  for (const Table& t : tables) {
    CParamTable table;
    table.m_nCategory = PARAM_CATEGORY_OBJECTS;
    table.SetRecordCount(static_cast<int32_t>(t.records.size()));
    for (size_t i = 0; i < t.records.size(); ++i) {
      const Rec& source = t.records[i];
      CParamRecord& r = table.GetRecord(static_cast<int32_t>(i));
      r.SetName(source.name.c_str());
      // Every class reads fewer than 140 values; padding keeps the loader quiet.
      const int32_t count = std::max(140, source.values.empty() ? 1 : source.values.rbegin()->first + 1);
      // The map is sorted, so its last key is the highest index used. A record whose highest index
      // is 80 gets 140 values, one that reaches 150 gets 151.
      for (int32_t v = 0; v < count; ++v) {
        auto text = source.texts.find(v);
        if (text != source.texts.end()) {
          r.AddString(text->second.c_str());
          // A text takes the place of the number at its index. Adding both would shift every later
          // value by one.
          continue;
        }
        auto it = source.values.find(v);
        r.AddInt(it == source.values.end() ? 0 : it->second);
      }
      for (ResearchID q : source.requires_) r.AddRequirement(q);
    }
    data.m_Tables.Add(table);
  }
  // Research IDs start at 1, so index 0 is filled with an empty record. The first research passed
  // in is then ID 1, which is what prerequisites and requirements refer to.
  data.m_Research.Add(CResearchRecord());
  for (const Research& source : research) {
    CResearchRecord r;
    r.SetName(source.name.c_str());
    for (ResearchID q : source.prerequisites) r.AddPrerequisite(q);
    if (!source.picture.empty()) r.SetPicture(source.picture.c_str());
    data.m_Research.Add(r);
  }
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  {
    // The stream allocates the buffer and hands it back through bytes and size. It is closed and
    // destroyed before either is read, and the buffer must then be released with MemFree.
    CMemoryStream out(&bytes, &size, STREAM_WRITE, 0, 0);
    data.Write(&out);
    out.Close();
  }
  ztest::WriteFile("describe.par", std::vector<uint8_t>(bytes, bytes + size));
  MemFree(bytes);
  // A failed ASSERT returns from this function only, so the calling test carries on with whatever
  // parameters are loaded.
  ASSERT_EQ(LoadParametersFrom("describe.par"), 1);
}

}  // namespace describetest
