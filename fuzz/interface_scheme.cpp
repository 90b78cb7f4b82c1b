// The interface scheme reader: the binary decoder, the frame-style building
// of the loader (schemes without fonts, which would be rasterised), and the
// text form the scheme tool reads.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "ui/interface_settings.h"
#include "ui/scheme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  SchemeDesc desc;
  std::string error;
  if (DecodeInterfaceScheme(data, size, &desc, &error) && desc.fonts.empty() && desc.textures.empty()) {
    InitInterface(640, 480);
    LoadInterfaceSchemeData(data, size);
    UnloadInterfaceScheme();
  }
  ParseSchemeText(std::string(reinterpret_cast<const char*>(data), size), &desc, &error);
  return 0;
}
