// The blob editor without drawing: strokes by zone and tool, the held tools' repeat, undo steps
// only for real changes, the menu and its clipboard, clear and paste with undo, drops, the silent
// pair; and the CPU side of a frame (mesh, field map, easing).
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "BlobEditorTestUtil.h"
#include "core/Files.h"
#include "plugin/Paths.h"

namespace blob_test {
namespace {

bool sameCurves(const CurveFamily& a, const CurveFamily& b) { return a == b; }

TEST(BlobEditorStrokes, ZoneDecidesWhichCurvesADragMoves) {
  struct Case {
    const char* where;
    float pressX, pressY;
    int zone;
    bool timeMoves, bandMoves;
  };
  const Case cases[] = {
      {"on the canvas", 396.f, 295.f, kZoneCanvas, true, true},
      {"below the canvas", 396.f, 525.f, kZoneBelow, false, true},
      {"right of the canvas", 626.f, 295.f, kZoneRight, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    BlobScreen s;
    s.blob->setMixPosition(0.f);
    const Blob before = s.sounds().a;
    s.press(c.pressX, c.pressY);
    EXPECT_EQ(s.blob->hoverZone, c.zone);
    for (int k = 1; k <= 4; ++k) {
      s.advance(0.02);
      s.dragTo(c.pressX - 6.f * k, c.pressY - 6.f * k);  // left and up: lower bands, later time
    }
    s.release(c.pressX - 24.f, c.pressY - 24.f);
    EXPECT_EQ(!sameCurves(s.sounds().a.timeCurves, before.timeCurves), c.timeMoves);
    EXPECT_EQ(!sameCurves(s.sounds().a.bandCurves, before.bandCurves), c.bandMoves);
    EXPECT_EQ(s.sounds().b.timeCurves, Blob().timeCurves) << "slot B weighs nothing at mix 0";
    EXPECT_EQ(s.plugin.undoStepsAvailable(-1), 1);
  }
}

TEST(BlobEditorStrokes, HeldAttractRepeatsEveryFiftiethOfASecondWithAGrowingStep) {
  BlobScreen s;
  s.blob->setMixPosition(0.f);
  s.blob->tool = kToolAttract;
  const double pressAt = s.now;
  s.press(396.f, 295.f);
  const int edits0 = s.sounds().a.editCount;
  // The first repeat comes at once: the stroke's clock starts from the previous stroke (-1 s).
  s.blob->onDisplayTick();
  EXPECT_EQ(s.sounds().a.editCount, edits0 + 1);
  float previousRate = 0.f;
  for (int step = 0; step < 6; ++step) {
    s.advance(0.03);
    const float amountBefore = s.blob->strokeAmount;
    s.blob->onDisplayTick();  // 0.03 s since the last move: not yet
    EXPECT_EQ(s.blob->strokeAmount, amountBefore);
    s.advance(0.03);
    s.blob->onDisplayTick();  // 0.06 s: pulls again
    const float rate = (s.blob->strokeAmount - amountBefore) / 0.06f;
    const double held = s.now - pressAt;
    EXPECT_NEAR(rate, 0.5 * (held / (held + 4.0) + 0.5), 1e-4) << "weight 0.5 at mix 0, step " << step;
    EXPECT_GT(rate, previousRate);
    previousRate = rate;
  }
  EXPECT_EQ(s.sounds().a.editCount, edits0 + 7);
  EXPECT_NE(s.sounds().a.timeCurves, Blob().timeCurves);
  s.release(396.f, 295.f);
  EXPECT_EQ(s.plugin.undoStepsAvailable(-1), 1);
}

TEST(BlobEditorStrokes, UndoIsRecordedOnlyForARealChange) {
  struct Case {
    const char* what;
    int tool;
    float moveX, moveY;  // the one drag's movement
    bool tick;           // a display tick while held
    int undoSteps;
  };
  const Case cases[] = {
      {"a click", kToolDrag, 0.f, 0.f, false, 0},
      {"drag moves of zero", kToolDrag, 0.f, 0.f, true, 0},
      {"a drag", kToolDrag, 10.f, 0.f, false, 1},
      {"attract held still", kToolAttract, 0.f, 0.f, true, 1},
      {"repel held still", kToolRepel, 0.f, 0.f, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlobScreen s;
    s.blob->setMixPosition(0.5f);
    s.blob->tool = c.tool;
    s.press(396.f, 295.f);
    s.advance(0.1);
    if (c.tick) s.blob->onDisplayTick();
    s.dragTo(396.f + c.moveX, 295.f + c.moveY);
    s.release(396.f + c.moveX, 295.f + c.moveY);
    EXPECT_EQ(s.plugin.undoStepsAvailable(-1), c.undoSteps);
  }
}

TEST(BlobEditorStrokes, AStrokeOnASilentPairChangesNothing) {
  for (int tool : {kToolDrag, kToolAttract, kToolRepel}) {
    SCOPED_TRACE(tool);
    BlobScreen s;
    s.blob->setMixPosition(-1.f);  // neither slot holds a sound
    s.blob->tool = tool;
    const BlobMix before = s.sounds();
    s.press(396.f, 295.f);
    s.blob->onDisplayTick();
    for (int k = 1; k <= 3; ++k) {
      s.advance(0.06);
      s.dragTo(396.f + 8.f * k, 295.f - 8.f * k);
    }
    s.release(420.f, 271.f);
    EXPECT_EQ(s.sounds().a.timeCurves, before.a.timeCurves);
    EXPECT_EQ(s.sounds().a.bandCurves, before.a.bandCurves);
    EXPECT_EQ(s.sounds().b.timeCurves, before.b.timeCurves);
    EXPECT_EQ(s.sounds().b.bandCurves, before.b.bandCurves);
    EXPECT_EQ(s.plugin.undoStepsAvailable(-1), 0);
  }
}

TEST(BlobEditorMenu, HoldsPasteOnlyWhileTheClipboardExists) {
  BlobScreen s;
  auto texts = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < s.blob->menu().NItems(); ++i) out.push_back(s.blob->menu().GetItemText(i));
    return out;
  };
  s.platform().DismissMenu();
  s.rightPress(175.f, 75.f);  // beside the canvas, still opens the menu
  EXPECT_EQ(texts(), (std::vector<std::string>{"Copy Blob Mix", "Save Blob Mix", "Clear Blob",
                                               "Enable Note Follow"}));
  s.chooseMenu("Copy Blob Mix");
  EXPECT_TRUE(fileExists(clipboardBlobPath()));
  s.chooseMenu("Enable Note Follow");
  EXPECT_TRUE(s.blob->noteFollow);
  s.platform().DismissMenu();
  s.rightPress(300.f, 300.f);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Copy Blob Mix", "Paste Blob", "Save Blob Mix", "Clear Blob",
                                               "Disable Note Follow"}));
  std::vector<int> tags;
  for (int i = 0; i < s.blob->menu().NItems(); ++i) tags.push_back(s.blob->menu().GetItem(i)->GetTag());
  EXPECT_EQ(tags, (std::vector<int>{0, 1, 3, 2, 4}));
  const auto menus = s.platform().RequestsOf("menu");
  ASSERT_FALSE(menus.empty());
  EXPECT_EQ(menus.back().bounds, IRECT(300.f, 300.f, 301.f, 301.f));
}

