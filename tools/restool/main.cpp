// restool: compiles resource sources (string tables and dialog templates in
// their text form, docs/resources.md) into a resource pack, and lists a pack.
//
//   restool build <out.res> <in.txt>...
//   restool list <in.res>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/resources/dialog_template.h"
#include "platform/resources/resource_pack.h"
#include "platform/resources/resource_text.h"
#include "tools/tool_cli.h"

namespace {

const char kUsage[] =
    "usage: restool build <out.res> <in.txt>...\n"
    "       restool list <in.res>\n"
    "       restool --help\n"
    "The text form, one item a line ('#' starts a comment):\n"
    "  strings, then ID \"text\" lines, then end\n"
    "  dialog ID [extended], then its lines, then end:\n"
    "    style S | exstyle S | helpid N | rect X Y CX CY | title \"text\"\n"
    "    font SIZE \"face\" [WEIGHT ITALIC CHARSET] | menu #N|\"name\" | class #N|\"name\"\n"
    "    item CLASS ID TITLE X Y CX CY [style S] [exstyle S] [helpid N] [data HEX...]\n"
    "  S: names (WS_VISIBLE, BS_DEFPUSHBUTTON, ...) and numbers joined by '|'.\n"
    "  CLASS: Button Edit Static ListBox ScrollBar ComboBox (atoms), #N, or a name.\n"
    "  TITLE: \"text\" or #N (an ordinal).\n"
    "Later files and lines replace earlier ids.\n";

// False means the file could not be opened, and *out then keeps its old content. Binary mode hands
// over the bytes exactly as stored, which a pack needs as much as the text does.
bool ReadAll(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// One character comes out for each UTF-16 unit, so anything from 0x80 up shows as '?' and a
// surrogate pair shows as two. The result is good for a listing, not for building a pack again.
std::string Narrow(const std::u16string& s) {
  std::string o;
  for (char16_t c : s) o.push_back(c < 0x80 ? char(c) : '?');
  return o;
}

// "#N" for an ordinal, else the name (quoted for titles).
std::string Field(const ResNameOrId& v, bool quote) {
  std::string o;
  // A negative ordinal marks a named entry. Zero still counts as an ordinal and prints as #0.
  if (v.ordinal >= 0) {
    o.push_back('#');
    o.append(std::to_string(v.ordinal));
    return o;
  }
  if (quote) o.push_back('"');
  o.append(Narrow(v.name));
  if (quote) o.push_back('"');
  return o;
}

int Build(int argc, char** argv) {
  // All input files are parsed into this one description, which is how a later file can replace an
  // id from an earlier one.
  ResourcePackDesc pack;
  for (int i = 3; i < argc; ++i) {
    std::string text, error;
    if (!toolcli::CheckInput(argv[i], toolcli::kInputNotEmpty) || !ReadAll(argv[i], &text)) return 1;
    if (!ParseResourceText(text, &pack, &error)) return toolcli::PrintError("%s: %s", argv[i], error.c_str()), 1;
  }
  std::vector<uint8_t> bytes;
  EncodeResourcePack(pack, &bytes);
  // The output is opened only once every input has parsed, so a mistake in a source leaves an
  // existing pack as it was.
  std::ofstream o(argv[2], std::ios::binary);
  o.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this test covers it too. The comma
  // expression prints the message and then yields 1 as the exit status.
  if (!o) return toolcli::PrintError("cannot write %s", argv[2]), 1;
  return 0;
}

int List(const char* path) {
  std::string bytes, error;
  if (!toolcli::CheckInput(path, toolcli::kInputNotEmpty) || !ReadAll(path, &bytes)) return 1;
  ResourcePackDesc pack;
  if (!DecodeResourcePack(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &pack, &error))
    return toolcli::PrintError("%s: %s", path, error.c_str()), 1;
  for (const auto& [id, text] : pack.strings) std::printf("string %u \"%s\"\n", id, Narrow(text).c_str());
  for (const auto& [id, data] : pack.dialogs) {
    DialogDesc d;
    // A dialog that does not decode gets a line of its own and the listing goes on; the exit
    // status stays 0.
    if (!DecodeDialogTemplate(data.data(), data.size(), &d, &error)) {
      std::printf("dialog %u damaged: %s\n", id, error.c_str());
      continue;
    }
    std::printf("dialog %u%s style 0x%08X rect %d %d %d %d items %zu\n", id, d.extended ? " extended" : "", d.style,
                d.x, d.y, d.cx, d.cy, d.items.size());
    for (const DialogItemDesc& it : d.items) {
      // Quoting only the title keeps the text "#5" apart from the ordinal #5.
      const std::string cls = Field(it.windowClass, false), title = Field(it.title, true);
      // The id is printed as signed, so 0xFFFFFFFF appears as -1, the customary id of static
      // controls.
      std::printf("  item %s %d %s %d %d %d %d style 0x%08X\n", cls.c_str(), int32_t(it.id), title.c_str(), it.x, it.y,
                  it.cx, it.cy, it.style);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Start receives the address of argc and may change the count, so it has to run before the tests
  // on argc.
  toolcli::Start("restool", &argc, argv);
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc >= 4 && !std::strcmp(argv[1], "build")) return Build(argc, argv);
  if (argc == 3 && !std::strcmp(argv[1], "list")) return List(argv[2]);
  // Wrong usage goes to stderr with status 2, apart from the 1 that Build and List return on
  // failure.
  std::fputs(kUsage, stderr);
  return 2;
}
