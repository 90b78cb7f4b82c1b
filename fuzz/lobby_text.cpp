// Texts of the online service as the lobby takes them: a stored server list
// (read back unchanged once written), error texts and game descriptions.
// The first byte chooses the reader.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frontend/lobby.h"
#include "fuzz/fuzz_support.h"
#include "online/zn_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const CString narrow(text.c_str());
  switch (data[0] % 3) {
    case 0: {
      const std::vector<ZNServerEntry> list = ParseServerListText(narrow.c_str());
      const std::vector<ZNServerEntry> back = ParseServerListText(ServerListText(list).c_str());
      if (back.size() != list.size()) abort();
      for (size_t i = 0; i < list.size(); ++i)
        if (std::string(ZNNarrowFull(back[i].name).c_str()) != ZNNarrowFull(list[i].name).c_str() ||
            std::string(ZNNarrowFull(back[i].address).c_str()) != ZNNarrowFull(list[i].address).c_str())
          abort();
      break;
    }
    case 1:
      LobbyErrorLine(narrow.ToWide().c_str());
      break;
    default: {
      const CWString wide = narrow.ToWide();
      BuildGameDescription(u"game", u"level", uint32_t(size * 977u), uint32_t(size), wide.c_str());
      break;
    }
  }
  return 0;
}
