// Rich text: a page of marked-up text laid out into an element's sprites and
// drawn (characters per second), against measuring the same characters one
// by one through the font rasteriser; and a font's 65,535 glyph widths read
// from the "FontsCache" file against measuring them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/Misc/file_manager.h"
#include "platform/fonts/fonts.h"
#include "ui/interface_font.h"
#include "ui/interface_settings.h"
#include "ui/rich_text.h"
#include "ui/scheme.h"
#include "ui/sprite.h"

namespace rich_text_layout_bench {

// Both directories ReadSetting hands out hang from this root, so Setup fills it before
// CFileManager::Init, and main deletes the whole tree once the file manager is shut down.
std::string g_root;

// Answers 1 after filling the value and 0 for a name it does not know, leaving the value
// untouched.
int ReadSetting(const char* name, CString* value) {
  if (std::string(name) == "OutputDir") *value = (g_root + "/out").c_str();
  else if (std::string(name) == "DataPath") *value = (g_root + "/game/>").c_str();
  else return 0;
  return 1;
}

// GetText returns a reference to the page's own field, so the text can be set after construction
// but has to live as long as the page.
class Page : public CInterfaceElement {
 public:
  CWString text;
  const CWString& GetText() override { return text; }
  int32_t GetTextFlags() override { return TEXT_LEFT | TEXT_TOP | TEXT_WORDWRAP | TEXT_MARKUP; }
};

// Because 7 and 10 share no factor, the index runs 0, 7, 4, 1, 8, 5, 2, 9, 6, 3 and uses each
// piece once in ten rounds. Whole pieces are added until the size reaches 2,000, so no tag is cut;
// the longest piece has 23 characters, which keeps the text at 2,022 or below.
std::u16string PageText() {
  std::u16string t;
  const char16_t* words[] = {u"harvest ", u"<0xFF80FF80>crystal<*> ", u"units ", u"<f1>Orders<f-> ",
                             u"the ", u"&defence ", u"of ", u"<<>base> ", u"under ", u"attack\n"};
  for (int i = 0; t.size() < 2000; ++i) t += words[(i * 7) % 10];
  return t;
}

// Strips a copy, so the rate counts the characters left without their tags, as the rasteriser
// benchmark does.
size_t VisibleCount(const std::u16string& t) {
  CWString s(t.c_str(), int(t.size()));
  StripMarkup(&s);
  return size_t(s.GetLength());
}

// Drops the quads, leaving the work of producing them as what is timed.
void NoQuad(const InterfaceQuad&) {}

void BM_PageLayoutAndDraw(benchmark::State& state) {
  auto* page = new Page;
  // Style 2 is the number Setup gives its text style, so the scheme has to be loaded before this
  // runs.
  page->SetRect(RECT{0, 0, 800, 2000}, GetFrameStyle(2));
  const std::u16string t = PageText();
  page->text = CWString(t.c_str(), int(t.size()));
  SetInterfaceQuadSink(NoQuad);
  for (auto _ : state) {
    // Reset and refresh sit inside the loop so that each pass pays for a layout as well as a draw.
    page->ResetLayers(page->GetRect());
    page->Refresh();
    page->Draw();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(VisibleCount(t)));
  SetInterfaceQuadSink(nullptr);
  page->Release();
}
BENCHMARK(BM_PageLayoutAndDraw);

void BM_PageMeasuredByTheRasteriser(benchmark::State& state) {
  SysFontDesc d;
  // Face and height repeat the first font of Setup's scheme.
  d.faceName = "DejaVu Sans";
  d.height = 13;
  SysFont* f = SysFontCreate(d);
  CWString plain(PageText().c_str());
  StripMarkup(&plain);
  for (auto _ : state) {
    int32_t sum = 0;
    for (int32_t i = 0; i < plain.GetLength(); ++i) {
      const char16_t c = plain.c_str()[i];
      int32_t cx = 0, cy = 0;
      // A length of 1 measures each character alone; the sum exists only to give the optimiser a
      // result it must keep.
      SysFontTextExtent(f, &c, 1, &cx, &cy);
      sum += cx;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * plain.GetLength());
  SysFontDestroy(f);
}
BENCHMARK(BM_PageMeasuredByTheRasteriser);

void BM_WidthsFromCache(benchmark::State& state) {
  std::vector<int32_t> widths(kGlyphCodeCount);
  // The arguments repeat the first scheme font's height, 400, 0, 1 and face, since the lookup is
  // made by these values.
  for (auto _ : state) benchmark::DoNotOptimize(FindCachedGlyphWidths(widths.data(), 13, 400, 0, 1, "DejaVu Sans"));
}
BENCHMARK(BM_WidthsFromCache);

// One pass makes the font and measures a whole table, so its time stands directly against one
// cache lookup.
void BM_WidthsMeasured(benchmark::State& state) {
  SysFontDesc d;
  d.faceName = "DejaVu Sans";
  d.height = 13;
  for (auto _ : state) {
    SysFont* f = SysFontCreate(d);  // a new font, as at a start without the cache
    int32_t sum = 0;
    for (int32_t c = 0; c < kGlyphCodeCount - 1; ++c) {
      const char16_t ch = char16_t(c);
      int32_t cx = 0, cy = 0;
      SysFontTextExtent(f, &ch, 1, &cx, &cy);
      sum += cx;
    }
    benchmark::DoNotOptimize(sum);
    SysFontDestroy(f);
  }
}
BENCHMARK(BM_WidthsMeasured);

bool Setup() {
  // The process id keeps two runs at the same time out of each other's directories.
  g_root = (std::filesystem::temp_directory_path() / ("z4410_rich_text_bench_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(g_root + "/out");
  std::filesystem::create_directories(g_root + "/game");
  CFileManager::SetSettingsReader(ReadSetting);
  CFileManager::Init("Zendar4410.exe", "Zendar4410", nullptr, nullptr, nullptr, nullptr);
  InitInterface(1024, 768);
  SchemeDesc d;
  d.fonts.push_back(SchemeFont{"DejaVu Sans", 13, 400, 0, 1, 1, 0xFFFFFFFF, 0xFF000000});
  d.fonts.push_back(SchemeFont{"DejaVu Sans", 16, 700, 0, 1, 1, 0xFFFFE080, 0xFF000000});
  SchemeStyle text;
  text.number = 2;
  SchemeVariant v;
  v.properties = {0, 0xFFFFFFFFu, 1, 0xFFFFFFFFu, 0xFFFFFFFFu};
  text.variants.push_back(v);
  // Style 50 starts as a copy of the text style with its variant, then gains a second variant that
  // differs only in its number and first property, both 1.
  SchemeStyle fonts = text;
  fonts.number = 50;
  v.number = 1;
  v.properties[0] = 1;
  fonts.variants.push_back(v);
  d.styles = {text, fonts};
  d.referenceWidth = 1024;
  d.referenceHeight = 768;
  std::vector<uint8_t> bytes;
  // The scheme is encoded and loaded in memory, so the bench needs no scheme file.
  EncodeInterfaceScheme(d, &bytes);
  if (!LoadInterfaceSchemeData(bytes.data(), bytes.size())) return false;
  InstallInterfaceDrawing();
  return true;
}

}  // namespace rich_text_layout_bench

int main(int argc, char** argv) {
  using namespace rich_text_layout_bench;
  if (!Setup()) {
    std::fprintf(stderr, "rich_text_layout: the scheme could not be made\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double page = reporter.Time("BM_PageLayoutAndDraw"), raster = reporter.Time("BM_PageMeasuredByTheRasteriser");
  const double cached = reporter.Time("BM_WidthsFromCache"), measured = reporter.Time("BM_WidthsMeasured");
  // Both times must be positive, which also rules out a division by zero.
  if (page > 0 && raster > 0)
    std::printf("\nratio (page laid out and drawn with the width table / its characters measured by the rasteriser, "
                "below 1 is faster): %.3f\n", page / raster);
  if (cached > 0 && measured > 0)
    std::printf("ratio (glyph widths from the FontsCache file / measured, below 1 is faster): %.3f\n",
                cached / measured);
  // The scheme goes before the file manager, and the directory last.
  UnloadInterfaceScheme();
  CFileManager::Shutdown();
  std::filesystem::remove_all(g_root);
  benchmark::Shutdown();
  return 0;
}
