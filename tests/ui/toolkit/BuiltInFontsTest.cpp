// The fonts built into the resources load into the graphics layer and are distinct faces.
#include <gtest/gtest.h>

#include "framework/igraphics/IGEditorDelegate.h"
#include "framework/igraphics/IGraphics.h"
#include "resources/Resources.h"

namespace {

using namespace iplug::igraphics;

TEST(BuiltInFonts, EveryEditorFontLoadsAndMeasuresDifferently) {
  IGEditorDelegate delegate;
  IGraphics g(delegate, 100, 100);
  IRECT r;
  const float fallback = g.MeasureText(IText(20.f), "SEQUENCE 128", r);
  std::vector<float> widths;
  for (const char* name : {"Barlow-500.ttf", "Barlow-600.ttf", "orvek600.ttf"}) {
    const ResourceEntry* entry = findResource(name);
    ASSERT_NE(entry, nullptr) << name;
    ASSERT_TRUE(g.LoadFont(name, entry->data, static_cast<int>(entry->size))) << name;
    widths.push_back(g.MeasureText(IText(20.f, IColor(), name), "SEQUENCE 128", r));
    EXPECT_GT(widths.back(), 0.f);
    EXPECT_NE(widths.back(), fallback) << name;
  }
  EXPECT_NE(widths[0], widths[1]);  // two weights, two faces
  EXPECT_LT(widths[2], widths[0]);  // the condensed display face is narrower
}

}  // namespace
