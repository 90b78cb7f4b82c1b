// The network set-up's wizard messages from peers: every reader, the chat
// markup and smiley rules and the host name of an address.
#include <cstdint>
#include <string>

#include "frontend/network_messages.h"
#include "fuzz/fuzz_support.h"

// Hands the same whole input to each decoder in turn, so no byte is spent on choosing a reader.
// Where a decoded message is encoded again, the result is dropped, so a difference in the bytes
// goes unnoticed. The input is then reread as text for the chat and address functions.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::Quiet();
    return true;
  }();
  (void)ready;
  const uint32_t n = uint32_t(size);
  WizSlotRequest a;
  WizSettings b;
  WizSessionState c;
  WizGameStart d;
  WizReady e;
  WizPlayerInfo f;
  std::vector<GUID> g;
  GUID guid;
  uint32_t step = 0;
  DecodeSlotRequest(data, n, &a);
  DecodeSettings(data, n, &b);
  DecodeSessionState(data, n, &c);
  DecodeGameStart(data, n, &d);
  DecodeReady(data, n, &e);
  if (DecodePlayerInfo(data, n, &f)) EncodePlayerInfo(f);
  DecodePlayerData(data, n, &g);
  DecodeFileRequest(data, n, &guid);
  DecodeCountdown(data, n, &step);
  uint32_t savesId = 0;
  std::vector<WizSavedGameRef> saves;
  if (DecodeNetworkSaves(data, n, &savesId, &saves)) EncodeNetworkSaves(savesId, saves);
  std::vector<uint8_t> reputations;
  if (DecodeAgentReputations(data, n, &savesId, &reputations)) EncodeAgentReputations(savesId, reputations);
  WizSavedGameChoice choice;
  if (DecodeSavedGameChoice(data, n, &choice)) EncodeSavedGameChoice(choice);
  std::vector<WizFileHash> hashes;
  if (DecodeFileHashes(data, n, &hashes)) EncodeFileHashes(hashes);
  std::u16string text;
  // Pairs bytes low one first, so 41 00 becomes U+0041; an odd last byte is dropped, 5 bytes
  // giving 2 units.
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | data[i + 1] << 8));
  // One input supplies both the table and the line it is applied to: 5 units split into 2 and 3.
  const size_t half = text.size() / 2;
  const SmileyTable table = ParseSmileyTable(text.substr(0, half));
  ReplaceSmileys(table, text.substr(half), true);
  StripChatMarkup(text);
  HostNameOfAddress(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
