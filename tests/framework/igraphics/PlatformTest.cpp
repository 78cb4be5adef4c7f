// Menus, text entries, dialogs and platform actions through the headless platform.
#include "GraphicsTestUtil.h"

namespace graphics_test {
namespace {

// Logs both callbacks into a list the caller owns and must keep alive for as long as callbacks can
// arrive. The "control" and "entry" prefixes separate its lines from those of a menu's own
// function, so one log shows which of them ran first.
class MenuOwner : public IControl {
 public:
  MenuOwner(std::vector<std::string>& log) : IControl(IRECT(0, 0, 10, 10)), log_(log) {}
  // The menu passed in must be the one that holds the choice, since the chosen item is used
  // without a null check. For a choice in a sub-menu that is the sub-menu, not the root. valIdx is
  // the number given to CreatePopupMenu, not the row chosen.
  void OnPopupMenuSelection(IPopupMenu* menu, int valIdx) override {
    log_.push_back(std::string("control ") + menu->GetChosenItem()->GetText() + " " + std::to_string(valIdx));
  }
  void OnTextEntryCompletion(const char* text, int valIdx) override {
    log_.push_back(std::string("entry '") + text + "' " + std::to_string(valIdx));
  }

 private:
  std::vector<std::string>& log_;
};

// Members are built in the order declared: g needs delegate, and owner needs both g and log.
// Destruction runs in reverse, so log is gone before g, and a control still attached then must not
// write to it from its destructor.
struct GraphicsPlatform : ::testing::Test {
  RecordingDelegate delegate;
  IGraphics g{delegate, 100, 100};
  std::vector<std::string> log;
  MenuOwner* owner = static_cast<MenuOwner*>(g.AttachControl(new MenuOwner(log)));
  // The cast is unchecked, so these tests depend on the editor having been built on the headless
  // platform.
  HeadlessPlatform& headless = static_cast<HeadlessPlatform&>(g.GetPlatform());
  IPopupMenu menu{"Root"};