TEST(BlobEditorMenu, ClearResetsTheSlotsThatWeighAtLeastOnePercentAndCanBeUndone) {
  struct Case {
    float mix;
    bool clearsA, clearsB;
  };
  const Case cases[] = {{0.5f, true, true}, {0.005f, true, false}, {0.995f, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mix);
    BlobScreen s;
    bend(s.sounds().a.bandCurves, 80.f, 1.4f);
    bend(s.sounds().b.timeCurves, 96.f, 1.3f);
    s.sounds().a.update();
    s.sounds().b.update();
    s.plugin.saveUndoSnapshot(true);
    const BlobMix before = s.sounds();
    s.blob->setMixPosition(c.mix);
    s.chooseMenu("Clear Blob");
    EXPECT_EQ(s.sounds().a.bandCurves == Blob().bandCurves, c.clearsA);
    EXPECT_EQ(s.sounds().b.timeCurves == Blob().timeCurves, c.clearsB);
    // The clear is an undo step: the cleared sound comes back.
    ASSERT_EQ(s.plugin.undoStepsAvailable(-1), 1);
    s.plugin.stepUndo(-1);
    EXPECT_EQ(s.sounds().a.bandCurves, before.a.bandCurves);
    EXPECT_EQ(s.sounds().b.timeCurves, before.b.timeCurves);
  }
}

