// A unit's script exchange and its command buttons: the script's order
// entries 5..114 describe the buttons (choices, title, position, flags);
// transformations add one button per target type.
#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"
#include "game/objects/class_id.h"
#include "game/objects/record_columns.h"
#include "game/objects/unit_flags.h"
#include "game/script/script_instance.h"
#include "game/script/script_module.h"
#include "game/script/entry_choice.h"
#include "game/units/unit.h"

namespace unit_buttons {


// Both type IDs name records of one parameter table.
bool SameTable(ParamID a, ParamID b) { return ParamTableIndex(a) == ParamTableIndex(b); }

}  // namespace unit_buttons

int32_t CUnit::ChangeScript(const char* path, int32_t checkKind) {
  if (!path || !*path) return 0;
  int32_t kind = 0;
  if (!GetUnitScriptFile(m_pRecord ? static_cast<uint32_t>(RecordInt(RV_CLASS_ID)) : 0, &kind)) kind = 0;
  // Only the file index resolves the path: a name it does not hold, or a
  // file made for another unit kind, leaves the unit as it is.
  if (checkKind && (CFileManager::GetFileTime("%s", path) == 0 ||
                    CFileManager::GetFileValue("%s", path) != static_cast<uint32_t>(kind)))
    return 0;
  DestroyScript();
  const CUnitHooks& hooks = GetUnitHooks();
  CScriptModule* module = hooks.loadScript ? hooks.loadScript(path, kind) : nullptr;
  SetScript(module);
  if (module) CScriptModule::Release(module);
  return m_pScript ? 1 : 0;
}

void CUnit::StartDefaultScript() { CreateScript(); }

void CUnit::FillCommandButtons(CCommandButtonList& list) {
  using namespace unit_buttons;
  if (!m_pScript) return;
  CScriptModule* module = m_pScript->Module();
  for (int32_t i = eCommandFirstUnit; i <= eCommandLastUnit; ++i) {
    if (!ScriptEntryRowPresent(module, i)) continue;
    CWString title;
    // An entry without a title is an order only programs give: it has a
    // button record only when it is declared hidden.
    if (!m_pScript->GetChoiceText(i, title) && !(ScriptGetEntryFlags(module, i) & 0x2)) continue;
    const int32_t icon = m_pScript->GetChoiceValue(i);
    const int32_t position = ScriptGetEntryValue(module, i);
    if (i == eCommandTransformUnit) {
      AddTransformButtons(list, icon, position);
      continue;
    }
    if (i == eCommandReleaseAgentFromHire || i == eCommandSwitchAgentAI) {
      AddAgentOrderButtons(list, i, title, icon, position);
      continue;
    }
    int32_t disabled = 0;
    if (!IsCommandAvailable(i, &disabled)) continue;
    CCommandButton b;
    b.nType = i;
    b.nAvailable = m_pScript->IsChoiceValid(i, 1) ? 1 : 0;
    b.nMixed = 0;
    b.nState = (ScriptGetEntryFlags(module, i) & 0x2) ? 1 : 0;
    b.nFlag = disabled;
    b.nValue = 0;
    b.texts[0] = title;
    ScriptGetEntryTitle(module, i, b.texts[1]);
    b.nIcon = icon;
    b.nExtra[0] = ScriptGetTitleValue(module, i);
    b.nExtra[1] = position;
    if (i == eCommandCloneUnit) {
      b.nKey2 = static_cast<int32_t>(m_nParamID);
      if (RecordInt(RV_UNIT_CLONE_ICON) > 0) b.nIcon = RecordInt(RV_UNIT_CLONE_ICON);
      const CWString name = GetTemplateTranslatedName(m_nParamID);
      b.texts[0] = FormatTranslated("translateCloneUnitFormat", name.c_str());
      CWString description;
      if (GetTemplateDescription(m_nParamID, &description))
        b.texts[2] = FormatTranslated("translateCloneUnitNameDescriptionFormat", name.c_str(), description.c_str());
    }
    list.Add(b);
  }
}

