// texparser: converts TexParser files between the binary and the text form
// and dumps either form as an indented tree.
//
//   texparser totext <in.bin> <out.txt>
//   texparser tobinary <in.txt> <out.bin>
//   texparser dump <file>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/Misc/error.h"
#include "engine/Parser/binary_parser.h"
#include "engine/Parser/texparser.h"
#include "tools/tool_cli.h"

namespace {

// One value of a block. Only the member that matches type is filled: i for BOOL and INT, f[0] for
// FLOAT, f[0..3] for VECTOR, all sixteen floats for MATRIX, bytes for STRING and DATA.
struct Key {
  std::string name;
  int type = 0;  // TEXPARSER_BOOL..TEXPARSER_DATA
  int32_t i = 0;
  float f[16] = {};
  std::string bytes;  // STRING text or DATA bytes
};

// Block and BlockChild contain each other. Declaring the name is enough for the vector in Block,
// as std::vector accepts an element type that is completed later.
struct BlockChild;

// Keys and child blocks sit in two lists, yet their mixed file order is kept, because each child
// records how many keys came before it. Children must stay sorted by that number, or WriteBlock
// and DumpBlock would stop at the first one out of order.
struct Block {
  int32_t id = -1;
  std::vector<Key> keys;  // in file order, interleaved with children by position
  std::vector<BlockChild> children;
};

struct BlockChild {
  // With keys A and B, a child between them has 1 here and a child after both has 2, so the value
  // runs from 0 to keys.size().
  size_t first;  // number of the parent's keys before it
  Block second;
};

// Reads the whole file in chunks of 64 KB. An empty result is ambiguous by itself, so ok tells a
// file that could not be opened from one that has no bytes.
std::vector<uint8_t> LoadBytes(const char* path, bool* ok) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path, "rb");
  *ok = f != nullptr;
  if (!f) return bytes;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(f);
  return bytes;
}

// Builds the number byte by byte, so neither alignment nor the byte order of the host matters. The
// top byte is shifted as unsigned because a value of 0x80 or more would not fit a signed int
// there.
int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// ---- binary form

bool ReadBinaryBlock(const std::vector<uint8_t>& d, size_t start, size_t end, Block* block, std::string* error,
                     int depth) {
  // The root is read at depth 1. The limit bounds the recursion here, and with it that of the
  // later walks over the tree.
  if (depth >= TEXPARSER_MAX_LEVELS) return *error = "blocks nested too deep", false;
  size_t p = start;
  while (p < end) {
    const uint8_t tag = d[p];
    // Nine bytes are the tag, the size and four more, which is the whole header of a block.
    // Testing this first also keeps the subtraction in the next check from wrapping.
    if (end - p < 9) return *error = "element header past its block at " + std::to_string(p), false;
    // The size counts from its own first byte and leaves out the tag, hence the extra 1 wherever
    // an element's end is worked out.
    const int32_t size = Le32(&d[p + 1]);
    if (size < 8 || static_cast<size_t>(size) > end - p - 1)
      return *error = "bad element size at " + std::to_string(p), false;
    if (tag == 2) {
      Block child;
      child.id = Le32(&d[p + 5]);
      // The child's elements start after tag, size and id, and its own end is passed down, so
      // nothing nested can reach past the block that holds it.
      if (!ReadBinaryBlock(d, p + 9, p + 1 + size, &child, error, depth + 1)) return false;
      block->children.push_back(BlockChild{block->keys.size(), std::move(child)});
    } else if (tag == 1) {
      // A key needs four bytes of size, one of type and four of name length before its name. The
      // general minimum of 8 is one short of that.
      if (size < 9) return *error = "bad key size at " + std::to_string(p), false;
      const int typeTag = d[p + 5];
      const int32_t nameLength = Le32(&d[p + 6]);
      if (nameLength < 0 || nameLength > size - 9) return *error = "bad name length at " + std::to_string(p), false;
      Key key;
      key.name.assign(reinterpret_cast<const char*>(&d[p + 10]), static_cast<size_t>(nameLength));
      const uint8_t* data = &d[p + 10 + nameLength];
      // What is left after header and name is the value. An INT key named "abc" has size 16: 16 -
      // 9 - 3 leaves 4 bytes, and the next element starts 17 bytes after this tag.
      const size_t dataLength = static_cast<size_t>(size - 9 - nameLength);
      static const int kTypes[] = {TEXPARSER_BOOL, TEXPARSER_INT, TEXPARSER_FLOAT, TEXPARSER_VECTOR,
                                   TEXPARSER_MATRIX, TEXPARSER_STRING, TEXPARSER_DATA};
      // Smallest value length per type, in the order of kTypes. The 0 for STRING and DATA lets
      // them have any length, including none.
      static const size_t kSizes[] = {4, 4, 4, 16, 64, 0, 0};
      if (typeTag < TEXPARSER_TAG_BOOL || typeTag > TEXPARSER_TAG_DATA)
        return *error = "unknown type tag " + std::to_string(typeTag) + " at " + std::to_string(p), false;
      // The tags stored in the file and the TEXPARSER_ types are separate numberings, so the tag
      // is turned into an index and looked up. Both tables must keep the order of the tags.
      const int index = typeTag - TEXPARSER_TAG_BOOL;
      key.type = kTypes[index];
      if (dataLength < kSizes[index]) return *error = "value too short at " + std::to_string(p), false;
      if (key.type == TEXPARSER_BOOL || key.type == TEXPARSER_INT) key.i = Le32(data);
      else if (key.type == TEXPARSER_FLOAT || key.type == TEXPARSER_VECTOR || key.type == TEXPARSER_MATRIX)
        for (size_t k = 0; k < kSizes[index] / 4; ++k) {
          // The float is stored as its bit pattern. Copying the bits keeps the exact value, where
          // a cast would convert the integer to a number.
          const int32_t bits = Le32(data + 4 * k);
          std::memcpy(&key.f[k], &bits, 4);
        }
      else key.bytes.assign(reinterpret_cast<const char*>(data), dataLength);
      block->keys.push_back(std::move(key));
    } else {
      return *error = "unknown element tag " + std::to_string(tag) + " at " + std::to_string(p), false;
    }
    // Steps by the stored size and not by the bytes used, so surplus bytes after a fixed-size
    // value are passed over.
    p += 1 + static_cast<size_t>(size);
  }
  return true;
}

