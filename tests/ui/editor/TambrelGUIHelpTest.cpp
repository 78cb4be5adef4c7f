// The help map: the built-in file's form, and every help key the layout sets and every parameter
// name a visible knob shows (any track, any effect type) has a text.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "TambrelGUITestUtil.h"
#include "core/Text.h"
#include "engine/BandSynth.h"
#include "ui/toolkit/KnobWidget.h"

using namespace gui_test;

namespace {

// Keys without a text, on purpose. (None: every control that shows a name has help.)
const std::set<std::string> kKeysWithoutHelp = {};

}  // namespace

TEST(TambrelGUIHelp, BuiltInFileHasNinetyNineEntriesOfOneLineEach) {
  const ResourceEntry& entry = editorResource(kResHelpStrings);
  const std::string text(reinterpret_cast<const char*>(entry.data), entry.size);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_NE(text.back(), '\n');  // no line feed after the last line
  const std::vector<std::string> lines = splitString(text, "\n");
  EXPECT_EQ(lines.size(), 99u);
  std::set<std::string> keys;
  for (const std::string& line : lines) {
    const std::vector<std::string> parts = splitString(line, "|");
    ASSERT_EQ(parts.size(), 2u) << line;  // one "|": none inside a text
    EXPECT_FALSE(parts[0].empty()) << line;
    EXPECT_FALSE(parts[1].empty()) << line;
    EXPECT_LT(parts[1].size(), 120u) << line;  // one line in the help box
    EXPECT_TRUE(keys.insert(parts[0]).second) << "twice: " << parts[0];
  }
  registerTambrelEditor();
  EXPECT_EQ(helpStrings().size(), 99u);
  EXPECT_EQ(helpTextFor("Sound View"), "Access sound design parameters");
  EXPECT_EQ(helpTextFor("Output"), "Chooses output channel for this track. All FX are applied to Main only.");
  // The sound column's Release knob and the envelope's Release have their own texts.
  EXPECT_NE(helpTextFor("Voice Release"), helpTextFor("Release"));
  EXPECT_FALSE(helpTextFor("Restart").empty());  // the LFO parameter's own name
  EXPECT_EQ(helpTextFor("Retrigger"), "");
  EXPECT_EQ(helpTextFor("no such key"), "");
}

TEST(TambrelGUIHelp, ParsingSkipsLinesWithoutABarAndLaterLinesWin) {
  const auto map = parseHelpStrings("A|one\nno bar here\nB|two\nA|three");
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("A"), "three");
  EXPECT_EQ(map.at("B"), "two");
}

TEST(TambrelGUIHelp, EveryShownHelpKeyAndKnobNameHasAText) {
  Editor e;
  TambrelGUI& gui = *e.gui;
  BandSynth& engine = e.plugin->engine();
  std::set<std::string> keys;
  for (int i = 0; i < gui.NChildren(); ++i) {
    auto* widget = dynamic_cast<Widget*>(gui.GetChild(i));
    if (widget == nullptr) continue;
    const std::string key = widget->getHelpKey();
    if (!key.empty()) keys.insert(key);
  }
  // The sound knobs show the selected track's parameters; the Release knob asks for the voice's.
  for (KnobWidget* knob : gui.sound().soundKnobs()) {
    const std::string name = engine.trackParam(0, knob->parameterSlot).name;
    keys.insert(name == "Release" ? "Voice Release" : name);
  }
  // The two effect knobs of a slot show the parameters of whichever effect it holds.
  Param& type = engine.params[kFirstFxSlotParam + FxSlotParam::kType];
  for (int v = 0; v <= static_cast<int>(type.maximum); ++v) {
    type.setValue(static_cast<float>(v));
    engine.setFx();
    for (int p = 2; p < 4; ++p) {
      const Param& lent = engine.params[kFirstFxSlotParam + p];
      if (lent.name != nullptr && lent.name[0] != 0) keys.insert(lent.name);
    }
  }
  EXPECT_GT(keys.size(), 60u);
  for (const std::string& key : keys) {
    if (kKeysWithoutHelp.count(key) != 0) continue;
    EXPECT_FALSE(helpTextFor(key).empty()) << "no help for \"" << key << "\"";
  }
  // The macro knobs of the bottom bar answer with the texts that speak of all tracks.
  EXPECT_TRUE(keys.count("All Transform") && keys.count("All Density"));
}
