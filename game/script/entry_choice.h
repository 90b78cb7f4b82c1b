// Entry descriptors and choices of a module: each exported entry row points
// at a descriptor in the data blob (choice count, value offset, entry value,
// flags, then count + 1 records of value, key and second key). The current
// choice is a word in an instance's data. Every offset is checked against
// the blob and the instance data; a bad one answers like an absent row.
#pragma once

#include <cstdint>

class CScriptModule;
class CString;
class CWString;

// True when the row exists and has code.
bool ScriptEntryRowPresent(CScriptModule* module, int32_t row);

// Module-level accessors; instance data is given by guest address and size.
int32_t ScriptGetChoiceIndex(CScriptModule* module, int32_t row, uint32_t data, uint32_t dataSize);
int ScriptGetChoiceText(CScriptModule* module, int32_t row, uint32_t data, uint32_t dataSize, CWString& out);
int ScriptIsChoiceValid(CScriptModule* module, int32_t row, int32_t choice);
int ScriptGetChoiceTextAt(CScriptModule* module, int32_t row, int32_t choice, CWString& out);
int ScriptGetChoiceKeyAt(CScriptModule* module, int32_t row, int32_t choice, CString& out);
int ScriptGetEntryTitle(CScriptModule* module, int32_t row, CWString& out);
int ScriptGetEntryTitleKey(CScriptModule* module, int32_t row, CString& out);
int32_t ScriptGetChoiceValue(CScriptModule* module, int32_t row, uint32_t data, uint32_t dataSize);
int32_t ScriptGetTitleValue(CScriptModule* module, int32_t row);
int32_t ScriptGetChoiceValueAt(CScriptModule* module, int32_t row, int32_t choice);
int32_t ScriptGetEntryValue(CScriptModule* module, int32_t row);
int32_t ScriptGetEntryFlags(CScriptModule* module, int32_t row);
