// ".lan" language files of every kind, then look-ups in the table they fill.
#include <cstdint>

#include "engine/Misc/cstring.h"
#include "engine/Misc/language.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  if (ReadLanguageFile(data, size)) {
    CWString text;
    TranslateKey(text, "Menu.Start");
    HasTranslation("Menu.Start");
  }
  LoadLanguage();  // without a file index: an empty table again
  return 0;
}