// The file is a four-byte mark followed by one block element. Its tag is at 4, size at 5, id at 9
// and contents at 13, so 13 bytes is the shortest valid file. A root size of 8 ends exactly at 13
// and gives an empty block.
bool LoadBinary(const std::vector<uint8_t>& d, Block* root, std::string* error) {
  if (d.size() < 13 || static_cast<uint32_t>(Le32(d.data())) != TEXPARSER_BINARY_UID || d[4] != 2)
    return *error = "not a binary TexParser file", false;
  const int32_t size = Le32(&d[5]);
  if (size < 8 || static_cast<size_t>(size) > d.size() - 5) return *error = "bad root block size", false;
  root->id = Le32(&d[9]);
  return ReadBinaryBlock(d, 13, 5 + static_cast<size_t>(size), root, error, 1);
}

// ---- text form

const char* TypeWord(int type) {
  // Indexed by the TEXPARSER_ type, with STRING ahead of VECTOR, so the order differs from that of
  // the file tags in kTypes.
  static const char* kWords[] = {"?", "BOOL", "INT", "FLOAT", "STRING", "VECTOR", "MATRIX", "DATA"};
  return type >= 1 && type <= 7 ? kWords[type] : "?";
}

// Cuts the text at blanks and gives each piece to ScanFloat as its own string. Text after the
// fourth number is not looked at.
bool ParseVector4(const std::string& text, float* out) {
  const char* p = text.c_str();
  for (int k = 0; k < 4; ++k) {
    while (*p == ' ' || *p == '\t') ++p;
    const char* end = p;
    while (*end && *end != ' ' && *end != '\t') ++end;
    if (!ScanFloat(std::string(p, end).c_str(), &out[k])) return false;
    p = end;
  }
  return true;
}

