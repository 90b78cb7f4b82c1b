/*
 * Merges command buttons into one list, picks the one each slot shows, and builds translated names
 * and descriptions. Add folds equal buttons together as they come in; ResolveButtonSlots then
 * works on the finished list and returns indexes into it, which go stale once the list changes.
 * The text functions try a type's own record name first and fall back on the first record of its
 * table.
 */
#include "game/objects/command_buttons.h"

#include <string_view>

#include "engine/Misc/language.h"

int32_t CCommandButtonList::Find(int32_t type) const {
  for (size_t i = 0; i < m_Entries.size(); ++i)
    if (m_Entries[i].nType == type) return static_cast<int32_t>(i);
  return -1;
}

int32_t CCommandButtonList::FindExact(int32_t type, int32_t key2, int32_t key3) const {
  for (size_t i = 0; i < m_Entries.size(); ++i) {
    const CCommandButton& e = m_Entries[i];
    if (e.nType == type && e.nKey2 == key2 && e.nKey3 == key3) return static_cast<int32_t>(i);
  }
  return -1;
}

void CCommandButtonList::Add(const CCommandButton& entry) {
  int32_t at = FindExact(entry.nType, entry.nKey2, entry.nKey3);
  if (at < 0) {
    m_Entries.push_back(entry);
    return;
  }
  // The first button stays the one shown; later equal ones change only its marks.
  CCommandButton& e = m_Entries[static_cast<size_t>(at)];
  if (e.nAvailable && !e.nMixed && (entry.nIcon != e.nIcon || !(entry.texts[0] == e.texts[0]))) e.nMixed = 1;
  // Works as a logical AND: a nonzero state lasts only while each merged button has one. States 1
  // and 2 agree and leave 1; 1 and 0 give 0, and a later 1 keeps it 0.
  if ((e.nState != 0) != (entry.nState != 0)) e.nState = 0;
  if ((e.nFlag != 0) != (entry.nFlag != 0)) e.nFlag = 0;
}

void CCommandButtonList::SetSize(int32_t count, int32_t growBy, int32_t keepStorage) {
  if (growBy != -1) m_nGrowBy = growBy;
  if (count < 0) count = 0;
  m_Entries.resize(static_cast<size_t>(count));
  // Shrinking by resize keeps the capacity, so an emptied list asks for its memory to be released
  // separately.
  if (count == 0 && !keepStorage) m_Entries.shrink_to_fit();
}

std::vector<int32_t> ResolveButtonSlots(const CCommandButtonList& list, int32_t slots) {
  std::vector<int32_t> shown(static_cast<size_t>(slots > 0 ? slots : 0), -1);
  for (int32_t i = 0; i < list.GetSize(); ++i) {
    const int32_t slot = ButtonSlot(list[i]);
    if (slot >= slots) continue;
    int32_t& at = shown[static_cast<size_t>(slot)];
    // Only a strictly higher precedence replaces, so ties go to the earlier entry: precedences 2,
    // 5, 5 at indexes 0 to 2 show index 1.
    if (at < 0 || ButtonPrecedence(list[i]) > ButtonPrecedence(list[at])) at = i;
  }
  return shown;
}

namespace command_buttons {

CommandButtonHooks g_Hooks;

// The record and the base record's name of a type; false outside the tables.
bool Names(ParamID id, const char** own, const char** base) {
  const CParamTable* table = GetParamTable(static_cast<int32_t>(ParamTableIndex(id)));
  const int32_t r = static_cast<int32_t>(ParamRecordIndex(id));
  if (!table || r >= table->GetRecordCount()) return false;
  *own = table->GetRecord(r).GetName();
  *base = r > 0 ? table->GetRecord(0).GetName() : nullptr;
  return true;
}

CString Key(const char* prefix, const char* name) {
  CString key(prefix);
  if (name) key += name;
  return key;
}

}  // namespace command_buttons

CWString GetTemplateTranslatedName(ParamID id) {
  using namespace command_buttons;
  const char *own = nullptr, *base = nullptr;
  CWString out;
  if (!Names(id, &own, &base)) return out;
  CString key = Key("translate", own);
  if (!HasTranslation(key.c_str()) && base) {
    const CString baseKey = Key("translate", base);
    // Switches only if the base name has a translation; otherwise Translate gets the type's own
    // key.
    if (HasTranslation(baseKey.c_str())) key = baseKey;
  }
  Translate(out, key.c_str());
  return out;
}

bool GetTemplateDescription(ParamID id, CWString* out) {
  using namespace command_buttons;
  const char *own = nullptr, *base = nullptr;
  if (!Names(id, &own, &base)) return false;
  for (const char* name : {own, base}) {
    if (!name) continue;
    const CString key = Key("translateDescription", name);
    if (!HasTranslation(key.c_str())) continue;
    // With a null `out` the call only asks whether a description exists.
    if (out) Translate(*out, key.c_str());
    return true;
  }
  return false;
}

void AppendDescriptionLines(CWString& text, const CWString& lines) {
  if (lines.IsEmpty()) return;
  // A paragraph tag marks the text as markup: there each newline in the added lines becomes a
  // break tag, while plain text gets the lines unchanged.
  if (std::u16string_view(text.c_str()).find(u"<p/>") == std::u16string_view::npos) {
    text.Append(u"\n");
    text.Append(lines);
    return;
  }
  std::u16string tagged;
  for (const char16_t* c = lines.c_str(); *c; ++c) {
    if (*c == u'\n') tagged += u"<br>";
    else tagged += *c;
  }
  text.Append(u"<br>");
  text.Append(CWString(tagged.c_str()));
}

void SetCommandButtonHooks(const CommandButtonHooks& hooks) { command_buttons::g_Hooks = hooks; }
const CommandButtonHooks& GetCommandButtonHooks() { return command_buttons::g_Hooks; }
