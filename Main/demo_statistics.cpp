/*
 * Expands the report template twice, from the world's record and from that record after a trip
 * through a file, and compares the texts. The first text supplies the returned lines, and a
 * closing line tells how the comparison went. A failed template read or first expansion returns
 * one message line instead.
 */
#include "Main/demo_statistics.h"

#include <sstream>

#include "engine/Misc/file_stream.h"
#include "game/saves/game_statistics.h"
#include "game/saves/statistics_report.h"

namespace demo_statistics {

const char* const kTemplate = "Statistics\\Report.txt";
const char* const kTrailerFile = "BenchmarkStatistics.sta";
// A template is a page of text; anything larger is refused.
constexpr uint32_t kMaxTemplate = 64 * 1024;

bool ReadTemplate(std::string* out) {
  CFileStream stream(kTemplate, STREAM_READ, 512);
  if (!stream.IsOk() || stream.GetDataSize() == 0 || stream.GetDataSize() > kMaxTemplate) return false;
  // Sized first because Read fills the string's own buffer; the size limit above keeps the cast
  // lossless.
  out->assign(stream.GetDataSize(), '\0');
  stream.Read(out->data(), static_cast<uint32_t>(out->size()));
  return stream.IsOk();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Empty lines are dropped: "a", an empty line and "b" give two entries.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace demo_statistics

std::vector<std::string> MakeDemoStatisticsReport(CWorld* world) {
  using namespace demo_statistics;
  std::string tmpl;
  if (!ReadTemplate(&tmpl)) return {std::string("report: the template \"") + kTemplate + "\" is missing or damaged"};
  CGameStatistics record;
  record.CollectWorld(world);
  std::string text;
  if (!ExpandStatisticsTemplateText(record, tmpl, &text)) return {"report: the record has no local player"};
  std::vector<std::string> lines = Lines(text);
  CGameStatistics read;
  std::string again;
  // A failed write skips the read. The comparison below uses the whole texts, so even a difference
  // in empty lines counts.
  if (!record.AppendToFile(kTrailerFile, 0) || !read.ReadFromFile(kTrailerFile))
    lines.push_back(std::string("report: the trailer block of \"") + kTrailerFile + "\" was not written or read");
  else if (!ExpandStatisticsTemplateText(read, tmpl, &again) || again != text)
    lines.push_back(std::string("report: the record read back from \"") + kTrailerFile + "\" gives another report");
  else
    lines.push_back("report: the same " + std::to_string(Lines(again).size()) + " lines from the trailer block of \"" +
                    kTrailerFile + "\"");
  return lines;
}