// Line-oriented walk of the text form: comments, braces, and key lines
// "name" "TYPE" <"value"> with backslash escapes in the value.
bool LoadText(const std::vector<uint8_t>& d, Block* root, std::string* error) {
  // Holds the open blocks, innermost last. The pointers stay valid because only the innermost
  // block gains children: when its list grows, just blocks that are already closed move.
  std::vector<Block*> stack;
  std::vector<Block> top(1);
  size_t p = 0;
  const size_t n = d.size();
  const auto lineError = [&](const char* what) {
    *error = std::string(what) + " at offset " + std::to_string(p);
    return false;
  };
  // Reads a quoted word without escapes and leaves p behind the closing quote. It fails if the
  // line ends first, so a lost quote cannot swallow the following lines.
  const auto quoted = [&](std::string* out) {
    if (p >= n || d[p] != '"') return false;
    ++p;
    out->clear();
    while (p < n && d[p] != '"' && d[p] != '\n' && d[p] != '\r') out->push_back(static_cast<char>(d[p++]));
    if (p >= n || d[p] != '"') return false;
    ++p;
    return true;
  };
  const auto skipBlanks = [&]() {
    while (p < n && (d[p] == ' ' || d[p] == '\t')) ++p;
  };
  while (p < n) {
    const uint8_t c = d[p];
    if (c == '/' && p + 1 < n && d[p + 1] == '/') {
      while (p < n && d[p] != '\n' && d[p] != '\r') ++p;
    } else if (c == '{') {
      if (stack.size() >= TEXPARSER_MAX_LEVELS) return lineError("blocks nested too deep");
      Block* parent = stack.empty() ? &top[0] : stack.back();
      // The key count is taken when the brace opens, which fixes the child's place among the
      // parent's keys.
      parent->children.push_back(BlockChild{parent->keys.size(), Block()});
      stack.push_back(&parent->children.back().second);
      ++p;
    } else if (c == '}') {
      if (stack.empty()) return lineError("unmatched }");
      stack.pop_back();
      ++p;
    } else if (c == '"') {
      if (stack.empty()) return lineError("key outside any block");
      Key key;
      std::string type, value;
      if (!quoted(&key.name)) return lineError("bad key name");
      skipBlanks();
      if (!quoted(&type)) return lineError("bad type word");
      skipBlanks();
      if (p + 1 >= n || d[p] != '<' || d[p + 1] != '"') return lineError("expected <\"");
      p += 2;
      for (;;) {
        if (p >= n || d[p] == '\n' || d[p] == '\r') return lineError("unterminated value");
        char v = static_cast<char>(d[p++]);
        if (v == '"') {
          if (p >= n || d[p] != '>') return lineError("expected >");
          ++p;
          break;
        }
        if (v == '\\' && p < n) {
          v = static_cast<char>(d[p++]);
          v = v == 'n' ? '\n' : v == 'r' ? '\r' : v == 't' ? '\t' : v;
        }
        value.push_back(v);
      }
      bool ok = true;
      if (type == "BOOL" || type == "INT") {
        key.type = type == "BOOL" ? TEXPARSER_BOOL : TEXPARSER_INT;
        // "0x1F" goes to ScanHex as "1F". A bare "0x" has no digits and is left to ScanInt.
        const bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
        ok = hex ? ScanHex(value.c_str() + 2, &key.i) : ScanInt(value.c_str(), &key.i);
      } else if (type == "FLOAT") {
        key.type = TEXPARSER_FLOAT;
        ok = ScanFloat(value.c_str(), &key.f[0]);
      } else if (type == "VECTOR" || type == "MATRIX") {
        // Either word brings four numbers, one row of a matrix in the second case. Both are kept
        // as VECTOR, the type MergeMatrixRows looks for when it joins rows.
        key.type = TEXPARSER_VECTOR;
        ok = ParseVector4(value, key.f);
      } else if (type == "STRING") {
        key.type = TEXPARSER_STRING;
        key.bytes = value;
      } else {
        return lineError("unknown type word");
      }
      if (!ok) return lineError("value does not convert");
      Block* block = stack.back();
      // The id is written as an ordinary key line in the text form. It is not added to keys, so it
      // does not count in the positions of the children.
      if (key.name == "__TokenID__") block->id = key.i;
      else block->keys.push_back(std::move(key));
      while (p < n && d[p] != '\n' && d[p] != '\r') ++p;  // rest of the line
    } else {
      // Blanks, line ends and any other character outside a key line are passed over one at a
      // time.
      ++p;
    }
  }
  if (!stack.empty()) return lineError("missing }");
  if (top[0].children.size() != 1) return *error = "expected one root block", false;
  *root = std::move(top[0].children[0].second);
  return true;
}

