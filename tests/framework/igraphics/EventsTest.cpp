// Event dispatch through IGraphics as a host window drives it: a table of event sequences and
// what the controls (and the plug-in's gestures) saw; the display tick, drawing order, dirty
// marking with and without the action, resizing, opening and closing the view.
#include <sstream>

#include "GraphicsTestUtil.h"

namespace graphics_test {
namespace {

// Logs every event it receives as "<name> <event> [args]".
class LoggingControl : public IControl {
 public:
  // The log is held by reference, so all controls of a test and its delegate can write to one
  // list, which keeps their calls in order relative to each other. The list has to outlive the
  // control.
  LoggingControl(const IRECT& r, std::string name, std::vector<std::string>& log, int paramIdx = kNoParameter)
      : IControl(r, paramIdx), name_(std::move(name)), log_(log) {}
  void OnMouseDown(float x, float y, const IMouseMod&) override { Log("down " + xy(x, y)); }
  void OnMouseUp(float x, float y, const IMouseMod&) override { Log("up " + xy(x, y)); }
  // Logs the movement since the last event, not the position: a press at 10,10 followed by a drag
  // to 20,15 gives "drag 10,5".
  void OnMouseDrag(float, float, float dX, float dY, const IMouseMod&) override {
    Log("drag " + xy(dX, dY));
    // The drag is logged before the value is sent, so the first drag of a control bound to
    // parameter 3 reads "A drag 0,10; begin 3; value 3 0.50". The second adds only the drag and
    // the value, because the gesture is already open.
    if (GetParamIdx() > kNoParameter) {
      SetValue(0.5);
      SetDirty(true);
    }
  }
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override {
    // Handing the call to the base makes the second press arrive as an ordinary OnMouseDown, which
    // is logged as "down".
    if (!handlesDoubleClicks) return IControl::OnMouseDblClick(x, y, mod);
    Log("dbl " + xy(x, y));
  }
  void OnMouseOver(float x, float y, const IMouseMod& mod) override {
    // The flag has to be tested before the base call that follows it. Two moves inside the same
    // control then give one "over" entry, not two.
    if (!mMouseIsOver) Log("over");
    IControl::OnMouseOver(x, y, mod);
  }
  void OnMouseOut() override {
    Log("out");
    IControl::OnMouseOut();
  }
  void OnDrop(const char* path) override { Log(std::string("drop ") + path); }
  bool OnKeyDown(float, float, const IKeyPress& key) override {
    Log("key " + std::to_string(key.VK));
    return true;
  }
  // Only logs and paints nothing, so these entries show drawing order and not pixels. The event
  // table runs no frames and therefore has no "draw" entries.
  void Draw(IGraphics&) override { Log("draw"); }

  bool handlesDoubleClicks = true;  // false: the base's double click, as a control without one

