// zco: prints a compiled script module: header, tables, strings, entry
// descriptors and a disassembly of its code.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/script/script_image.h"
#include "tools/tool_cli.h"
#include "tools/zco/disasm.h"

namespace {

// Builds the word byte by byte, so it reads little-endian on any host and needs no alignment. The
// caller makes sure that four bytes are there.
uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The body starts at the module magic; a written-file header may precede it.
size_t FindBody(const std::vector<uint8_t>& file) {
  // The first offset below 4096 where both words match wins; a result equal to the file's size
  // means that none was found.
  for (size_t i = 0; i + 8 <= file.size() && i < 4096; ++i)
    if (Word(&file[i]) == SCRIPT_MODULE_MAGIC && Word(&file[i + 4]) == SCRIPT_MODULE_VERSION) return i;
  return file.size();
}

// The result can point into the image's data, so it must not outlive that data. A string counts
// only if its closing zero also lies inside the data; otherwise printf would read past the end.
const char* Text(const CScriptImage& image, uint32_t offset) {
  const uint8_t* blob = image.Data();
  uint32_t size = image.DataSize();
  if (offset >= size || !std::memchr(blob + offset, 0, size - offset)) return "<outside the data>";
  return reinterpret_cast<const char*>(blob + offset);
}

void PrintDescriptor(const CScriptImage& image, uint32_t offset) {
  const uint8_t* blob = image.Data();
  uint32_t size = image.DataSize();
  // Once offset > size is ruled out the subtraction cannot wrap, whereas offset + 16 could.
  if (offset > size || size - offset < 16) {
    std::printf("    descriptor outside the data\n");
    return;
  }
  uint32_t count = Word(blob + offset);
  std::printf("    choices %u, value at instance +%u, value %d, flags 0x%x\n", count, Word(blob + offset + 4),
              int32_t(Word(blob + offset + 8)), Word(blob + offset + 12));
  // After the 16-byte head come count + 1 records of 12 bytes, the last one for the title. With
  // offset 100 and count 2 the choices lie at 116 and 128 and the title at 140. A count too large
  // for the data ends the loop at the first record outside it.
  for (uint32_t c = 0; c <= count; ++c) {
    uint32_t rec = offset + 16 + c * 12;
    if (rec > size || size - rec < 12) {
      std::printf("    choice %u outside the data\n", c);
      return;
    }
    uint32_t value = Word(blob + rec);
    // The record holds the data offset of the value, not the value itself.
    std::string v = value <= size && size - value >= 4 ? std::to_string(int32_t(Word(blob + value))) : "?";
    std::printf("    %s %u: value %s, \"%s\", \"%s\"\n", c == count ? "title" : "choice", c, v.c_str(),
                Text(image, Word(blob + rec + 4)), Text(image, Word(blob + rec + 8)));
  }
}

}  // namespace

const char kUsage[] =
    "usage: zco <module.zco>   print the header, tables, strings, entries and a disassembly\n"
    "       zco --help\n"
    "Reports go to stderr; --log also keeps the debug log (<computer>.debug.log)\n"
    "in the current folder.\n";

int main(int argc, char** argv) {
  toolcli::Start("zco", &argc, argv);
  if (toolcli::AsksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!toolcli::CheckInput(argv[1], toolcli::kInputNotEmpty)) return 1;
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zco: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A module file as the game writes it (header and compressed body), else a
  // plain body anywhere near the start.
  CScriptImage image;
  // Stays 0 when ReadFile succeeds; only the search for a plain body moves it.
  size_t at = 0;
  if (!image.ReadFile(argv[1])) {
    image.Clear();
    at = FindBody(file);
    CScriptSpanReader reader(file.data() + at, file.size() - at);
    if (at >= file.size() || !image.Read(&reader)) {
      std::fprintf(stderr, "zco: %s is not a readable module\n", argv[1]);
      return 1;
    }
  }
  std::printf("module %s\n  body at %zu, version 0x%x, instance data %d bytes\n", argv[1], at,
              SCRIPT_MODULE_VERSION, image.m_InstanceDataSize);
  std::printf("  data %u bytes, strings %zu, relocations %zu, native fixups %zu, states %zu, entries %zu, "
              "events %zu, code %u bytes\n",
              image.DataSize(), image.m_Strings.size(), image.m_Relocations.size(), image.m_Fixups.size(),
              image.m_States.size(), image.m_Entries.size(), image.m_Events.size(), image.CodeSize());
  std::string why;
  // Damage is reported and the dump goes on, so the code below can meet bad offsets, which is why
  // Text and PrintDescriptor check theirs. Where zsc passes the size of the native table, the
  // largest value goes in here.
  if (!image.Check(0xFFFFFFFFu, &why)) std::printf("  DAMAGED: %s\n", why.c_str());

  std::printf("strings\n");
  for (size_t i = 0; i < image.m_Strings.size(); ++i)
    std::printf("  %zu @%u \"%s\"\n", i, image.m_Strings[i], Text(image, image.m_Strings[i]));
  std::printf("relocations\n");
  for (uint32_t r : image.m_Relocations) std::printf("  code+%u\n", r);
  std::printf("native fixups\n");
  for (const ScriptNativeFixup& f : image.m_Fixups) std::printf("  code+%u -> native %u\n", f.offset, f.index);
  std::printf("states\n");
  for (size_t i = 0; i < image.m_States.size(); ++i) std::printf("  %zu code+%u\n", i, image.m_States[i]);
  std::printf("events\n");
  // Events with offset 0 are left out, and the others keep their own index.
  for (size_t i = 0; i < image.m_Events.size(); ++i)
    if (image.m_Events[i]) std::printf("  %zu code+%u\n", i, image.m_Events[i]);
  std::printf("entries\n");
  for (size_t i = 0; i < image.m_Entries.size(); ++i) {
    const ScriptEntryRow& row = image.m_Entries[i];
    std::printf("  %zu code+%u descriptor @%u reserved", i, row.code, row.descriptor);
    for (uint8_t b : row.reserved) std::printf(" %02x", b);
    std::printf("\n");
    if (row.descriptor) PrintDescriptor(image, row.descriptor);
  }
  std::printf("code\n");
  const uint8_t* code = image.m_Code.Bytes();
  size_t size = image.CodeSize();
  for (size_t pos = 0; pos < size;) {
    size_t len = 1;
    // With pos as the address, branch targets print as offsets from the start of the code, the
    // same numbers as in the left column. The length is at least 1, so the loop ends.
    std::string text = DisassembleOne(code + pos, size - pos, uint32_t(pos), &len);
    std::string bytes;
    // Ten bytes at three characters each fill the 30-character column. A longer instruction shows
    // its first ten, but pos still moves by the full length.
    for (size_t i = 0; i < len && i < 10; ++i) {
      char b[4];
      std::snprintf(b, sizeof(b), "%02x ", code[pos + i]);
      bytes += b;
    }
    std::printf("  %6zx: %-30s %s\n", pos, bytes.c_str(), text.c_str());
    pos += len;
  }
  return 0;
}
