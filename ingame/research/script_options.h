// Script options of designs: the choices a unit script offers for its
// order entries 5..114 (for example a firing setting) that the unit
// constructor lets the player preset per design. A design keeps only the
// choices that differ from the script's own defaults, as {command, value}
// pairs; units built from it take them as their first orders.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"

class CObjectTemplate;
class CScriptInstance;
class CScriptModule;

constexpr int32_t kMaxScriptOptionButtons = 6;

struct ScriptOption {
  int32_t command = 0;
  int32_t value = 0;
  int32_t slotKey = 0;  // the entry value: low byte slot, bits 8..15 priority
};

// Whether the option `command` applies to the design (its chassis and
// parts): firing options need a weapon whose ammunition is not of kinds 8
// and 9, a plane's option 18 one not of kind 5, and so on.
bool IsScriptOptionApplicable(int32_t command, const CObjectTemplate& design);

// The options of a script instance for a design, sorted by slot key:
// defaults hold the instance's current choices, values the same with the
// design's stored choices laid over them.
void BuildScriptOptions(CScriptInstance* instance, const CObjectTemplate& design, std::vector<ScriptOption>* defaults,
                        std::vector<ScriptOption>* values);

// Choices of an entry: the consecutive choices from 0 that have a picture.
int32_t CountScriptChoices(CScriptModule* module, int32_t command);
// The picture of an entry's choice (frame style index), 3 when it has none
// or the index lies outside count.
int32_t ScriptChoicePicture(CScriptModule* module, int32_t command, int32_t value, int32_t count);

// Steps option i to its next choice (wrapping) and keeps the design's pairs
// to the choices that differ from the defaults. False when i is outside the
// values, the lists differ in length or the entry has no choices.
bool StepScriptOption(int32_t i, CScriptModule* module, const std::vector<ScriptOption>& defaults,
                      std::vector<ScriptOption>* values, CObjectTemplate* design);

// The designer's private instance of a chassis's unit script: loaded by
// file name, started with entry 3 and finished with entry 4.
class CDesignerScript {
 public:
  CDesignerScript() = default;
  CDesignerScript(const CDesignerScript&) = delete;
  CDesignerScript& operator=(const CDesignerScript&) = delete;
  ~CDesignerScript() { Unload(); }
  // False when the file gives no module or no instance.
  bool Load(const char* file);
  void Unload();
  CScriptInstance* Instance() const { return m_instance; }
  const CString& File() const { return m_file; }

 private:
  CString m_file;
  CScriptModule* m_module = nullptr;  // counted
  CScriptInstance* m_instance = nullptr;
};