TEST(BlobEditorMenu, CopyThenPasteCarriesTheBlendToAnotherTrack) {
  BlobScreen s;
  bend(s.sounds(0).a.bandCurves, 80.f, 1.5f);
  bend(s.sounds(0).b.timeCurves, 96.f, 0.8f);
  s.sounds(0).a.update();
  s.sounds(0).b.update();
  s.blob->setMixPosition(0.25f);
  s.blob->prepareSurface(s.plugin, s.now);  // the drawn blend is what is copied
  s.chooseMenu("Copy Blob Mix");
  const std::vector<uint8_t> clipboard = readFileBytes(clipboardBlobPath());
  ASSERT_EQ(clipboard.size(), static_cast<size_t>(kBlobRecordSize));
  // The record holds the blend: 0.75 A + 0.25 B, within the record's steps.
  Blob copied;
  ASSERT_EQ(copied.read(clipboard.data(), static_cast<int>(clipboard.size()), nullptr), kBlobRecordSize);
  const float mid = 0.75f * s.sounds(0).a.bandCurves[2][24] + 0.25f * s.sounds(0).b.bandCurves[2][24];
  EXPECT_NEAR(copied.bandCurves[2][24], mid, 0.05f);

  // Another track, sound B in front: the paste goes into B and is an undo step.
  s.plugin.setSelectedTrack(3);
  s.plugin.saveUndoSnapshot(true);
  s.sounds(3).b.name = "kept";
  s.blob->setBlobMix(&s.sounds(3));
  s.blob->setMixPosition(0.9f);
  s.chooseMenu("Paste Blob");
  EXPECT_EQ(s.sounds(3).b.timeCurves, copied.timeCurves);
  EXPECT_EQ(s.sounds(3).b.bandCurves, copied.bandCurves);
  EXPECT_EQ(s.sounds(3).b.name, "kept");
  EXPECT_EQ(s.sounds(3).a.bandCurves, Blob().bandCurves);
  ASSERT_EQ(s.plugin.undoStepsAvailable(-1), 1);
  s.plugin.stepUndo(-1);
  EXPECT_EQ(s.sounds(3).b.timeCurves, Blob().timeCurves);
}

TEST(BlobEditorMenu, SaveWritesTheBlendWhereTheDialogSays) {
  BlobScreen s;
  bend(s.sounds().a.timeCurves, 96.f, 1.2f);
  s.sounds().a.update();
  s.blob->setMixPosition(0.f);
  s.blob->prepareSurface(s.plugin, s.now);
  const std::string path = s.root.path() + "saved/mine.blob";
  s.platform().AnswerFilePrompt(path);
  s.chooseMenu("Save Blob Mix");
  const auto prompts = s.platform().RequestsOf("promptForFile");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(readFileBytes(path), s.blob->mixedBlob.toBytes());
}

TEST(BlobEditorDrops, ReachTheImportWithTheSlotLeftToTheTrack) {
  BlobScreen s;
  // Three files are more than a drop imports at once: they wait in the queue.
  const std::vector<std::string> paths = {s.root.path() + "a.wav", s.root.path() + "b.aif", s.root.path() + "c.flac"};
  for (const std::string& p : paths) ASSERT_TRUE(writeFile("x", 1, p, true));
  EXPECT_TRUE(s.g->OnDrop(paths, 300.f, 300.f));
  EXPECT_EQ(s.plugin.importQueue().entries.size(), 3u);
  // One real recording goes straight into the slot the track's "Transform" puts in front (B at
  // 100 %): the editor passes no slot of its own.
  const std::string kit = "/usr/share/hydrogen/data/drumkits/GMRockKit/Kick-Soft.wav";
  if (!fileExists(kit)) GTEST_SKIP() << "hydrogen-data is not installed (scripts/install-deps)";
  Param& transform = s.plugin.engine().trackParam(0, TrackParam::kTransform);
  transform.setNormalized(1.f);
  s.g->OnDrop({kit}, 300.f, 300.f);
  EXPECT_EQ(s.plugin.importQueue().importedCount, 1);
  EXPECT_EQ(s.sounds().b.name.find("Kick-Soft") != std::string::npos, true) << s.sounds().b.name;
  EXPECT_EQ(s.sounds().a.name, "");
}

// ---- the CPU side of a frame

TEST(BlobEditorMesh, TrianglesCoverTheGridOnceWithOneWinding) {
  const std::vector<uint32_t> indices = buildBlobMeshIndices();
  ASSERT_EQ(indices.size(), static_cast<size_t>(kBlobMeshIndexSlots));
  // Directed edges: each interior edge appears once in each direction (two triangles, one
  // winding); boundary edges once.
  std::map<std::pair<uint32_t, uint32_t>, int> directed;
  std::set<uint32_t> used;
  for (int t = 0; t < kBlobMeshTriangles; ++t) {
    const uint32_t* v = &indices[3 * t];
    for (int e = 0; e < 3; ++e) {
      ASSERT_LT(v[e], 2009u);
      used.insert(v[e]);
      ++directed[{v[e], v[(e + 1) % 3]}];
    }
  }
  EXPECT_EQ(kBlobMeshTriangles, 3840);
  EXPECT_EQ(used.size(), 2009u);
  int interior = 0, boundary = 0;
  for (const auto& [edge, count] : directed) {
    EXPECT_EQ(count, 1) << "an edge walked twice the same way: two windings";
    if (directed.count({edge.second, edge.first}) != 0) {
      ++interior;
    } else {
      ++boundary;
    }
  }
  EXPECT_EQ(boundary, 2 * 40 + 2 * 48);
  EXPECT_EQ(interior / 2, 40 * 49 + 41 * 48 + 40 * 48 - boundary);  // grid edges and diagonals

  // The same winding on screen: every triangle of a fresh blob's mesh turns one way.
  BlobScreen s;
  s.blob->prepareSurface(s.plugin, s.now);
  const std::vector<float>& vx = s.blob->vertices();
  for (int t = 0; t < kBlobMeshTriangles; ++t) {
    const float* p[3];
    for (int e = 0; e < 3; ++e) p[e] = &vx[indices[3 * t + e] * kBlobVertexFloats];
    const float area = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[2][0] - p[0][0]) * (p[1][1] - p[0][1]);
    ASSERT_GT(area, 0.f) << "triangle " << t;
  }
}

