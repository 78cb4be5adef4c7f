// The editor's surface-free decisions: the error box's age rule, thumbnail sizes, blends, mute,
// dimming, tool size, drag-out, and the three menus' items and dispatch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/editor/EditorDecisions.h"

namespace {

// A message is due only when it is younger than two seconds and newer than the last one shown. At
// now = 100, a status at 98.5 is 1.5 s old and due while the last shown time is -1, but no longer
// once that time is 98.5 too.
TEST(EditorTickDecisions, ErrorStatusShowsOnceAndOnlyWhileYoung) {
  struct Case {
    double statusTime, lastErrorTime, now;
    bool due;
  } cases[] = {
      {98.5, -1.0, 100.0, true},    // 1.5 s old
      {97.5, -1.0, 100.0, false},   // 2.5 s old
      {98.5, 98.5, 100.0, false},   // already shown
      {99.0, 98.5, 100.0, true},    // a newer message
      {-1e9, -1.0, 0.5, false},     // none ever set
      {98.0, -1.0, 100.0, false},   // exactly two seconds old is not "less than two"
  };
  for (const Case& c : cases)
    EXPECT_EQ(errorStatusDue(c.statusTime, c.lastErrorTime, c.now), c.due)
        << c.statusTime << " " << c.lastErrorTime << " " << c.now;
}

// The float is truncated, not rounded (12.9 gives 12), then held to 0..64, infinities included.
// NaN has no place in that range, so it gets its own fallback of 16 points.
TEST(EditorTickDecisions, ThumbnailPointsClampTheThemeValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float resolution;
    int points;
  } cases[] = {{100.f, 64}, {12.f, 12}, {12.9f, 12}, {0.f, 0}, {-5.f, 0}, {nan, 16},
               {-std::numeric_limits<float>::infinity(), 0}, {std::numeric_limits<float>::infinity(), 64}};
  for (const Case& c : cases) EXPECT_EQ(thumbnailPoints(c.resolution), c.points) << c.resolution;
}

TEST(EditorTickDecisions, MuteAndSoloRule) {
  // Bits 1 and 3 muted, no solo; then track 2 soloed, which overrides the mask.
  const uint16_t mask = 0b1010;
  for (int t = 0; t < 8; ++t) {
    // A solo index of -1 means no solo, so bit t of the mask alone decides for track t.
    EXPECT_EQ(trackMuted(mask, -1, t), t == 1 || t == 3) << t;
    // With track 2 soloed, tracks 0 and 4 to 7 fall silent as well, although their mask bits are
    // clear.
    EXPECT_EQ(trackMuted(mask, 2, t), t != 2) << t;
  }
}