// Four VECTOR keys "<name>_ROW0".."<name>_ROW3" in a row, with no block
// between them, become one MATRIX.
void MergeMatrixRows(Block* block) {
  std::vector<Key> merged;
  // One entry more than there are keys, because a child behind the last key has first equal to
  // keys.size().
  std::vector<size_t> newIndex(block->keys.size() + 1);
  // True if a child lies between the keys from and to. A child with first equal to from comes
  // before the first row and does no harm, hence the open lower bound.
  const auto childInside = [&](size_t from, size_t to) {
    for (const auto& child : block->children)
      if (child.first > from && child.first <= to) return true;
    return false;
  };
  for (size_t k = 0; k < block->keys.size(); ++k) {
    // Maps an old key position to its new one. For A, M_ROW0 to M_ROW3, B the result is A, M, B,
    // and a child that stood before B moves from 5 to 2.
    newIndex[k] = merged.size();
    const Key& key = block->keys[k];
    const size_t len = key.name.size();
    if (key.type == TEXPARSER_VECTOR && len > 5 && key.name.compare(len - 5, 5, "_ROW0") == 0 &&
        k + 3 < block->keys.size() && !childInside(k, k + 3)) {
      const std::string base = key.name.substr(0, len - 5);
      bool rows = true;
      for (int r = 1; r < 4; ++r)
        rows = rows && block->keys[k + r].type == TEXPARSER_VECTOR &&
               block->keys[k + r].name == base + "_ROW" + std::to_string(r);
      if (rows) {
        Key matrix;
        matrix.name = base;
        matrix.type = TEXPARSER_MATRIX;
        for (int r = 0; r < 4; ++r) std::memcpy(matrix.f + 4 * r, block->keys[k + r].f, 16);
        merged.push_back(std::move(matrix));
        // With the loop's own step this passes all four rows. Their skipped newIndex entries are
        // never read, as childInside has ruled out a child at those positions.
        k += 3;
        continue;
      }
    }
    merged.push_back(key);
  }
  newIndex[block->keys.size()] = merged.size();
  // Must come after the loop has filled newIndex. Otherwise the children would keep positions
  // counted in the old, longer key list.
  for (auto& child : block->children) child.first = newIndex[child.first];
  block->keys = std::move(merged);
  for (auto& child : block->children) MergeMatrixRows(&child.second);
}

// ---- writing and dumping

void PutKey(TexParser* w, const Key& key) {
  const char* name = key.name.c_str();
  switch (key.type) {
    case TEXPARSER_BOOL: w->PutBool(name, &key.i); break;
    case TEXPARSER_INT: w->PutInt(name, &key.i); break;
    case TEXPARSER_FLOAT: w->PutFloat(name, key.f); break;
    case TEXPARSER_VECTOR: w->PutVector(name, key.f); break;
    case TEXPARSER_MATRIX: w->PutMatrix(name, key.f); break;
    case TEXPARSER_STRING: w->PutString(name, key.bytes.c_str()); break;
    case TEXPARSER_DATA:
      // Only the binary writer is given DATA. For the text form the key is dropped with a note
      // that does not raise g_reports, so the run can still succeed.
      if (dynamic_cast<WriteBinaryParser*>(w)) w->PutData(name, key.bytes.data(), static_cast<int>(key.bytes.size()));
      else std::fprintf(stderr, "texparser: DATA key [%s] has no text form; left out\n", name);
      break;
  }
}

void WriteBlock(TexParser* w, const Block& block) {
  size_t child = 0;
  // Runs one past the last key so that children behind all keys are written too. With two keys and
  // children at 0, 2 and 2 the order is child, key, key, child, child.
  for (size_t k = 0; k <= block.keys.size(); ++k) {
    for (; child < block.children.size() && block.children[child].first == k; ++child) {
      w->BeginBlock(block.children[child].second.id);
      WriteBlock(w, block.children[child].second);
      w->EndBlock();
    }
    if (k < block.keys.size()) PutKey(w, block.keys[k]);
  }
}

