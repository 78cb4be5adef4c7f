// The widget base: drops, bounds and hover, the grey strip without a theme, the passive icon.
#include <gtest/gtest.h>

#include "ToolkitTestUtil.h"
#include "ui/toolkit/Widget.h"

namespace toolkit_test {
namespace {

TEST(Widget, DropsGoToTheHandlerOnly) {
  Surface s(100, 50);
  Widget* w = s.attach(new Widget(IRECT(0, 0, 100, 50)));
  // OnDrop returns true even with no handler installed, so its result doesn't tell whether a drop
  // was used.
  EXPECT_TRUE(s.g().OnDrop({"/tmp/a.wav"}, 10, 10));  // nothing installed: ignored
  std::string dropped;
  w->setDropHandler([&](Widget* sender, const char* path) {
    EXPECT_EQ(sender, w);
    dropped = path;
  });
  // The point lies inside the widget's bounds, and the handler has to run before OnDrop returns,
  // because the next line reads the string it sets.
  s.g().OnDrop({"/tmp/b.wav"}, 10, 10);
  EXPECT_EQ(dropped, "/tmp/b.wav");
}

TEST(Widget, TheThemeStoreIsTheDelegate) {
  Surface s(10, 10);
  Widget* w = new Widget(IRECT(0, 0, 10, 10));
  EXPECT_EQ(getStyleOwner(*w), nullptr);  // not attached yet
  s.attach(w);
  EXPECT_EQ(getStyleOwner(*w), static_cast<StyleOwner*>(&s.delegate));
  EXPECT_EQ(getStyleOwner(s.g()), static_cast<StyleOwner*>(&s.delegate));
  // Declared before the context that refers to it, so it is destroyed after it.
  IGEditorDelegate plain;
  IGraphics other(plain, 10, 10);
  EXPECT_EQ(getStyleOwner(other), nullptr);  // a delegate that is no theme store
}

// A window that owns the theme store of what is drawn beside it, over a delegate that is none (the
// editor window over the plug-in).
class ThemedWindow : public IContainerBase, public StyleHolder {
 public:
  explicit ThemedWindow(const IRECT& bounds) : IContainerBase(bounds) {}
  StyleOwner& styleOwner() override { return style; }
  StyleOwner style;
};

TEST(Widget, TheThemeStoreOfAWindowAttachedWithTheHoldersTag) {
  // The tagged window's store colours a strip attached beside it; an untagged one is not looked
  // for, and the strip stays grey.
  for (const bool tagged : {true, false}) {
    SCOPED_TRACE(tagged ? "tagged" : "untagged");
    IGEditorDelegate plain;
    IGraphics g(plain, 60, 20);
    auto* window = new ThemedWindow(IRECT(0, 0, 60, 20));
    window->style.loadStyle("color_track1: #6bf", true);
    g.AttachControl(window, tagged ? StyleHolder::kTag : kNoTag);
    auto* strip = new SimpleRect(IRECT(10, 0, 50, 20), "track1");
    window->AddChildControl(strip);
    EXPECT_EQ(getStyleOwner(g), tagged ? &window->style : nullptr);
    EXPECT_EQ(getStyleOwner(*strip), tagged ? &window->style : nullptr);
    g.DrawAll();
    const IColor expected = tagged ? IColor(255, 0x66, 0xbb, 0xff) : IColor(255, 150, 150, 150);
    EXPECT_TRUE(near(g.GetPixel(30, 10), expected, 0));
    EXPECT_TRUE(g.WritePNG(testing_support::outputPath(tagged ? "widget_window_theme.png" : "widget_window_untagged.png").c_str()));
  }
}

TEST(Widget, SetBoundsMovesBothRectanglesAndClearsHover) {
  Surface s(100, 50);
  Widget* w = s.attach(new Widget(IRECT(0, 0, 10, 10)));
  // Hover is set and the dirty flag cleared first, so the checks below can only pass if setBounds
  // itself changes both.
  w->SetMouseIsOver(true);
  w->SetClean();
  w->setBounds(IRECT(20, 5, 40, 25));
  EXPECT_FALSE(w->GetMouseIsOver());
  EXPECT_EQ(w->GetRECT(), IRECT(20, 5, 40, 25));
  EXPECT_EQ(w->GetTargetRECT(), IRECT(20, 5, 40, 25));
  EXPECT_TRUE(w->IsDirty());
  EXPECT_EQ(w->getHelpKey(), "");
  w->setHelpKey("Help View");
  EXPECT_EQ(w->getHelpKey(), "Help View");
}

TEST(Widget, SimpleRectIsGreyWithoutItsColour) {
  Surface s(60, 20);
  s.attach(new SimpleRect(IRECT(0, 0, 30, 20), "strip"));
  s.attach(new SimpleRect(IRECT(30, 0, 60, 20), "track1"));
  // Loaded after both controls are attached, so a colour looked up once at construction would be
  // missed. "strip" gets no key and falls back to opaque grey.
  s.delegate.loadStyle("color_track1: #6bf", true);
  s.draw();
  EXPECT_TRUE(near(s.pixel(15, 10), IColor(255, 150, 150, 150), 0));
  EXPECT_TRUE(near(s.pixel(45, 10), IColor(255, 0x66, 0xbb, 0xff), 0));
  s.writePng("widget_simple_rect");
}

TEST(Widget, SvgViewCentresTheIconAtItsScale) {
  Surface s(120, 60);
  const std::string svg = squareSvg(20, 10);  // 2:1
  const ISVG icon = s.g().LoadSVG("wide", svg.data(), static_cast<int>(svg.size()));
  // An assertion that ends the test, since every icon pixel below depends on a loaded icon.
  ASSERT_TRUE(icon.IsValid());
  s.delegate.loadStyle("color_logo: #f00\ncolor_logo_bg: #00f", true);
  // 100 x 40 box at scale 0.5: k = min(40 / 10, 100 / 20) x 0.5 = 2, so a 40 x 20 icon centred.
  s.attach(new SvgView(IRECT(10, 10, 110, 50), icon, "logo", 0.5f));
  s.draw();
  // The view's centre is (60, 30), so a 40 x 20 icon spans 60 - 20 to 60 + 20 across and 30 - 10
  // to 30 + 10 down.
  const IRECT box = fitIconBox(IRECT(10, 10, 110, 50), 20, 10, 0.5f);
  EXPECT_EQ(box, IRECT(40, 20, 80, 40));
  EXPECT_TRUE(near(s.pixel(41, 21), IColor(255, 255, 0, 0)));  // icon, in the style's colour
  EXPECT_TRUE(near(s.pixel(79, 39), IColor(255, 255, 0, 0)));
  EXPECT_TRUE(near(s.pixel(38, 30), IColor(255, 0, 0, 255)));  // background around it
  EXPECT_TRUE(near(s.pixel(60, 18), IColor(255, 0, 0, 255)));
  EXPECT_TRUE(near(s.pixel(5, 5), IColor(0, 0, 0, 0)));        // outside the view
  // Even the middle of the icon takes no hit, so the mouse passes the view by.
  EXPECT_FALSE(s.g().GetControl(0)->IsHit(60, 30));
  s.writePng("widget_svg_view");
}

TEST(Widget, AnIconThatFailedToLoadDrawsNothing) {
  Surface s(40, 40);
  s.delegate.loadStyle("color_logo: #f00", true);
  s.attach(new SvgView(IRECT(0, 0, 40, 40), ISVG(), "logo", 1.f));
  s.draw();
  for (float x : {1.f, 20.f, 39.f}) EXPECT_TRUE(near(s.pixel(x, 20), IColor(0, 0, 0, 0), 0));
  // A zero-sized icon is the dangerous input: 40 / 0 gives an infinite scale, and infinity times 0
  // is NaN, which would spread into all four edges.
  const IRECT box = fitIconBox(IRECT(0, 0, 40, 40), 0.f, 0.f, 1.f);
  EXPECT_TRUE(std::isfinite(box.L) && std::isfinite(box.R) && std::isfinite(box.T) && std::isfinite(box.B));
  EXPECT_TRUE(box.Empty());
}

}  // namespace
}  // namespace toolkit_test