  void SetUp() override {
    // Builds a menu function that logs "who text tag", such as "sub Three 3". The name is captured
    // as a bare pointer, so it has to be a string literal or something else that outlives the
    // menu.
    auto chosen = [this](const char* who) {
      return [this, who](IPopupMenu* m) {
        log.push_back(std::string(who) + " " + m->GetChosenItem()->GetText() + " " +
                      std::to_string(m->GetChosenItem()->GetTag()));
      };
    };
    menu.SetFunction(chosen("root"));
    menu.AddItem("One", -1, IPopupMenu::Item::kNoFlags, 1);
    auto* sub = new IPopupMenu("Sub", {}, chosen("sub"));
    sub->AddItem("Two", -1, IPopupMenu::Item::kNoFlags, 2);
    sub->AddItem("Three", -1, IPopupMenu::Item::kNoFlags, 3);
    menu.AddItem("Sub", sub);
    // Position 1 puts the separator between One and Sub. Zero then goes in at 0 and shifts the
    // rest, giving the rows the tests address: 0 Zero, 1 One, 2 separator, 3 Sub (0 Two, 1 Three).
    menu.AddSeparator(1);
    menu.AddItem("Zero", 0, IPopupMenu::Item::kNoFlags, 0);  // inserted at the top
  }
};

TEST_F(GraphicsPlatform, ItemsSeparatorsAndInsertion) {
  ASSERT_EQ(menu.NItems(), 4);
  EXPECT_STREQ(menu.GetItemText(0), "Zero");
  EXPECT_STREQ(menu.GetItemText(1), "One");
  EXPECT_TRUE(menu.GetItem(2)->GetIsSeparator());
  EXPECT_EQ(menu.GetItem(2)->GetTag(), -1);
  EXPECT_STREQ(menu.GetItem(2)->GetText(), "");
  EXPECT_EQ(menu.GetItem(3)->GetSubmenu()->NItems(), 2);
  menu.RemoveItem(0);
  EXPECT_STREQ(menu.GetItemText(0), "One");
  // Removing a row that does not exist changes nothing: the count stays at the 3 left by the
  // removal above, and asking for row 3, one past the end, gives null.
  menu.RemoveItem(17);
  EXPECT_EQ(menu.NItems(), 3);
  EXPECT_EQ(menu.GetItem(3), nullptr);
}

TEST_F(GraphicsPlatform, AChosenSubmenuItemReachesTheSubmenusOwnFunction) {
  // A path of row numbers, one for each level: row 3 of the root is Sub, and row 1 inside it is
  // Three.
  headless.ChooseMenuItem({3, 1});
  g.CreatePopupMenu(*owner, menu, IRECT(5, 5, 50, 20), 2);
  // The function of the menu that holds the item runs first, then the control. The 3 is the item's
  // tag, while the 2 is the last argument of the call above.
  EXPECT_EQ(log, (std::vector<std::string>{"sub Three 3", "control Three 2"}));
  // The root records no choice of its own when the item sits in a sub-menu, so code that needs the
  // item must look at the menu handed to the control.
  EXPECT_EQ(menu.GetChosenItem(), nullptr);
  ASSERT_EQ(headless.RequestsOf("menu").size(), 1u);
  EXPECT_EQ(headless.RequestsOf("menu")[0].bounds, IRECT(5, 5, 50, 20));

  log.clear();
  headless.ChooseMenuText({"Sub", "Two"});
  g.CreatePopupMenu(*owner, menu, IRECT());
  EXPECT_EQ(log, (std::vector<std::string>{"sub Two 2", "control Two 0"}));

  log.clear();
  headless.ChooseMenuTag(1);
  g.CreatePopupMenu(*owner, menu, IRECT());
  EXPECT_EQ(log, (std::vector<std::string>{"root One 1", "control One 0"}));
  // Tag and row are both 1 here by the layout: One was given tag 1, and inserting Zero moved it to
  // row 1.
  EXPECT_EQ(menu.GetChosenItemIdx(), 1);
  EXPECT_EQ(menu.GetItem(3)->GetSubmenu()->GetChosenItem(), nullptr);  // the earlier choice is cleared
}

TEST_F(GraphicsPlatform, DismissalAndImpossibleChoicesCallNothing) {
  headless.DismissMenu();
  headless.ChooseMenuItem({2});     // the separator
  headless.ChooseMenuItem({3});     // a sub-menu is opened, not chosen
  headless.ChooseMenuTag(99);       // no such item
  headless.ChooseMenuText({"Sub", "Four"});
  // One is a plain item, so the path cannot go a level deeper.
  headless.ChooseMenuText({"One", "Deeper"});
  for (int i = 0; i < 7; ++i) g.CreatePopupMenu(*owner, menu, IRECT());  // the last has no answer
  EXPECT_TRUE(log.empty());
  // A request is recorded for each call, even when the answer selects nothing.
  EXPECT_EQ(headless.RequestsOf("menu").size(), 7u);
  // A choice is set first so that Clear has something to forget, along with the items.
  menu.SetChosenItemIdx(1);
  menu.Clear();
  EXPECT_EQ(menu.NItems(), 0);
  EXPECT_EQ(menu.GetChosenItem(), nullptr);
}

TEST_F(GraphicsPlatform, TextEntryCompletesWithTheGivenTextOrIsRemoved) {
  g.CreateTextEntry(*owner, IText(12.f), IRECT(0, 0, 60, 20), "1.00 dB", 1);
  EXPECT_TRUE(g.TextEntryOpen());
  ASSERT_EQ(headless.RequestsOf("textEntry").size(), 1u);
  EXPECT_EQ(headless.RequestsOf("textEntry")[0].text, "1.00 dB");
  EXPECT_TRUE(headless.CompleteTextEntry("3.5 dB"));
  // The 1 is the last argument of CreateTextEntry, handed back unchanged beside the text.
  EXPECT_EQ(log, std::vector<std::string>{"entry '3.5 dB' 1"});
  EXPECT_FALSE(g.TextEntryOpen());
  EXPECT_FALSE(headless.CompleteTextEntry("again"));

  g.CreateTextEntry(*owner, IText(12.f), IRECT(0, 0, 60, 20), "x");
  // Removal closes the entry without a completion, so the log keeps its single line from the first
  // entry.
  g.RemoveTextEntryControl();
  EXPECT_FALSE(headless.TextEntryOpen());
  EXPECT_FALSE(headless.CompleteTextEntry("late"));
  EXPECT_EQ(log.size(), 1u);
}

// Answers are scripted ahead and used up in order, separately for file prompts, multi-file prompts
// and message boxes.
TEST_F(GraphicsPlatform, PromptsAndMessageBoxesAnswerThroughTheirCompletions) {
  headless.AnswerFilePrompt("/data/presets/My Kit");
  headless.AnswerFilePrompt("/data/blobs/snare.blob");
  headless.CancelFilePrompt();
  headless.AnswerFilesPrompt({"/a/one.wav", "/a/two.wav"});
  headless.AnswerMessageBox(kCANCEL);

  WDL_String file("Kit"), dir("/data/presets/");
  std::vector<std::string> seen;
  auto completion = [&](const WDL_String& f, const WDL_String& d) { seen.push_back(f.str() + "|" + d.str()); };
  g.PromptForFile(file, dir, EFileAction::Save, "orvek", completion);
  g.PromptForFile(file, dir, EFileAction::Save, "blob", completion);
  g.PromptForFile(file, dir, EFileAction::Open, "blob", completion);
  // "My Kit" gains the missing extension, "snare.blob" already has its own and is left alone, and
  // the cancelled prompt still calls back, with file and folder both empty. The folder reported
  // comes from the answer, not from the one passed in.
  EXPECT_EQ(seen, (std::vector<std::string>{"/data/presets/My Kit.orvek|/data/presets/",
                                            "/data/blobs/snare.blob|/data/blobs/", "|"}));
  std::vector<std::string> files;
  g.PromptForFiles("/a/", "wav WAV", true, [&](const std::vector<std::string>& chosen) { files = chosen; });
  EXPECT_EQ(files, (std::vector<std::string>{"/a/one.wav", "/a/two.wav"}));
  int called = 0;
  // Filled beforehand so that the empty list below proves the callback really delivered one.
  files = {"stale"};
  g.PromptForFiles("/a/", "wav", true, [&](const std::vector<std::string>& chosen) {
    ++called;
    files = chosen;
  });  // no answer: cancelled, and told so
  EXPECT_EQ(called, 1);
  EXPECT_TRUE(files.empty());

  EMsgBoxResult answered = kNoResult;
  // When answered at once, the result arrives twice, as the return value and through the
  // completion. The scripted value is passed on even though the box offers just OK.
  EXPECT_EQ(g.ShowMessageBox("Cannot read", "Error", kMB_OK, [&](EMsgBoxResult r) { answered = r; }), kCANCEL);
  EXPECT_EQ(answered, kCANCEL);
  EXPECT_EQ(g.ShowMessageBox("Fine", "Info", kMB_OK), kOK);  // unscripted: OK
  ASSERT_EQ(headless.RequestsOf("messageBox").size(), 2u);
  EXPECT_EQ(headless.RequestsOf("messageBox")[0].detail, "Error");
  EXPECT_EQ(headless.RequestsOf("promptForFile")[0].detail, "save /data/presets/ [orvek]");
}

// Answered on a later turn, as a window answers: each call returns first, and the choice's
// effects (the menu's function, then the control) happen when the answer comes.
TEST_F(GraphicsPlatform, AnswersThatComeLaterReachTheCallersInTheSameOrder) {
  headless.AnswerLater(true);
  headless.ChooseMenuItem({3, 0});
  g.CreatePopupMenu(*owner, menu, IRECT(), 4);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(g.PopupMenuOpen());
  EMsgBoxResult answered = kNoResult;
  headless.AnswerMessageBox(kNO);
  // With answers deferred, the return value is kNoResult, so a caller has to act in the completion
  // instead.
  EXPECT_EQ(g.ShowMessageBox("Replace?", "Kit", kMB_YESNO, [&](EMsgBoxResult r) { answered = r; }), kNoResult);
  WDL_String file("Kit"), dir("/data/presets/");
  std::string saved = "none";
  g.PromptForFile(file, dir, EFileAction::Save, "orvek", [&](const WDL_String& f, const WDL_String&) { saved = f.str(); });
  file.Set("changed after the call");  // read at the call, never written later
  // The menu, the message box and the file prompt are all waiting together.
  EXPECT_EQ(headless.OpenRequests(), 3u);
  EXPECT_EQ(answered, kNoResult);
  EXPECT_EQ(saved, "none");

  headless.AnswerFilePrompt("/data/presets/Later");  // scripted after the call: still in time
  headless.DeliverAnswers();
  EXPECT_EQ(log, (std::vector<std::string>{"sub Two 2", "control Two 4"}));
  EXPECT_FALSE(g.PopupMenuOpen());
  EXPECT_EQ(answered, kNO);
  EXPECT_EQ(saved, "/data/presets/Later.orvek");
  EXPECT_EQ(headless.RequestsOf("promptForFile")[0].text, "Kit");
  EXPECT_EQ(headless.OpenRequests(), 0u);
}

// One menu at a time: a second one dismisses the first, whose control hears nothing; removing
// the controls dismisses an open menu, so no answer reaches a control that is gone.
TEST_F(GraphicsPlatform, AMenuStillOpenIsDismissedByTheNextOrWithItsControl) {
  headless.AnswerLater(true);
  // The second control needs its own log, so that an answer going to the wrong control would show.
  std::vector<std::string> otherLog;
  auto* other = static_cast<MenuOwner*>(g.AttachControl(new MenuOwner(otherLog)));
  IPopupMenu second("Second", {"Alpha", "Beta"});
  g.CreatePopupMenu(*owner, menu, IRECT());
  g.CreatePopupMenu(*other, second, IRECT());
  // Opening the second menu dropped the first request, so the answer scripted next can reach just
  // the second: row 1 is Beta.
  EXPECT_EQ(headless.OpenRequests(), 1u);
  headless.ChooseMenuItem({1});
  headless.DeliverAnswers();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(otherLog, std::vector<std::string>{"control Beta 0"});

  g.CreatePopupMenu(*owner, menu, IRECT());
  // The pointers owner and other must not be used from here on.
  g.RemoveAllControls();
  EXPECT_EQ(headless.OpenRequests(), 0u);
  EXPECT_FALSE(g.PopupMenuOpen());
  // An answer is scripted although no menu is open, to show that delivering it reaches nobody.
  headless.ChooseMenuItem({0});
  headless.DeliverAnswers();
  EXPECT_TRUE(log.empty());
}

TEST_F(GraphicsPlatform, NoticesGoWhereTheEditorSaysElseIntoAMessageBox) {
  g.ShowNotice("No file chooser");  // nobody asked for them: the user still sees it
  ASSERT_EQ(headless.RequestsOf("messageBox").size(), 1u);
  EXPECT_EQ(headless.RequestsOf("messageBox")[0].text, "No file chooser");
  std::vector<std::string> notices;
  g.SetNoticeFunc([&](const char* text) { notices.push_back(text); });
  g.ShowNotice("No file chooser");
  // Empty and null texts are dropped before they reach the function.
  g.ShowNotice("");
  g.ShowNotice(nullptr);
  EXPECT_EQ(notices, std::vector<std::string>{"No file chooser"});
  // Still the one box from before the function was set: a notice goes to one place or the other,
  // not both.
  EXPECT_EQ(headless.RequestsOf("messageBox").size(), 1u);
}

TEST_F(GraphicsPlatform, PlatformActionsAreRecorded) {
  WDL_String folder("/data/Orvek Sounds/");
  EXPECT_TRUE(g.OpenURL("https://example.org/manual"));
  EXPECT_TRUE(g.RevealPathInExplorerOrFinder(folder, true));
  EXPECT_TRUE(g.InitiateExternalFileDragDrop("/tmp/pattern.mid", IRECT(1, 2, 3, 4)));
  // An empty path is refused and leaves no record, which is why the list below has a single
  // "dragOut".
  EXPECT_FALSE(g.InitiateExternalFileDragDrop("", IRECT()));
  g.HideMouseCursor(true, true);
  EXPECT_TRUE(headless.CursorHidden());
  g.OnMouseDown(5, 5, IMouseMod(true));
  g.OnMouseUp(5, 5, IMouseMod(true));  // the release shows the cursor again
  EXPECT_FALSE(headless.CursorHidden());
  std::vector<std::string> kinds;
  // Joins kind, text and detail with spaces. The cursor requests have no text, hence the double
  // space in "hideCursor  hide lock", and "releaseCapture " ends in a space because it has
  // neither.
  for (const auto& r : headless.Requests()) kinds.push_back(r.kind + " " + r.text + (r.detail.empty() ? "" : " " + r.detail));
  EXPECT_EQ(kinds, (std::vector<std::string>{"openURL https://example.org/manual", "reveal /data/Orvek Sounds/ select",
                                             "dragOut /tmp/pattern.mid", "hideCursor  hide lock",
                                             "hideCursor  show", "releaseCapture "}));
  EXPECT_EQ(g.GetWindow(), nullptr);
}

}  // namespace
}  // namespace graphics_test
