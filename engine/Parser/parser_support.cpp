/*
 * Loads an engine file whole into a byte vector and closes it before returning; an empty file
 * succeeds with an empty vector and no Read call.
 */
#include "engine/Parser/parser_support.h"

#include "engine/Misc/engine_file.h"

int ParserFileExists(const char* name) { return EngineFileExists(name); }

int ParserLoadFile(const char* name, std::vector<uint8_t>* bytes) {
  c_ENGINE_FILE* file = OpenEngineFile(name);
  if (!file) return 0;
  const uint32_t size = file->GetSize();
  bytes->resize(size);
  const uint32_t got = size ? file->Read(bytes->data(), size) : 0;
  file->Close();
  bytes->resize(got);  // a file that ends early keeps what it had
  return 1;
}