 private:
  // Stream formatting drops trailing zeros, so 10.f becomes "10". std::to_string would give
  // "10.000000" and no longer match the expected strings.
  static std::string xy(float x, float y) {
    std::ostringstream s;
    s << x << "," << y;
    return s.str();
  }
  void Log(const std::string& text) { log_.push_back(name_ + " " + text); }
  std::string name_;
  std::vector<std::string>& log_;
};

struct EventCase {
  const char* name;
  const char* setup;   // letters: "A" and "B" attached (B over A), "h" B hidden, "d" A double-clicks as
                       // single, "n" A has no double-click handler, "m" mouse-over on, "p" A bound to
                       // parameter 3 (its drags send 0.5), "k" the key handler eats keys
  const char* events;  // "down x y", "drag x y", "up x y", "move x y", "leave", "wait s",
                       // "drop x y path...", "key vk", "keyup vk", separated by ";"
  const char* expected;  // the log, entries separated by ";"; "@i" is the mouse-over index
};

// A at (0, 0, 100, 100); B at (50, 50, 150, 150), attached after A so on top.
const EventCase kCases[] = {
    {"press, drag and release inside", "AB", "down 10 10; drag 20 15; drag 25 15; up 25 15",
     "A down 10,10; A drag 10,5; A drag 5,0; A up 25,15"},
    {"the pressed control keeps the drags and the release outside it", "AB",
     "down 10 10; drag 300 300; up 300 300; down 300 300; up 300 300",
     "A down 10,10; A drag 290,290; A up 300,300"},
    {"the topmost control gets the press", "AB", "down 60 60; up 60 60", "B down 60,60; B up 60,60"},
    {"hit tests are half-open", "AB", "down 150 60; down 149 60; up 149 60; down 100 10; up 100 10",
     "B down 149,60; B up 149,60"},
    {"a hidden control is not hit", "ABh", "down 60 60; up 60 60", "A down 60,60; A up 60,60"},
    {"a second press within the double-click time is a double click", "AB",
     "down 10 10; up 10 10; wait 0.1; down 11 10; up 11 10; wait 0.1; down 11 10; up 11 10",
     "A down 10,10; A up 10,10; A dbl 11,10; A up 11,10; A down 11,10; A up 11,10"},
    {"presses further apart in time or space are single", "AB",
     "down 10 10; up 10 10; wait 0.5; down 10 10; up 10 10; wait 0.1; down 40 40; up 40 40",
     "A down 10,10; A up 10,10; A down 10,10; A up 10,10; A down 40,40; A up 40,40"},
    {"a double click on another control is two presses", "AB", "down 49 49; up 49 49; down 51 51; up 51 51",
     "A down 49,49; A up 49,49; B down 51,51; B up 51,51"},
    {"double clicks count as single when the control asks", "ABd", "down 10 10; up 10 10; down 10 10; up 10 10",
     "A down 10,10; A up 10,10; A down 10,10; A up 10,10"},
    {"a control without a double-click handler takes the second press as a press", "ABn",
     "down 10 10; up 10 10; wait 0.1; down 11 10; up 11 10; wait 0.1; down 11 10; up 11 10",
     "A down 10,10; A up 10,10; A down 11,10; A up 11,10; A down 11,10; A up 11,10"},
    {"mouse over and out follow the topmost control", "ABm", "move 10 10; @; move 20 20; move 60 60; @; move 300 300; @",
     "A over; @0; A out; B over; @1; B out; @-1"},
    {"mouse-over off sends nothing", "AB", "move 10 10; @", "@-1"},
    {"no hover changes while a button is held", "ABm", "move 10 10; down 10 10; drag 60 60; up 60 60; @",
     "A over; A down 10,10; A drag 50,50; A up 60,60; A out; B over; @1"},
    {"leaving the window ends the hover", "ABm", "move 60 60; leave; @", "B over; B out; @-1"},
    {"a drop goes to the control under the point, first path only by default", "AB",
     "drop 60 60 /x/a.wav /x/b.wav; drop 10 10 /y.wav; drop 300 300 /z.wav", "B drop /x/a.wav; A drop /y.wav"},
    {"the key handler sees keys before the controls", "AB", "move 10 10; key 90; keyup 90",
     "handler down 90; A key 90; handler up 90"},
    {"a key the handler takes does not reach a control", "ABk", "key 90; keyup 65", "handler down 90; handler up 65"},
    {"a parameter control's first value opens the host gesture, the release closes it", "ABp",
     "down 10 10; drag 10 20; drag 10 30; up 10 30",
     "A down 10,10; A drag 0,10; begin 3; value 3 0.50; A drag 0,10; value 3 0.50; A up 10,30; end 3"},
    {"a press that sends no value tells the host nothing", "ABp", "down 10 10; up 10 10; down 60 60; up 60 60",
     "A down 10,10; A up 10,10; B down 60,60; B up 60,60"},
    {"no gesture for a control without a parameter", "AB", "down 60 60; drag 61 61; up 61 61",
     "B down 60,60; B drag 1,1; B up 61,61"},
};

// Trims spaces around each part and drops blank parts, so "a; b ;" gives "a" and "b", and an empty
// text gives an empty list. The events and the expected log both pass through here, so spacing in
// the table doesn't matter.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) {
    const size_t start = part.find_first_not_of(' ');
    if (start != std::string::npos) parts.push_back(part.substr(start, part.find_last_not_of(' ') - start + 1));
  }
  return parts;
}