int32_t CUnit::GetToggleButtonText(int32_t type, CWString& text, int32_t* icon, int32_t* disabled) {
  *icon = -1;
  *disabled = 0;
  if (!m_pScript || type < eCommandFirstUnit || type > eCommandLastUnit) return 0;
  CWString choice;
  if (!ScriptEntryRowPresent(m_pScript->Module(), type) || !m_pScript->GetChoiceText(type, choice)) return 0;
  int32_t off = 0;
  if (!IsCommandAvailable(type, &off)) return 0;
  text = choice;
  *icon = m_pScript->GetChoiceValue(type);
  *disabled = off;
  return 1;
}

void CUnit::AddTransformButtons(CCommandButtonList& list, int32_t defaultIcon, int32_t position) {
  using namespace unit_buttons;
  if (!(RecordInt(RV_UNIT_FLAGS) & UNIT_FLAG_TRANSFORMS)) return;
  const CommandButtonHooks& text = GetCommandButtonHooks();
  std::vector<ParamID> versions, buildable;
  if (text.ownerTypeLists) text.ownerTypeLists(this, &versions, &buildable, nullptr, nullptr);
  // The single-unit rule: a type marked UNIT_FLAG_TRANSFORMS_IN_PAIRS transforms only with a partner
  // of its type that is not transforming itself.
  const bool single = (RecordInt(RV_UNIT_FLAGS) & UNIT_FLAG_TRANSFORMS_IN_PAIRS) && CountTransformPartners() < 2;
  struct Target {
    ParamID id;
    int32_t icon;
  };
  std::vector<Target> targets;
  for (ParamID id : versions) {
    const CParamRecord* r = GetParamRecord(id);
    const ParamID from = r ? static_cast<ParamID>(r->GetInt(RV_UNIT_TRANSFORM_SOURCE)) : 0;
    if (from && SameTable(from, m_nParamID)) targets.push_back({id, r->GetInt(RV_UNIT_TRANSFORM_ICON) > 0 ? r->GetInt(RV_UNIT_TRANSFORM_ICON) : defaultIcon});
  }
  for (ParamID id : buildable) {
    const CParamRecord* r = GetParamRecord(id);
    const ParamID from = r ? static_cast<ParamID>(r->GetInt(BV_TRANSFORM_TABLE)) : 0;
    if (from && SameTable(from, m_nParamID))
      targets.push_back({id, r->GetInt(BV_TRANSFORM_ICON) > 0 ? r->GetInt(BV_TRANSFORM_ICON) : defaultIcon});
  }
  for (const Target& t : targets) {
    CCommandButton b;
    b.nType = eCommandTransformUnit;
    b.nKey2 = static_cast<int32_t>(t.id);
    // Disabled while not ready (the counter), for a target it may not take
    // now (its record, the owner's unit limit) or under the single-unit rule.
    b.nFlag = single || !CanTransformInto(t.id, 1) ? 1 : 0;
    b.nIcon = t.icon;
    b.nExtra[0] = -1;
    b.nExtra[1] = position++;
    const CWString name = GetTemplateTranslatedName(t.id);
    b.texts[0] = FormatTranslated("translateTransformUnitToFormat", name.c_str());
    CWString description;
    if (GetTemplateDescription(t.id, &description))
      b.texts[2] = FormatTranslated("translateTransformUnitNameDescriptionFormat", name.c_str(), description.c_str());
    CWString lines;
    if (text.requiredResearch) text.requiredResearch(t.id, lines);
    AppendDescriptionLines(b.texts[2], lines);
    if (single) {
      CWString info;
      Translate(info, "translateCantTransformSingleUnitInfo");
      AppendDescriptionLines(b.texts[2], info);
    }
    list.Add(b);
  }
}
