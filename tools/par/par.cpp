// par: builds a parameters file (.par) from its text form and dumps a .par
// back to that text. A dump of a built file builds the same bytes again.
//
//   par build <text> <out.par>
//   par dump <in.par> [<out text>]
//
// Text form (one item a line, '#' starts a comment outside quotes):
//   par <version word>
//   tables <grow-by word>
//   table <race> <category>
//   record "<name>"             (""  for an absent name)
//     requires <ResearchID>...
//     int <value>
//     str "<text>"              (str:<type byte> for another nonzero type)
//     ref "<record name>"       (an int: table << 16 | record of the one
//                                record of that name in this file, any case)
//   end
//   research <grow-by word>
//   entry
//     race <n>  cost <a> <b> <c>  time <n>  extra <n>  name "<text>"
//     picture "<text>"  preview <n>  icon <n>  layout <six values>
//     prereq <ResearchID>...
//   end
// Numbers are decimal or 0x hexadecimal; texts take \\ \" \n \t \xHH.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <strings.h>

#include "engine/Misc/stream.h"
#include "game/objects/param_database.h"
#include "tools/tool_cli.h"

namespace {

// Converts between the text form and CParamFileData, and between that and the binary file. For a
// build, TextReader takes one line at a time through Tokenize and Handle, which passes lines
// inside an open record or entry to RecordLine or ResearchLine. Records wait in m_Records, because
// a ref may name one that comes later; the 'research' line makes FinishTables resolve the refs and
// copy the records into the tables. Build opens the output only after the whole text has parsed. A
// dump runs the other way, from CParamFileData::Read through DumpText, and writes resolved refs as
// plain ints.
struct Token {
  std::string text;
  bool quoted = false;
};

// Splits one line into bare words and quoted texts, with escapes already replaced. The quoted flag
// lets callers tell "12" from 12 and an empty text from a missing one. A blank or comment line
// succeeds with no tokens.
bool Tokenize(const std::string& line, std::vector<Token>& tokens, std::string& error) {
  tokens.clear();
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    // A carriage return counts as a blank, so files with CRLF line ends parse the same although
    // the input is opened in binary mode.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // This is reached only between tokens, so a '#' within a bare word, as in a#b, stays part of
    // that word.
    if (c == '#') break;
    Token token;
    if (c == '"') {
      token.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d != '\\') {
          token.text += d;
          continue;
        }
        // A backslash at the very end of the line leaves the text unclosed, and the line is
        // refused.
        if (i >= line.size()) break;
        char e = line[i++];
        if (e == 'n') token.text += '\n';
        else if (e == 't') token.text += '\t';
        else if (e == 'x' && i + 2 <= line.size()) {
          // The escape takes exactly two characters, so \x41B reads as A followed by B.
          token.text += static_cast<char>(std::strtol(line.substr(i, 2).c_str(), nullptr, 16));
          i += 2;
        } else token.text += e;
      }
      if (!closed) {
        error = "unterminated text";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') token.text += line[i++];
    }
    tokens.push_back(token);
  }
  return true;
}