// Walks keys and children in the same merged order as WriteBlock, indenting by two blanks per
// level.
void DumpBlock(const Block& block, int depth) {
  const std::string indent(2 * static_cast<size_t>(depth), ' ');
  std::printf("%sblock %d\n", indent.c_str(), block.id);
  size_t child = 0;
  for (size_t k = 0; k <= block.keys.size(); ++k) {
    for (; child < block.children.size() && block.children[child].first == k; ++child)
      DumpBlock(block.children[child].second, depth + 1);
    if (k == block.keys.size()) break;
    const Key& key = block.keys[k];
    std::printf("%s  %s %s = ", indent.c_str(), TypeWord(key.type), key.name.c_str());
    switch (key.type) {
      case TEXPARSER_BOOL: case TEXPARSER_INT: std::printf("%d", key.i); break;
      case TEXPARSER_FLOAT: std::printf("%g", static_cast<double>(key.f[0])); break;
      case TEXPARSER_VECTOR: case TEXPARSER_MATRIX:
        for (int i = 0; i < (key.type == TEXPARSER_VECTOR ? 4 : 16); ++i)
          std::printf("%s%g", i ? " " : "", static_cast<double>(key.f[i]));
        break;
      case TEXPARSER_STRING: std::printf("\"%s\"", key.bytes.c_str()); break;
      case TEXPARSER_DATA: std::printf("%zu bytes", key.bytes.size()); break;
    }
    std::printf("\n");
  }
}

bool Load(const char* path, Block* root) {
  bool ok;
  const std::vector<uint8_t> bytes = LoadBytes(path, &ok);
  if (!ok) {
    std::fprintf(stderr, "texparser: cannot open %s\n", path);
    return false;
  }
  std::string error;
  // The form is told by the content and not by the file name. Anything without the binary mark,
  // also a file under four bytes, is read as text.
  const bool binary = bytes.size() >= 4 && static_cast<uint32_t>(Le32(bytes.data())) == TEXPARSER_BINARY_UID;
  if (!(binary ? LoadBinary(bytes, root, &error) : LoadText(bytes, root, &error))) {
    std::fprintf(stderr, "texparser: %s: %s\n", path, error.c_str());
    return false;
  }
  // Only the text form splits a matrix into rows. The binary form has a type tag for it, so its
  // keys are left as they were read.
  if (!binary) MergeMatrixRows(root);
  return true;
}

// Counted and not acted on at once: the writing goes on after a report, and main turns the count
// into the exit status.
int g_reports = 0;

// Reports of the parser go to standard error; any report fails the run.
int ToolErrorHandler(const char* format, ...) {
  ++g_reports;
  std::fprintf(stderr, "texparser: ");
  if (format) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
  } else {
    std::fprintf(stderr, "format check failed");
  }
  std::fprintf(stderr, "\n");
  return 0;
}

// Returns the exit status as well: 0 when the help was asked for, 2 when the command line was not
// understood.
int Usage(FILE* out) {
  std::fprintf(out,
               "usage: texparser totext <in> <out.txt>     write the text form\n"
               "       texparser tobinary <in> <out.bin>   write the binary form\n"
               "       texparser dump <file>               print the blocks and keys\n"
               "The input form is recognised by its first four bytes.\n"
               "Reports go to stderr; --log also keeps the debug log (<computer>.debug.log)\n"
               "in the current folder.\n");
  return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  toolcli::Start("texparser", &argc, argv);
  // Must follow Start, which installs its own handler. In the other order reports would not be
  // counted.
  ErrorHandler = ToolErrorHandler;
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) return Usage(stdout);
  // Start has already removed --log, so the argument counts hold with or without it, and argv[2]
  // is the input in each command.
  if ((argc == 3 || argc == 4) && !toolcli::CheckInput(argv[2], toolcli::kInputNotEmpty)) return 1;
  if (argc == 3 && !std::strcmp(argv[1], "dump")) {
    Block root;
    if (!Load(argv[2], &root)) return 1;
    DumpBlock(root, 0);
    return 0;
  }
  if (argc == 4 && (!std::strcmp(argv[1], "totext") || !std::strcmp(argv[1], "tobinary"))) {
    Block root;
    if (!Load(argv[2], &root)) return 1;
    std::unique_ptr<TexParser> w(!std::strcmp(argv[1], "totext") ? TexParser::OpenWriteText(argv[3])
                                                                 : TexParser::OpenWriteBinary(argv[3]));
    WriteBlock(w.get(), root);
    // Destroys the writer before the count is read, so that a report raised while it finishes
    // still fails the run.
    w.reset();
    return g_reports ? 1 : 0;
  }
  return Usage(stderr);
}
