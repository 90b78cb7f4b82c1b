// TexParser files in the text form.
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "fuzz/texparser_common.h"

// Writes the input to a file, since the reader opens by path, and walks its keys and nested blocks
// if it opens.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  std::string path = fuzzsupport::WriteInput(data, size, "input.tex");
  std::unique_ptr<TexParser> p(TexParser::OpenReadText(path.c_str()));
  if (p) texparserfuzz::Walk(p.get(), 0);
  return 0;
}
