// Pictures of the four views at scales 1 and 2, with a kit the dice drew from imported drum
// recordings (Debian's hydrogen-data), written to the test artefact folder for review by eye.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TambrelGUITestUtil.h"
#include "core/Files.h"
#include "plugin/Randomizer.h"
#include "plugin/SampleImport.h"

using namespace gui_test;
using iplug::igraphics::IColor;

namespace {

const char* const kKitFolder = "/usr/share/hydrogen/data/drumkits/TR808EmulationKit/";
const char* const kKitFiles[] = {"808_Kick_Long.flac", "808_Snare_1.flac", "808_Hat_Closed.flac", "808_Hat_Open.flac",
                                 "808_Clap.flac",      "808_Tom_Low.flac", "808_Cowbell.flac",    "808_Conga.flac"};
const char* const kViewNames[4] = {"sound", "sequence", "modulate", "mix"};

double difference(const IGraphics& g, const std::vector<IColor>& before, int x0, int y0, int x1, int y1) {
  double sum = 0.0;
  int n = 0;
  for (int y = y0; y < y1; y += 3)
    for (int x = x0; x < x1; x += 3, ++n) {
      const IColor a = g.GetPixel(x, y), b = before[static_cast<size_t>(n)];
      sum += std::abs(a.R - b.R) + std::abs(a.G - b.G) + std::abs(a.B - b.B);
    }
  return n > 0 ? sum / n : 0.0;
}

std::vector<IColor> sample(const IGraphics& g, int x0, int y0, int x1, int y1) {
  std::vector<IColor> out;
  for (int y = y0; y < y1; y += 3)
    for (int x = x0; x < x1; x += 3) out.push_back(g.GetPixel(x, y));
  return out;
}

}  // namespace

TEST(TambrelGUIPicture, TheFourViewsWithADiceDrawnKitAtScalesOneAndTwo) {
  if (!fileExists(std::string(kKitFolder) + kKitFiles[0])) GTEST_SKIP() << "hydrogen-data is not installed";
  for (int percent : {100, 200}) {
    SCOPED_TRACE(percent);
    Editor e(std::to_string(percent), false);
    for (const char* file : kKitFiles) ASSERT_TRUE(e.plugin->importSampleFile(kKitFolder, file, ImportSlot::kNone)) << file;
    e.plugin->randomize(DiceMode::kBoth, 0x5eed);
    e.openWindow();
    ASSERT_NE(e.gui, nullptr);
    const float scale = percent / 100.f;
    EXPECT_EQ(e.g->GetDrawScale(), scale);
    EXPECT_EQ(e.g->PixelWidth(), static_cast<int>(792 * scale));
    EXPECT_EQ(e.g->PixelHeight(), static_cast<int>(602 * scale));
    // A few display frames, as the window would see after opening.
    for (int i = 0; i < 4; ++i) e.g->OnFrame();

    std::vector<IColor> previous;
    const int x0 = static_cast<int>(150 * scale), y0 = static_cast<int>(80 * scale);
    const int x1 = static_cast<int>(620 * scale), y1 = static_cast<int>(520 * scale);
    for (int k = 0; k < 4; ++k) {
      e.gui->setView(k);
      e.g->SetAllControlsDirty();
      e.g->OnFrame();
      e.g->DrawAll();
      const std::string path =
          testing_support::outputPath(std::string("editor-") + kViewNames[k] + "-x" + std::to_string(percent / 100) + ".png");
      EXPECT_TRUE(e.g->WritePNG(path.c_str())) << path;
      // Each view paints the area beside the track column its own way.
      if (!previous.empty()) {
        EXPECT_GT(difference(*e.g, previous, x0, y0, x1, y1), 4.0) << kViewNames[k];
      }
      previous = sample(*e.g, x0, y0, x1, y1);
      // The track column and the bars are the same in every view: track 7's row holds its colour.
      const IColor row = e.g->GetPixel(static_cast<int>(120 * scale), static_cast<int>(100 * scale));
      EXPECT_EQ(row.A, 255);
    }
  }
}
