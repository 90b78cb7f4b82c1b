// zsc: compiles script sources into one module file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/Misc/file_manager.h"
#include "game/script/script_decl.h"
#include "game/script/script_image.h"
#include "game/script_compiler/script_compiler.h"
#include "tools/tool_cli.h"

namespace {

const char kUsage[] =
    "usage: zsc SOURCE... -o MODULE.zco [--value N] [--name KEY] [--guid-out FILE]\n"
    "  compiles the script sources into one module (see docs/script-language.md)\n"
    "  -o MODULE.zco  the module file to write; nothing is written on an error\n"
    "  --value N      the value stored in the file header (a unit script's kind)\n"
    "  --name KEY     the name stored in the file header (a game type's title key)\n"
    "  --guid-out F   writes the module's GUID as a text line into the file F\n"
    "  --help         this text\n";

// Returns 2 so that main can print the problem and set the exit code in one statement; failures
// after the command line is parsed return 1.
int Usage(const char* problem) {
  std::fprintf(stderr, "zsc: %s\n%s", problem, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  toolcli::Start("zsc", &argc, argv);
  std::vector<std::string> inputs;
  std::string output;
  uint32_t value = 0;
  std::string headerName, guidOut;
  // Options and sources may be mixed in any order, and a repeated option replaces its earlier
  // value.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "-o" || arg == "--value" || arg == "--name" || arg == "--guid-out") {
      if (i + 1 >= argc) return Usage((arg + " needs an argument").c_str());
      // The argument is taken as it stands, even if it begins with a dash.
      std::string next = argv[++i];
      if (arg == "-o") {
        output = next;
      } else if (arg == "--name") {
        headerName = next;
      } else if (arg == "--guid-out") {
        guidOut = next;
      } else {
        char* end = nullptr;
        // Base 0 lets the prefix choose the base: 0x10 is 16 and 010 is 8.
        unsigned long v = std::strtoul(next.c_str(), &end, 0);
        // An empty text would leave *end at zero and pass as the number 0, so it is tested apart;
        // *end catches trailing characters, as in "12x". The range test matters where unsigned
        // long has 64 bits.
        if (next.empty() || *end || v > 0xFFFFFFFFul) return Usage("--value needs a number");
        value = uint32_t(v);
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else {
      inputs.push_back(arg);
    }
  }
  if (inputs.empty()) return Usage("no source given");
  if (output.empty()) return Usage("no output given (-o MODULE.zco)");

  std::vector<ZscSource> sources;
  // All sources are read before compiling starts, so an unreadable one stops the run before a
  // module is written.
  for (const std::string& path : inputs) {
    if (!toolcli::CheckInput(path.c_str(), toolcli::kInputMayBeEmpty)) return 1;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "zsc: cannot read %s\n", path.c_str());
      return 1;
    }
    sources.push_back({path, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
  }
  CScriptImage image;
  std::string error;
  if (!ZscCompile(sources, ZscDefaultLibrary(), &image, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::string why;
  // The check comes before the write, so a module that fails it produces no file.
  if (!image.Check(uint32_t(ScriptNativeTable().size()), &why)) {
    std::fprintf(stderr, "zsc: the module does not check: %s\n", why.c_str());
    return 1;
  }
  // A null name stands for no name, so an empty --name argument has the same effect as leaving the
  // option out.
  if (!ZscWriteModule(image, output, value, headerName.empty() ? nullptr : headerName.c_str())) {
    std::fprintf(stderr, "zsc: cannot write %s\n", output.c_str());
    return 1;
  }
  if (!guidOut.empty()) {
    // The GUID is computed from the image and the bare file name: for out/a.zco only a.zco goes
    // in, so the output folder does not affect it. Both kinds of slash count as separators.
    std::string base = output;
    const size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    FILE* f = std::fopen(guidOut.c_str(), "w");
    if (!f) {
      std::fprintf(stderr, "zsc: cannot write %s\n", guidOut.c_str());
      return 1;
    }
    std::fprintf(f, "%s\n", GuidToString(ZscModuleGuid(image, base)).c_str());
    std::fclose(f);
  }
  return 0;
}