TEST(BlobEditorMesh, FieldMapHoldsTheTrackColoursInItsLastColumn) {
  BlobScreen s;
  s.plugin.loadStyle("color_track3: #123456\ncolor_track8: rgba(255, 0, 128, 0.5)\n", false);
  s.blob->prepareSurface(s.plugin, s.now);
  const std::vector<float>& map = s.blob->fieldMap();
  for (int t = 0; t < 8; ++t) {
    const IColor c = s.plugin.getColor("track" + std::to_string(t + 1));
    const float* texel = &map[(64 * t + 63) * 4];
    EXPECT_FLOAT_EQ(texel[0], c.R / 255.f) << t;
    EXPECT_FLOAT_EQ(texel[1], c.G / 255.f) << t;
    EXPECT_FLOAT_EQ(texel[2], c.B / 255.f) << t;
  }
  EXPECT_FLOAT_EQ(map[(64 * 2 + 63) * 4 + 1], 0x34 / 255.f);
  // Texture coordinates address texel centres of the grid point.
  const float* v = &s.blob->vertices()[(49 * 40 + 48) * 4];
  EXPECT_FLOAT_EQ(v[2], 48.5f / 64.f);
  EXPECT_FLOAT_EQ(v[3], 40.5f / 64.f);
}

TEST(BlobEditorEasing, ReachesTheNewPairWithinAnimateSecondsAndStops) {
  BlobScreen s;
  s.blob->setMixPosition(0.f);
  s.blob->prepareSurface(s.plugin, s.now);
  for (int k = 0; k < 3; ++k) {
    s.advance(1.0 / 60.0);
    s.blob->prepareSurface(s.plugin, s.now);
  }
  ASSERT_FALSE(s.blob->recompute);
  // Another pair: the picture eases over "blob_animate_seconds" (0.15 s in the built-in theme).
  BlobMix& other = s.sounds(5);
  bend(other.a.bandCurves, 80.f, 1.6f);
  other.a.update();
  s.blob->setBlobMix(&other);
  EXPECT_TRUE(s.blob->recompute);
  auto distance = [&] {
    float d = 0.f;
    for (size_t c = 0; c < other.a.bandCurves.size(); ++c)
      for (size_t k = 0; k < other.a.bandCurves[c].size(); ++k)
        d = std::max(d, std::fabs(s.blob->displayBlob.bandCurves[c][k] - other.a.bandCurves[c][k]));
    return d;
  };
  const float start = distance();
  ASSERT_GT(start, 1.f);
  double settled = -1.0;
  for (int frame = 1; frame <= 60 && settled < 0.0; ++frame) {
    s.advance(1.0 / 60.0);
    s.blob->prepareSurface(s.plugin, s.now);
    if (frame == 2) {
      EXPECT_GT(distance(), 1e-4f) << "eases, not jumps";
    }
    if (!s.blob->recompute) settled = frame / 60.0;
  }
  ASSERT_GT(settled, 0.0) << "easing never stopped";
  EXPECT_LE(settled, 0.15 + 3.0 / 60.0);
  EXPECT_LT(distance(), 1e-4f);
  EXPECT_FALSE(s.blob->animating);
}

TEST(BlobEditorSetters, FollowTheirConditions) {
  BlobScreen s;
  s.blob->recompute = false;
  s.blob->setBlobMix(&s.sounds());  // the same pair: nothing starts
  EXPECT_FALSE(s.blob->recompute);
  s.blob->setMixPosition(0.3f);  // before the first draw: no easing (animationStart < 0)
  EXPECT_FALSE(s.blob->recompute);
  s.blob->prepareSurface(s.plugin, s.now);
  s.blob->setMixPosition(0.6f);
  EXPECT_TRUE(s.blob->recompute);
  s.blob->Hide(true);
  s.blob->Hide(false);
  EXPECT_EQ(s.blob->animationStart, -100.0);
  EXPECT_FLOAT_EQ(blobWarpTarget(1.f), 0.5f / 0.9f);
  EXPECT_FLOAT_EQ(blobShadingTarget(0.9f), 0.8f);
  EXPECT_EQ(blobHoverZone(IRECT(), 5.f, 5.f), kZoneBelow);
}

}  // namespace
}  // namespace blob_test