// An empty pair of slots gives position -1, and a single slot pins the position to its own end, 0
// or 1, whatever m says. With both present the position passes m through unclamped, while the
// weight is clamped: m = 1.7 gives position 1.7 but weight 1.
TEST(EditorTickDecisions, MixPositionAndBlendWeightBySlotsPresent) {
  struct Case {
    bool a, b;
    float m, position, weight;
  } cases[] = {
      {false, false, 0.3f, -1.f, 0.f}, {true, false, 0.3f, 0.f, 0.f},
      {false, true, 0.3f, 1.f, 1.f},   {true, true, 0.3f, 0.3f, 0.3f},
      {true, true, 1.7f, 1.7f, 1.f},   {true, true, -0.2f, -0.2f, 0.f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(mixPosition(c.a, c.b, c.m), c.position) << c.a << c.b << c.m;
    EXPECT_FLOAT_EQ(blendWeight(c.m, c.a, c.b), c.weight) << c.a << c.b << c.m;
  }
  // NaN equals nothing, itself included, so this check passes only if the weight really becomes 0
  // and no NaN reaches the blend.
  EXPECT_EQ(blendWeight(std::numeric_limits<float>::quiet_NaN(), true, true), 0.f);
}

TEST(EditorTickDecisions, ModifyTargetsSpanMinusOneToOne) {
  const ModifyTargets centre = modifyTargets(0.5f, 0.5f, 0.5f, 0.5f);
  EXPECT_FLOAT_EQ(centre.frequency, 0.f);
  EXPECT_FLOAT_EQ(centre.contrast, 0.f);
  // Inputs at the ends of their range show two scalings: frequency and timescale move by (x - 0.5)
  // / 0.9, so they stop near 0.556 either way, while contrast and density reach the full 1 and -1.
  const ModifyTargets top = modifyTargets(1.f, 0.f, 1.f, 0.f);
  EXPECT_FLOAT_EQ(top.frequency, 0.5f / 0.9f);
  EXPECT_FLOAT_EQ(top.timescale, -0.5f / 0.9f);
  EXPECT_FLOAT_EQ(top.contrast, 1.f);
  EXPECT_FLOAT_EQ(top.density, -1.f);
}

// Two independent causes lead to the same 0.33: the row is muted, or a tonal track is set and it
// is another row. A tonal index of -1 switches the second cause off.
TEST(EditorTickDecisions, MixRowsDimUnderSoloAndTonalMode) {
  // Track 2 soloed (others muted by the solo), kit mode.
  for (int t = 0; t < 8; ++t) EXPECT_FLOAT_EQ(mixRowAlpha(trackMuted(0, 2, t), -1, t), t == 2 ? 1.f : 0.33f);
  // Tonal mode on track 4, nothing muted.
  for (int t = 0; t < 8; ++t) EXPECT_FLOAT_EQ(mixRowAlpha(false, 4, t), t == 4 ? 1.f : 0.33f);
}

// State 2 marks the selected row, 0 an unselected one and 1 a neutral one.
TEST(EditorTickDecisions, TrackRowStatesByViewAndMode) {
  EXPECT_EQ(trackRowState(1, false, 3, 3), 1);  // Sequence View, kit: all neutral
  EXPECT_EQ(trackRowState(0, false, 3, 3), 2);
  EXPECT_EQ(trackRowState(0, false, 2, 3), 0);
  EXPECT_EQ(trackRowState(3, true, 3, 3), 2);   // tonal mode: the selection shows in every view
  EXPECT_EQ(trackRowState(3, true, 1, 3), 0);
  EXPECT_EQ(stepCountText(0), "");
  EXPECT_EQ(stepCountText(12), "12");
  // Either a nonzero first argument or a difference between the other two counts as modified; the
  // last two lines test each cause alone.
  EXPECT_FALSE(presetModified(0, 7, 7));
  EXPECT_TRUE(presetModified(1, 7, 7));
  EXPECT_TRUE(presetModified(0, 8, 7));
}

// Upward movement is negative y, so the new size is the old one minus the drag, held to 16..128:
// 64 + 20 = 84, while 64 - 100 = -36 becomes 16.
TEST(EditorActionDecisions, ToolSizeDragAndDragOut) {
  EXPECT_FLOAT_EQ(toolSizeAfterDrag(64.f, -100.f), 128.f);  // 100 px upwards, clamped
  EXPECT_FLOAT_EQ(toolSizeAfterDrag(64.f, -20.f), 84.f);
  EXPECT_FLOAT_EQ(toolSizeAfterDrag(64.f, 100.f), 16.f);
  EXPECT_FLOAT_EQ(toolSizeAfterDrag(64.f, 0.f), 64.f);      // press and release
  const EditorRect button{400.4f, 544.6f, 480.f, 570.f};
  // The drag image is a 64 x 64 square whose corner is the button's top left rounded to whole
  // pixels; the button's right and bottom edges have no effect.
  EXPECT_EQ(dragOutRect("/tmp/sequence_export.mid", button), (EditorRect{400.f, 545.f, 464.f, 609.f}));
  EXPECT_TRUE(dragOutRect("", button).empty());  // a failed export starts no drag
}

TEST(EditorMenus, SettingsItemsMarkExactlyTheCurrentSize) {
  for (float scale : {1.f, 1.25f, 1.5f, 1.75f, 2.f, 0.8f}) {
    const std::vector<std::string> items = settingsMenuItems(scale);
    // Three commands and five sizes make eight items, and the count stays the same when the
    // current scale matches none of them.
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0], "Open Manual");
    EXPECT_EQ(items[1], "Show Product Info");
    EXPECT_EQ(items[2], "Show Theme Folder");
    int marked = 0;
    for (const std::string& item : items)
      if (item.find(kCurrentMark) != std::string::npos) {
        ++marked;
        EXPECT_EQ(item, "Resize UI|" + std::to_string(static_cast<int>(std::lround(scale * 100))) +
                            "% (current)");
      }
    // A scale of 0.8 is not on offer, so no item may carry the mark; the count also catches a mark
    // missing from a listed size.
    EXPECT_EQ(marked, scale == 0.8f ? 0 : 1) << scale;
  }
}