// Each row of kCases becomes its own test, with new graphics and new controls, so no row depends
// on what an earlier one left behind.
class EventSequence : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventSequence, ReachesTheRightControls) {
  const EventCase& c = GetParam();
  const std::string setup = c.setup;
  // Declared before the graphics so that it is destroyed after it: the controls write to this
  // delegate's log through a reference.
  RecordingDelegate delegate;
  std::vector<std::string>& log = delegate.log;
  IGraphics g(delegate, 300, 300);
  // Time moves only through "wait" events, so double clicks don't depend on how fast the test
  // runs. Presses at 10.0, 10.1 and 10.2 give a press, a double click and a press again: the
  // double click doesn't count as the first half of another one.
  double now = 10.0;
  g.SetClock([&now] { return now; });
  // A is attached first and gets index 0, B gets index 1; these are the numbers in "@0" and "@1".
  // The right and bottom edges are outside a control, so a press at 100,10 misses A and one at
  // 150,60 misses B, and neither leaves an entry.
  IControl* a = g.AttachControl(new LoggingControl(IRECT(0, 0, 100, 100), "A", log,
                                                   setup.find('p') != std::string::npos ? 3 : kNoParameter));
  static_cast<LoggingControl*>(a)->handlesDoubleClicks = setup.find('n') == std::string::npos;
  IControl* b = g.AttachControl(new LoggingControl(IRECT(50, 50, 150, 150), "B", log));
  // Each option is set from whether its letter occurs in the setup, so a missing letter sets it to
  // off explicitly.
  b->Hide(setup.find('h') != std::string::npos);
  a->SetDblAsSingleClick(setup.find('d') != std::string::npos);
  g.EnableMouseOver(setup.find('m') != std::string::npos);
  const bool eatKeys = setup.find('k') != std::string::npos;
  // The handler logs before it answers, so a key it takes still leaves its "handler" entry; only
  // the control's "key" entry is missing.
  g.SetKeyHandlerFunc([&](const IKeyPress& key, bool isUp) {
    log.push_back(std::string("handler ") + (isUp ? "up " : "down ") + std::to_string(key.VK));
    return eatKeys;
  });
  // Drops whatever attaching and setting up may have logged, so the comparison starts with the
  // first event.
  log.clear();
  for (const std::string& event : split(c.events, ';')) {
    std::stringstream in(event);
    std::string verb;
    float x = 0, y = 0;
    in >> verb;
    // A query, not an event: the current index goes into the same log, which checks it at that
    // point of the sequence. With nothing under the mouse it is -1.
    if (verb == "@") {
      log.push_back(std::string("@").append(std::to_string(g.GetMouseOver())));
      continue;
    }
    if (verb == "wait") {
      double seconds = 0;
      in >> seconds;
      now += seconds;
      continue;
    }
    if (verb == "leave") {
      g.OnMouseOut();
      continue;
    }
    // Keys are sent at 10,10, a point inside A and outside B, so only A can log them by position.
    if (verb == "key" || verb == "keyup") {
      int vk = 0;
      in >> vk;
      if (verb == "key") g.OnKeyDown(10, 10, IKeyPress("", vk));
      else g.OnKeyUp(10, 10, IKeyPress("", vk));
      continue;
    }
    in >> x >> y;
    // Presses, drags and releases carry this button state, while "move" passes an empty one, as
    // for a mouse with no button held.
    const IMouseMod left(true);
    if (verb == "down") g.OnMouseDown(x, y, left);
    else if (verb == "drag") g.OnMouseDrag(x, y, left);
    else if (verb == "up") g.OnMouseUp(x, y, left);
    else if (verb == "move") g.OnMouseOver(x, y, IMouseMod());
    else if (verb == "drop") {
      // Reads paths until the event text runs out. They are separated by white space, so a path in
      // the table can't contain a space. All of them are passed on, though the control logs just
      // the first.
      std::vector<std::string> paths;
      for (std::string p; in >> p;) paths.push_back(p);
      g.OnDrop(paths, x, y);
    } else {
      // FAIL also leaves the test body, so a misspelled verb stops the row here and isn't skipped
      // silently.
      FAIL() << "unknown event " << event;
    }
  }
  // Compares the whole log, so an event too many fails as surely as a missing one.
  EXPECT_EQ(log, split(c.expected, ';')) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Graphics, EventSequence, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EventCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so everything else is removed: "press, drag and release
                           // inside" becomes "pressdragandreleaseinside". Row names must still
                           // differ from each other after that.
                           std::string name;
                           for (const char* p = info.param.name; *p != 0; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

TEST(GraphicsEvents, SetDirtyRunsTheActionOnlyWithTheTrigger) {
  RecordingDelegate delegate;
  IGraphics g(delegate, 100, 100);
  int actions = 0;
  IControl* c = g.AttachControl(new DrawControl(IRECT(0, 0, 10, 10), [](IGraphics&, const IRECT&) {}));
  c->SetActionFunction([&](IControl* sender) {
    EXPECT_EQ(sender, c);
    ++actions;
  });
  c->SetParamIdx(7);
  c->SetValue(0.25);
  // Draws the newly attached control and clears its dirty flag, so the checks below see only what
  // SetDirty does.
  g.OnFrame();
  EXPECT_FALSE(c->IsDirty());
  c->SetDirty(false);
  EXPECT_TRUE(c->IsDirty());
  EXPECT_EQ(actions, 0);
  EXPECT_TRUE(delegate.log.empty());
  c->SetDirty(true);
  EXPECT_EQ(actions, 1);  // synchronously, on this thread
  // The value arrives without "begin" or "end", since no mouse gesture is under way. The earlier
  // SetDirty(false) sent nothing.
  EXPECT_EQ(delegate.log, std::vector<std::string>{"value 7 0.25"});
  EXPECT_FALSE(g.OnFrame().Empty());
  EXPECT_FALSE(c->IsDirty());
}

// A control ends its own drag by dispatching a release; the gesture closes, the capture ends.
TEST(GraphicsEvents, ReleaseDispatchedByAControlEndsTheCapture) {
  RecordingDelegate delegate;
  IGraphics g(delegate, 100, 100);
  g.AttachControl(new LoggingControl(IRECT(0, 0, 100, 100), "K", delegate.log, 2));
  g.OnMouseDown(5, 5, IMouseMod(true));
  EXPECT_NE(g.GetCapturedControl(), nullptr);
  // This release is at 0,0, which is why the log has "K up 0,0". The drag and release at 9,9 that
  // follow find no captured control and leave no entry.
  g.OnMouseUp(std::vector<IMouseInfo>{IMouseInfo{0.f, 0.f, IMouseMod()}});
  EXPECT_EQ(g.GetCapturedControl(), nullptr);
  g.OnMouseDrag(9, 9, IMouseMod(true));
  g.OnMouseUp(9, 9, IMouseMod(true));
  g.OnMouseDown(40, 40, IMouseMod(true));  // far from the first press: not a double click
  // Unlike the first press, this one sends a value, so the gesture opens here. The dispatched
  // release then has to close it with "end 2", after the control has seen its "up".
  g.OnMouseDrag(40, 44, IMouseMod(true));
  g.OnMouseUp(std::vector<IMouseInfo>{IMouseInfo{0.f, 0.f, IMouseMod()}});
  g.OnMouseUp(9, 9, IMouseMod(true));
  EXPECT_EQ(delegate.log, (std::vector<std::string>{"K down 5,5", "K up 0,0", "K down 40,40", "K drag 0,4", "begin 2",
                                                    "value 2 0.50", "K up 0,0", "end 2"}));
}

TEST(GraphicsEvents, DisplayTickRunsBeforeDirtyControlsAreDrawnInAttachOrder) {
  RecordingDelegate delegate;
  std::vector<std::string>& log = delegate.log;
  IGraphics g(delegate, 300, 300);
  IControl* a = g.AttachControl(new LoggingControl(IRECT(0, 0, 100, 100), "A", log));
  IControl* b = g.AttachControl(new LoggingControl(IRECT(50, 50, 150, 150), "B", log));
  IControl* c = g.AttachControl(new LoggingControl(IRECT(200, 200, 250, 250), "C", log));
  // Captured by reference, so the test can switch the tick's behaviour between frames without
  // installing another function.
  bool dirtyC = false;
  g.SetDisplayTickFunc([&] {
    log.push_back("tick");
    if (dirtyC) c->SetDirty(false);
  });
  // Newly attached controls are dirty, so the first frame draws all three. C lies apart from the
  // other two, which is why later frames can redraw A and B without it.
  g.OnFrame();
  EXPECT_EQ(log, (std::vector<std::string>{"tick", "A draw", "B draw", "C draw"}));
  log.clear();
  g.OnFrame();
  EXPECT_EQ(log, std::vector<std::string>{"tick"});  // nothing dirty
  log.clear();
  dirtyC = true;  // marked by the tick itself: drawn in the same frame
  g.OnFrame();
  EXPECT_EQ(log, (std::vector<std::string>{"tick", "C draw"}));
  log.clear();
  dirtyC = false;
  b->SetDirty(false);  // overlaps A: both drawn again, in attach order
  g.OnFrame();
  EXPECT_EQ(log, (std::vector<std::string>{"tick", "A draw", "B draw"}));
  log.clear();
  // Hiding A makes its area dirty. B overlaps that area between 50 and 100, so B is drawn again
  // although nothing about it changed.
  a->Hide(true);  // a hidden control's area is redrawn without it
  g.OnFrame();
  EXPECT_EQ(log, (std::vector<std::string>{"tick", "B draw"}));
}

// A control moved by SetRECT leaves no trace where it was.
TEST(GraphicsEvents, AMovedControlsOldAreaIsRedrawn) {
  RecordingDelegate delegate;
  IGraphics g(delegate, 100, 100);
  IControl* c = g.AttachControl(
      new DrawControl(IRECT(0, 0, 20, 20), [](IGraphics& gr, const IRECT& r) { gr.FillRect(IColor(255, 255, 0, 0), r); }));
  g.OnFrame();
  // Shows that the old place was painted at first; otherwise the alpha of 0 after the move would
  // prove nothing.
  EXPECT_EQ(probe(g, 10, 10).A, 255);
  c->SetTargetAndDrawRECTs(IRECT(50, 50, 70, 70));
  c->SetDirty(false);
  g.OnFrame();
  EXPECT_EQ(probe(g, 10, 10).A, 0);
  EXPECT_EQ(probe(g, 60, 60).A, 255);
}

// Records the calls over a control's life, its deletion included, in the plug-in's log. That log
// must still exist when the control is destroyed.
class CountingControl : public IControl {
 public:
  CountingControl(const IRECT& r, std::vector<std::string>& log) : IControl(r), log_(log) {}
  ~CountingControl() override { log_.push_back("deleted"); }
  void OnInit() override { log_.push_back("init"); }
  void OnResize() override { log_.push_back("resize"); }
  void OnRescale() override { log_.push_back("rescale"); }
  void OnAttached() override { log_.push_back("attached"); }
  void Draw(IGraphics& g) override { g.FillRect(IColor(255, 0, 0, 255), mRECT); }

 private:
  std::vector<std::string>& log_;
};

// The plug-in's side: opening creates and lays out the editor once, a resize rescales without a
// second layout, closing deletes the controls.
class EditorPlugin : public IGEditorDelegate {
 public:
  IGraphics* CreateGraphics() override {
    log.push_back("create");
    // The graphics is created at scale 1 here; the test later changes only the scale and keeps the
    // 100 by 80 size.
    return new IGraphics(*this, 100, 80, 60, 1.f);
  }
  void LayoutUI(IGraphics* g) override {
    log.push_back("layout");
    // The tag 5 and the group name are what the test uses to find this control again.
    g->AttachControl(new CountingControl(IRECT(10, 10, 30, 30), log), 5, "group");
  }
  void OnUIOpen() override { log.push_back("open"); }
  void OnUIClose() override { log.push_back("close"); }
  // A member of the derived class is destroyed before the base part, so the test closes the view
  // itself while this log still exists for the control's "deleted" entry.
  std::vector<std::string> log;
};

TEST(GraphicsEvents, OpeningResizingAndClosingTheView) {
  EditorPlugin plugin;
  IGraphics* g = plugin.OpenWindow(nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(plugin.GetUI(), g);
  // A second open returns the same graphics. The log below has a single "create" and "layout", so
  // nothing was built again.
  EXPECT_EQ(plugin.OpenWindow(nullptr), g);
  EXPECT_EQ(plugin.log, (std::vector<std::string>{"create", "layout", "init", "resize", "rescale", "attached", "open"}));
  ASSERT_NE(g->GetControlWithTag(5), nullptr);
  EXPECT_EQ(g->GetControlWithTag(5)->GetDelegate(), &plugin);
  EXPECT_EQ(g->GetControlWithTag(5)->GetUI(), g);
  EXPECT_EQ(g->GetControlWithTag(6), nullptr);
  EXPECT_EQ(g->NControls(), 1);
  int inGroup = 0;
  g->ForControlInGroup("group", [&](IControl&) { ++inGroup; });
  EXPECT_EQ(inGroup, 1);
  // Draws everything once, so the non-empty frame after the resize is due to the resize alone.
  g->OnFrame();
  plugin.log.clear();
  // Only the scale changes, so the control hears "rescale" but not "resize". The width stays 100
  // in layout units and becomes 100 * 2 = 200 pixels, and the platform is asked for a window of
  // 200 x 160.
  g->Resize(100, 80, 2.f);
  EXPECT_EQ(plugin.log, std::vector<std::string>{"rescale"});
  EXPECT_EQ(g->PixelWidth(), 200);
  EXPECT_EQ(g->WindowWidth(), 200);
  EXPECT_EQ(g->Width(), 100);
  EXPECT_FALSE(g->OnFrame().Empty());
  EXPECT_EQ(probe(*g, 20, 20), IColor(255, 0, 0, 255));
  auto& headless = static_cast<HeadlessPlatform&>(g->GetPlatform());
  // Stops the test unless there is exactly one request, so the index 0 below is valid.
  ASSERT_EQ(headless.RequestsOf("resize").size(), 1u);
  EXPECT_EQ(headless.RequestsOf("resize")[0].detail, "200 x 160");
  plugin.log.clear();
  plugin.CloseWindow();
  // The close notice comes before the deletion, so the controls still exist while OnUIClose runs.
  EXPECT_EQ(plugin.log, (std::vector<std::string>{"close", "deleted"}));
  EXPECT_EQ(plugin.GetUI(), nullptr);
}

TEST(GraphicsEvents, ContainersAttachTheirChildrenAndHideThem) {
  class Box : public IContainerBase {
   public:
    using IContainerBase::IContainerBase;
    // Children are added once the box itself is attached. They join the graphics' own list as well
    // as the box's, so one AttachControl call leaves three controls there.
    void OnAttached() override {
      AddChildControl(new DrawControl(IRECT(0, 0, 5, 5), [](IGraphics&, const IRECT&) {}));
      AddChildControl(new DrawControl(IRECT(5, 0, 10, 5), [](IGraphics&, const IRECT&) {}), 9);
    }
  };
  RecordingDelegate delegate;
  IGraphics g(delegate, 50, 50);
  auto* box = static_cast<Box*>(g.AttachControl(new Box(IRECT(0, 0, 10, 10))));
  EXPECT_EQ(box->NChildren(), 2);
  EXPECT_EQ(g.NControls(), 3);
  // Children are numbered in the order they were added, so the one with tag 9 is child 1.
  EXPECT_EQ(box->GetChild(1), g.GetControlWithTag(9));
  EXPECT_EQ(box->GetChild(1)->GetParent(), box);
  // Only the box is hidden here; the checks below show that it passes the state on to both
  // children.
  box->Hide(true);
  EXPECT_TRUE(box->GetChild(0)->IsHidden());
  EXPECT_TRUE(box->GetChild(1)->IsHidden());
}

}  // namespace
}  // namespace graphics_test