// Accepts the signed and the unsigned 32-bit range and stores the bit pattern: 4294967295 and -1
// both give -1. Quoted tokens are never numbers, and *out is untouched on failure.
bool ParseInt(const Token& token, int32_t* out) {
  if (token.quoted || token.text.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old value left there
  // would make a good number fail.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(token.text.c_str(), &end, 0);
  if (errno || *end || v < INT32_MIN || v > 0xFFFFFFFFLL) return false;
  *out = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

// The inverse of the quoted branch of Tokenize. A null pointer gives "" like an empty text, and a
// newline comes out as \x0A, which reads back the same as \n.
std::string Quote(const char* text) {
  std::string out = "\"";
  for (const char* p = text ? text : ""; *p; ++p) {
    // Without the unsigned type a byte such as 0xE9 could be negative and would print as more than
    // two hex digits.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Holds the data by reference, so the data must outlive the reader. After a failed Parse the data
// may be partly filled and Error() gives the line and the reason.
class TextReader {
 public:
  explicit TextReader(CParamFileData& data) : m_Data(data) {}

  // Stops at the first bad line. At the end it also requires that no block is open and that phase
  // 2 was reached, which means FinishTables has run; an empty file fails on the missing 'par'
  // line.
  bool Parse(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
      ++m_Line;
      std::vector<Token> tokens;
      std::string error;
      if (!Tokenize(line, tokens, error)) return Fail(error);
      if (tokens.empty()) continue;
      if (!Handle(tokens)) return false;
    }
    if (m_Record || m_Research) return Fail("missing 'end'");
    if (!m_SawHeader) return Fail("missing 'par' line");
    if (m_Phase != 2) return Fail("missing 'research' line");
    return true;
  }

  const std::string& Error() const { return m_Error; }

 private:
  // Returns false so that callers can return its result directly. A second call replaces the
  // earlier message, so the outermost failure is the one reported.
  bool Fail(const std::string& what) {
    m_Error = "line " + std::to_string(m_Line) + ": " + what;
    return false;
  }

  bool Ints(const std::vector<Token>& t, size_t from, std::vector<int32_t>& out) {
    out.clear();
    for (size_t i = from; i < t.size(); ++i) {
      int32_t v;
      if (!ParseInt(t[i], &v)) return Fail("not a number: " + t[i].text);
      out.push_back(v);
    }
    return true;
  }

  bool Handle(const std::vector<Token>& t) {
    const std::string& key = t[0].text;
    std::vector<int32_t> n;
    // Items that carry text start the conversion past their last token, which leaves n empty. The
    // prefix test covers both str and forms such as str:5; for other items one bad number refuses
    // the line.
    if (!Ints(t, (key == "record" || key == "ref" || key == "name" || key == "picture" || key.rfind("str", 0) == 0) ? t.size() : 1, n))
      return false;
    auto need = [&](size_t count) { return n.size() == count ? true : Fail("'" + key + "' takes " + std::to_string(count) + " values"); };
    if (key == "par") {
      if (!need(1)) return false;
      m_Data.m_nVersion = static_cast<uint32_t>(n[0]);
      m_SawHeader = true;
      return true;
    }
    if (!m_SawHeader) return Fail("the first line is 'par <version>'");
    if (key == "end") {
      if (!m_Record && !m_Research) return Fail("'end' without 'record' or 'entry'");
      m_Record = nullptr;
      m_Research = nullptr;
      return true;
    }
    // Open blocks are handled before the top-level items, so a 'table' or 'record' inside a record
    // is refused as unknown. This also keeps m_Record and m_Research valid, since their containers
    // do not grow while a block is open.
    if (m_Record) return RecordLine(key, t, n);
    if (m_Research) return ResearchLine(key, t, n);
    if (key == "tables") {
      if (!need(1) || m_Phase != 0) return Fail("'tables' once, before the tables");
      m_Data.m_nTableGrowBy = n[0];
      m_Phase = 1;
      return true;
    }
    if (key == "table") {
      if (m_Phase != 1) return Fail("'table' after 'tables' and before 'research'");
      if (!need(2)) return false;
      CParamTable table;
      table.m_nRace = n[0];
      table.m_nCategory = n[1];
      m_Data.m_Tables.Add(table);
      // Each table gets its list of records at the same index as in m_Tables; FinishTables relies
      // on the two staying in step.
      m_Records.emplace_back();
      return true;
    }
    if (key == "record") {
      if (m_Phase != 1 || m_Records.empty()) return Fail("'record' inside a table");
      if (t.size() != 2 || !t[1].quoted) return Fail("record \"<name>\"");
      m_Records.back().emplace_back();
      m_Record = &m_Records.back().back();
      m_Record->SetName(t[1].text.c_str());
      return true;
    }
    if (key == "research") {
      if (m_Phase != 1 || !need(1)) return Fail("'research <grow-by>' once, after the tables");
      m_Data.m_nResearchGrowBy = n[0];
      // Leaving phase 1 shuts out further tables and records, so the set of names is complete when
      // the refs are resolved.
      m_Phase = 2;
      return FinishTables();
    }
    if (key == "entry") {
      if (m_Phase != 2 || t.size() != 1) return Fail("'entry' after 'research'");
      m_Data.m_Research.Add(CResearchRecord());
      // The pointer is taken after Add because growing the array may move its elements.
      m_Research = &m_Data.m_Research[m_Data.m_Research.GetSize() - 1];
      return true;
    }
    return Fail("unknown item '" + key + "'");
  }

  bool RecordLine(const std::string& key, const std::vector<Token>& t, const std::vector<int32_t>& n) {
    if (key == "requires") {
      for (int32_t id : n) m_Record->AddRequirement(id);
      return true;
    }
    if (key == "int") {
      if (n.size() != 1) return Fail("int <value>");
      m_Record->AddInt(n[0]);
      return true;
    }
    if (key == "str" || key.rfind("str:", 0) == 0) {
      int32_t type = 1;
      // Type 0 is refused because it marks an integer value, as the tests in SetInt and DumpText
      // show.
      if (key.size() > 4 && (!ParseInt(Token{key.substr(4), false}, &type) || type < 1 || type > 255))
        return Fail("str:<type byte 1-255>");
      if (t.size() != 2 || !t[1].quoted) return Fail("str \"<text>\"");
      m_Record->AddString(t[1].text.c_str(), static_cast<uint8_t>(type));
      return true;
    }
    if (key == "ref") {
      if (t.size() != 2 || !t[1].quoted || t[1].text.empty()) return Fail("ref \"<record name>\"");
      // The value count is read before the placeholder is added, so it is the placeholder's index:
      // a ref after two values stores 2. The zero holds the position until FinishTables puts in
      // the real number.
      m_Refs.push_back({m_Records.size() - 1, m_Records.back().size() - 1, m_Record->GetValueCount(), t[1].text, m_Line});
      m_Record->AddInt(0);
      return true;
    }
    return Fail("unknown record item '" + key + "'");
  }

  bool ResearchLine(const std::string& key, const std::vector<Token>& t, const std::vector<int32_t>& n) {
    CResearchRecord& r = *m_Research;
    // Stores the single number of a line into the given field, or fails without changing it.
    auto one = [&](int32_t* field) {
      if (n.size() != 1) return Fail("'" + key + "' takes one value");
      *field = n[0];
      return true;
    };
    if (key == "race") return one(&r.m_nRace);
    if (key == "time") return one(&r.m_nTime);
    if (key == "extra") return one(&r.m_nExtra);
    if (key == "preview") return one(&r.m_nPreview);
    if (key == "icon") return one(&r.m_nIcon);
    if (key == "cost") {
      if (n.size() != 3) return Fail("cost <three values>");
      for (int i = 0; i < 3; ++i) r.m_nCost[i] = n[i];
      return true;
    }
    if (key == "layout") {
      if (n.size() != 6) return Fail("layout <six values>");
      for (int i = 0; i < 6; ++i) r.m_nLayout[i] = n[i];
      return true;
    }
    if (key == "prereq") {
      // Ids are appended, so several 'prereq' lines in one entry add up.
      for (int32_t id : n) r.AddPrerequisite(id);
      return true;
    }
    if (key == "name" || key == "picture") {
      if (t.size() != 2 || !t[1].quoted) return Fail(key + " \"<text>\"");
      if (key == "name") r.SetName(t[1].text.c_str());
      else r.SetPicture(t[1].text.c_str());
      return true;
    }
    return Fail("unknown research item '" + key + "'");
  }

  // Records have no setter: value i is replaced by copying the record.
  static void SetInt(CParamRecord& record, int32_t i, int32_t value) {
    CParamRecord copy;
    copy.SetName(record.GetName());
    for (int32_t q = 0; q < record.GetRequirementCount(); ++q) copy.AddRequirement(record.GetRequirement(q));
    // Values are added again in their old order and with their old types, so the indices kept for
    // other refs in the same record still hold after the copy.
    for (int32_t v = 0; v < record.GetValueCount(); ++v) {
      if (record.GetType(v) != 0) copy.AddString(record.GetString(v), record.GetType(v));
      else copy.AddInt(v == i ? value : record.GetInt(v));
    }
    record = copy;
  }

  // Resolves the record references by name, then fills the tables.
  bool FinishTables() {
    // Every record is searched, even after a match, because a name that fits two records must be
    // refused. Unnamed records are passed over, and a ref may name its own record or one in a
    // later table.
    for (const Ref& ref : m_Refs) {
      int64_t found = -1;
      for (size_t i = 0; i < m_Records.size(); ++i)
        for (size_t r = 0; r < m_Records[i].size(); ++r) {
          const char* name = m_Records[i][r].GetName();
          if (!name || strcasecmp(name, ref.name.c_str()) != 0) continue;
          if (found >= 0) {
            m_Line = ref.line;
            return Fail("ref \"" + ref.name + "\" names more than one record");
          }
          // The table index goes in the high half and the record index in the low half: record 5
          // of table 2 gives 0x00020005, or 131077.
          found = static_cast<int64_t>(i << 16 | r);
        }
      m_Line = ref.line;
      if (found < 0) return Fail("ref \"" + ref.name + "\" names no record");
      // The result must fit a positive int32_t, so table 32767 is the last that can be named;
      // table 32768 would give 0x80000000.
      if (found > 0x7FFFFFFF) return Fail("ref \"" + ref.name + "\" is past the last table number");
      SetInt(m_Records[ref.table][ref.record], ref.value, static_cast<int32_t>(found));
    }
    // The tables receive copies, so this must follow the loop above; a ref patched later would not
    // reach them.
    for (size_t i = 0; i < m_Records.size(); ++i) {
      CParamTable& table = m_Data.m_Tables[static_cast<int32_t>(i)];
      table.SetRecordCount(static_cast<int32_t>(m_Records[i].size()));
      for (size_t r = 0; r < m_Records[i].size(); ++r) table.GetRecord(static_cast<int32_t>(r)) = m_Records[i][r];
    }
    return true;
  }

  // Locates a placeholder by indices and not by pointer, since the vectors in m_Records move their
  // elements as they grow.
  struct Ref {
    size_t table, record;
    int32_t value;
    std::string name;
    int line;
  };
  std::vector<Ref> m_Refs;

  CParamFileData& m_Data;
  std::vector<std::vector<CParamRecord>> m_Records;
  // Points into the last list of m_Records while a record is open, and is null otherwise. At most
  // one of this and m_Research is set.
  CParamRecord* m_Record = nullptr;
  CResearchRecord* m_Research = nullptr;
  int m_Phase = 0;  // 0 header, 1 tables, 2 research
  bool m_SawHeader = false;
  int m_Line = 0;
  std::string m_Error;
};

// Writes items in the order the reader demands: header, tables, research, entries. The index
// numbers after '#' are only for the human reader, as Tokenize drops them.
void DumpText(CParamFileData& data, std::ostream& out) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", data.m_nVersion);
  out << "par " << hex << "\n";
  out << "tables " << data.m_nTableGrowBy << "\n";
  for (int32_t t = 0; t < data.m_Tables.GetSize(); ++t) {
    CParamTable& table = data.m_Tables[t];
    out << "table " << table.m_nRace << " " << table.m_nCategory << "  # table " << t << "\n";
    for (int32_t r = 0; r < table.GetRecordCount(); ++r) {
      const CParamRecord& record = table.GetRecord(r);
      out << "record " << Quote(record.GetName()) << "\n";
      // The line is left out when there are no requirements.
      if (record.GetRequirementCount()) {
        out << "  requires";
        for (int32_t i = 0; i < record.GetRequirementCount(); ++i) out << " " << record.GetRequirement(i);
        out << "\n";
      }
      for (int32_t i = 0; i < record.GetValueCount(); ++i) {
        uint8_t type = record.GetType(i);
        if (type == 0) {
          out << "  int " << record.GetInt(i) << "\n";
        } else {
          out << "  str";
          // Type 1 is what the reader assumes for a plain str, so only other types need the
          // suffix.
          if (type != 1) out << ":" << static_cast<int>(type);
          out << " " << Quote(record.GetString(i)) << "\n";
        }
      }
      out << "end\n";
    }
  }
  out << "research " << data.m_nResearchGrowBy << "\n";
  for (int32_t i = 0; i < data.m_Research.GetSize(); ++i) {
    CResearchRecord& r = data.m_Research[i];
    out << "entry  # " << i << "\n";
    out << "  race " << r.m_nRace << "\n  cost " << r.m_nCost[0] << " " << r.m_nCost[1] << " " << r.m_nCost[2]
        << "\n  time " << r.m_nTime << "\n  extra " << r.m_nExtra << "\n  name " << Quote(r.GetName())
        << "\n  picture " << Quote(r.GetPicture()) << "\n  preview " << r.m_nPreview << "\n  icon " << r.m_nIcon
        << "\n  layout";
    for (int32_t v : r.m_nLayout) out << " " << v;
    out << "\n";
    if (r.GetPrerequisiteCount()) {
      out << "  prereq";
      for (int32_t k = 0; k < r.GetPrerequisiteCount(); ++k) out << " " << r.GetPrerequisite(k);
      out << "\n";
    }
    out << "end\n";
  }
}

// Returns the exit status. A text that fails to parse leaves an existing output file untouched,
// because the stream is opened afterwards.
int Build(const char* textPath, const char* outPath) {
  std::ifstream in(textPath, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "par: cannot read %s\n", textPath);
    return 1;
  }
  CParamFileData data;
  TextReader reader(data);
  if (!reader.Parse(in)) {
    std::fprintf(stderr, "par: %s: %s\n", textPath, reader.Error().c_str());
    return 1;
  }
  CDiskStream out(outPath, STREAM_WRITE, 0, -1, 0x10000);
  if (!out.IsOk()) {
    std::fprintf(stderr, "par: cannot write %s\n", outPath);
    return 1;
  }
  data.Write(&out);
  // The state after the write is kept before closing, and both it and the result of Close must be
  // good for success.
  bool ok = out.IsOk();
  if (!out.Close() || !ok) {
    std::fprintf(stderr, "par: writing %s failed\n", outPath);
    return 1;
  }
  return 0;
}

int Dump(const char* parPath, const char* outPath) {
  CDiskStream in(parPath, STREAM_READ | STREAM_NO_HEADER, 0, -1, 0x10000);
  if (!in.IsOk()) {
    std::fprintf(stderr, "par: cannot read %s\n", parPath);
    return 1;
  }
  CParamFileData data;
  if (!data.Read(&in)) {
    std::fprintf(stderr, "par: %s is not a readable parameters file\n", parPath);
    return 1;
  }
  // The text is put together in memory first, and the output file is opened only once the input
  // has been read.
  std::ostringstream text;
  DumpText(data, text);
  if (!outPath) {
    std::fwrite(text.str().data(), 1, text.str().size(), stdout);
    return 0;
  }
  std::ofstream out(outPath, std::ios::binary);
  out << text.str();
  // This also catches a file that could not be opened, since the write to it then fails.
  if (!out.good()) {
    std::fprintf(stderr, "par: cannot write %s\n", outPath);
    return 1;
  }
  return 0;
}

}  // namespace

const char kUsage[] =
    "usage: par build <text> <out.par>     write a parameter file from its text form\n"
    "       par dump <in.par> [<out text>] write the text form (stdout without a name)\n"
    "       par --help\n"
    "Reports go to stderr; --log also keeps the debug log (<computer>.debug.log)\n"
    "in the current folder.\n";

int main(int argc, char** argv) {
  // Start receives argc by address, so the argument counts are tested only after this call.
  toolcli::Start("par", &argc, argv);
  if (toolcli::AsksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // The input path is argv[2] for both commands, so one check serves them before either runs.
  if ((argc == 3 || argc == 4) && !toolcli::CheckInput(argv[2], toolcli::kInputNotEmpty)) return 1;
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2], argc == 4 ? argv[3] : nullptr);
  std::fputs(kUsage, stderr);
  // Status 2 marks a wrong command line, while an input or output that fails gives 1.
  return 2;
}
