// scheme: writes an interface scheme file from its text description, and
// dumps a scheme file back to text.
//
//   scheme build <in.txt> <out.dat>
//   scheme dump <in.dat> [out.txt]
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/tool_cli.h"
#include "ui/scheme.h"

namespace {

const char kUsage[] =
    "usage: scheme build <in.txt> <out.dat>\n"
    "       scheme dump <in.dat> [out.txt]\n"
    "       scheme --help\n"
    "The text form, one item a line ('#' starts a comment):\n"
    "  reference W H | scale X Y | defaultflags F\n"
    "  texture \"name\" | sound \"name\"\n"
    "  font \"face\" height weight italic shadowX shadowY faceColour shadowColour\n"
    "  style N flags scale seconds, then its variants:\n"
    "    variant N | props word... | piece I texture left top right bottom | colour C | effect \"name\"\n"
    "  section \"name\", then line \"text\" ...\n"
    "  dialog id style frameOn frameOff shadeOn shadeOff, then override control style x y ...\n"
    "Reports go to stderr; --log also keeps the debug log (<computer>.debug.log)\n"
    "in the current folder.\n";

// Returns false only when the file cannot be opened; *out is then left alone. Binary mode matters
// for scheme files, whose bytes must not go through line-end translation.
bool ReadAll(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Text becomes a SchemeDesc, then bytes, then a file. The output is opened last, so a parse error
// does not truncate an existing scheme file.
int Build(const char* in, const char* out) {
  std::string text, error;
  if (!ReadAll(in, &text)) return toolcli::PrintError("cannot read %s", in), 1;
  SchemeDesc desc;
  if (!ParseSchemeText(text, &desc, &error)) return toolcli::PrintError("%s: %s", in, error.c_str()), 1;
  std::vector<uint8_t> bytes;
  EncodeInterfaceScheme(desc, &bytes);
  std::ofstream o(out, std::ios::binary);
  o.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // This also catches an output that could not be opened, since writing to such a stream leaves it
  // failed.
  if (!o) return toolcli::PrintError("cannot write %s", out), 1;
  return 0;
}

// A null out sends the text to stdout. The whole text is made before anything is written, so a
// file that fails to decode produces no partial dump.
int Dump(const char* in, const char* out) {
  std::string bytes, error;
  if (!ReadAll(in, &bytes)) return toolcli::PrintError("cannot read %s", in), 1;
  SchemeDesc desc;
  if (!DecodeInterfaceScheme(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &desc, &error))
    return toolcli::PrintError("%s: %s", in, error.c_str()), 1;
  const std::string text = SchemeToText(desc);
  if (!out) {
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  // Binary mode writes the line ends just as SchemeToText made them, where stdout may translate
  // them on Windows.
  std::ofstream o(out, std::ios::binary);
  o << text;
  if (!o) return toolcli::PrintError("cannot write %s", out), 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  toolcli::Start("scheme", &argc, argv);
  if (toolcli::AsksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Both commands take their input as argv[2], so one check serves them. It runs before the
  // command word is looked at, so an unknown command with a bad input ends with 1, not 2.
  if ((argc == 3 || argc == 4) && !toolcli::CheckInput(argv[2], toolcli::kInputNotEmpty)) return 1;
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
  // With three arguments there is no output name, and the null pointer makes Dump print to stdout.
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2], argc == 4 ? argv[3] : nullptr);
  std::fputs(kUsage, stderr);
  return 2;
}