TEST(EditorMenus, ResizeItemsParse) {
  EXPECT_EQ(parseResizeItem("Resize UI|200%").percent, 200);
  EXPECT_EQ(parseResizeItem("Resize UI|200%").digits, "200");
  EXPECT_EQ(parseResizeItem("Resize UI|150% (current)").percent, 150);
  EXPECT_EQ(parseResizeItem("Resize UI|1250%").digits, "125");  // at most three characters
  // No digits, a zero and an item without the resize prefix all give -1, so a caller has one value
  // to test before it resizes.
  EXPECT_EQ(parseResizeItem("Resize UI|%").percent, -1);
  EXPECT_EQ(parseResizeItem("Resize UI|0%").percent, -1);
  EXPECT_EQ(parseResizeItem("Open Manual").percent, -1);
}

// The kind of choice is tested before its text, so a file whose name equals a command still loads,
// and no choice does nothing even with a command's text.
TEST(EditorMenus, FilesNamedLikeCommandsAreFiles) {
  using K = DirDropDown::ChoiceKind;
  EXPECT_EQ(settingsCommand(K::kFileChoice, "Open Manual"), SettingsCommand::kLoadTheme);
  EXPECT_EQ(settingsCommand(K::kFileChoice, "Resize UI|200%"), SettingsCommand::kLoadTheme);
  EXPECT_EQ(settingsCommand(K::kCommandChoice, "Open Manual"), SettingsCommand::kOpenManual);
  EXPECT_EQ(settingsCommand(K::kCommandChoice, "Resize UI|125%"), SettingsCommand::kResize);
  EXPECT_EQ(settingsCommand(K::kCommandChoice, "Invert Colors"), SettingsCommand::kInvertColors);
  EXPECT_EQ(settingsCommand(K::kNoChoice, "Open Manual"), SettingsCommand::kNone);
  EXPECT_EQ(presetCommand(K::kFileChoice, "Save Preset"), PresetCommand::kLoad);
  EXPECT_EQ(presetCommand(K::kCommandChoice, "Save Preset"), PresetCommand::kSave);
  EXPECT_EQ(presetCommand(K::kCommandChoice, "Show Folder"), PresetCommand::kShowFolder);
  EXPECT_EQ(blobSlotCommand(K::kFileChoice, "Disable"), BlobSlotCommand::kLoad);
  EXPECT_EQ(blobSlotCommand(K::kCommandChoice, "Disable"), BlobSlotCommand::kDisable);
  EXPECT_EQ(blobSlotCommand(K::kCommandChoice, "Enable"), BlobSlotCommand::kEnable);
  EXPECT_EQ(blobSlotCommand(K::kCommandChoice, "Import Audio File(s)"), BlobSlotCommand::kImport);
  // The last item offers the opposite of the flag passed in: true lists Disable, false lists
  // Enable.
  EXPECT_EQ(blobSlotMenuItems(true).back(), "Disable");
  EXPECT_EQ(blobSlotMenuItems(false).back(), "Enable");
}

// Theme paths lose the folder prefix but keep subfolders and extension. Sound names lose the
// extension too, and a sound outside the sounds folder is reduced to its bare file name.
TEST(EditorMenus, PathsOfThemesSoundsAndFolders) {
  EXPECT_EQ(themePathForChoice("Theme/Dark.txt", "Theme/"), "Dark.txt");
  EXPECT_EQ(themePathForChoice("Theme/sub/Blue.txt", "Theme/"), "sub/Blue.txt");
  EXPECT_EQ(themePathForChoice("Theme/", "Theme/"), "");
  EXPECT_EQ(savedSoundName("/data/Orvek Sounds/kicks/deep.blob", "/data/Orvek Sounds/"), "kicks/deep");
  EXPECT_EQ(savedSoundName("/home/u/deep.blob", "/data/Orvek Sounds/"), "deep");
  // One trailing slash is removed, and a path without one comes back unchanged.
  EXPECT_EQ(folderToReveal("/data/Orvek Presets/"), "/data/Orvek Presets");
  EXPECT_EQ(folderToReveal("/data"), "/data");
}

}  // namespace
