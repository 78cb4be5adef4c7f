// SpectraBlob: the editor's large blob view. It draws the selected track's blend of sound slots A
// and B as a lit glass surface through its own shader pass (ShaderCanvas), easing toward every
// change, and reshapes both blobs with the mouse (Drag, Attract, Repel; beside the canvas a
// stroke acts on one axis only), with a right-click menu for the blob clipboard, saving, clearing
// and Note Follow, and imports dropped audio files.
//
// Threads: UI thread only. It edits the track's live BlobMix in place; the engine's idle-time
// hand-over copies a changed blob (by changeCount) into the track's rings.
//
// Sections: constants | pure helpers | the control.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/blob/Blob.h"
#include "framework/igraphics/IPopupMenu.h"
#include "ui/editor/ShaderCanvas.h"
#include "ui/toolkit/Widget.h"

class StyleOwner;
class EditorPort;

// ---- constants ----------------------------------------------------------------------------------
constexpr int kBlobMeshRows = kTimePointCount;    // 41 time-grid rows
constexpr int kBlobMeshColumns = kBandPointCount;  // 49 band-grid columns
constexpr int kBlobMeshVertices = kBlobMeshRows * kBlobMeshColumns;  // 2,009
constexpr int kBlobMeshTriangles = (kBlobMeshRows - 1) * (kBlobMeshColumns - 1) * 2;  // 3,840
constexpr int kBlobMeshIndexSlots = kBlobMeshVertices * 6;  // the list's size; the first 11,520 used
constexpr int kBlobVertexFloats = 4;   // clip x, clip y, texture u, v
constexpr int kFieldMapSize = 64;      // texels per side: the power of two at or above 41 and 49
constexpr int kFieldMapColourColumn = 63;  // rows 0..7 hold the track colours
constexpr int kBackgroundSize = 512;
constexpr float kEaseDoneDistance = 0.0001f;  // easing stops once every point is this close
constexpr double kHoldRepeatSeconds = 0.05;   // a held Attract or Repel acts again after this
constexpr double kMaxStrokeStepSeconds = 0.2;
// While only the playing voices' glow moves, the shader pass runs again at most this often
// (seconds), and less often where a pass is slow (a software renderer, a large scale): so that
// the glow's passes take at most kGlowPassShare of the UI thread's time. The kept picture of the
// last pass is shown in between.
constexpr double kGlowPassSeconds = 0.1;
constexpr double kGlowPassShare = 0.1;

// Hover zones: on the canvas, below it (band curves only), right of it (time curves only), away.
enum BlobHoverZone : int { kZoneCanvas = 0, kZoneBelow = 1, kZoneRight = 2, kZoneAway = 3 };
enum BlobTool : int { kToolDrag = 0, kToolAttract = 1, kToolRepel = 2 };
// The right-click menu's item tags.
enum BlobMenuTag : int { kMenuCopy = 0, kMenuPaste = 1, kMenuClear = 2, kMenuSave = 3, kMenuNoteFollow = 4 };

// ---- pure helpers -------------------------------------------------------------------------------
// For each grid cell (i < 40, j < 48) the triangles (k, k + 1, k + 49) and (k + 49, k + 1, k + 50),
// k = 49 i + j; the list is sized kBlobMeshIndexSlots (the rest zeros).
std::vector<uint32_t> buildBlobMeshIndices();
// The zone of the point (x, y) for a canvas rectangle: 0 inside (half-open), else 1 below it, else
// 2 right of it, else 3. An empty rectangle gives 3 everywhere but below and right.
int blobHoverZone(const iplug::igraphics::IRECT& canvas, float x, float y);
// The weight of slot i (0 A, 1 B) in a stroke at a mix position: (1 - (i - mix)^2) / 2.
float blobSlotWeight(int slot, float mixPosition);
// The slots "Clear Blob" resets at a mix position: trunc(mix + 0.01) .. trunc(mix + 0.99), within
// 0..1 (only slots that weigh at least 1 %).
void blobClearRange(float mixPosition, int& first, int& last);
// modifyTargets from a track's normalised Frequency, Timescale, Contrast and Density.
float blobWarpTarget(float normalized);     // (p - 0.5) / (|p - 0.5| + 0.4)
float blobShadingTarget(float normalized);  // clamp(2p - 1, -1, 1)

// ---- the control --------------------------------------------------------------------------------
class SpectraBlob : public Widget {
 public:
  struct VoiceMarker {
    float position = 0.f;  // time position / 96
    float level = 0.f;
    float unused = 0.f;
  };

  SpectraBlob(const iplug::igraphics::IRECT& bounds, EditorPort* port,
              iplug::igraphics::IActionFunction action = nullptr);
  ~SpectraBlob() override;

  // A pair other than the bound one starts an easing toward it.
  void setBlobMix(BlobMix* mix);
  void setMixPosition(float position);
  // Empty texts stand for the built-in "blob.vert" and "blob_glass.frag"; a redraw follows.
  void setShaderSources(const std::string& vertexSource, const std::string& fragmentSource);
  void updateHoverZone();

  // The output takes a's shape; each point wa x a + wb x b.
  static void mixGrids(const CurveFamily& a, const CurveFamily& b, float wa, float wb, CurveFamily& out);
  // Moves every point of current toward target by rate of the distance; returns the largest
  // distance before the move (0 at least).
  static float smoothGrids(Blob& current, const Blob& target, float rate);

  // CPU side of a frame (mix, easing, preview, normalisation, row glow, mesh and field map, track
  // colours): what Draw hands the shader pass. now: secondsSinceStart.
  void prepareSurface(const StyleOwner& style, double now);

  // What the shader pass would show differently from its kept picture: nothing, only the glow of
  // playing voices (the pass may wait for kGlowPassSeconds), or anything else.
  enum class PassChange { kNone, kGlowOnly, kOther };
  PassChange passChange(iplug::igraphics::IGraphics& g, const StyleOwner& style) const;
  // Passes run since construction (the GL pass itself, not the kept picture drawn again).
  int passCount() const { return passCount_; }
  // How long the glow waits between passes now: kGlowPassSeconds, or longer after slow passes.
  double glowPassInterval() const;

  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnDrop(const char* utf8Path) override;
  void OnDropMultiple(const std::vector<const char*>& paths) override;
  void Hide(bool hide) override;
  void onDisplayTick() override;
  void OnAttached() override;  // the built-in shaders start compiling

  // What the menu's choice does (tags above); the menu's completion calls it.
  void applyMenuChoice(int tag);
  iplug::igraphics::IPopupMenu& menu() { return menu_; }
  ShaderCanvas& canvas() { return canvas_; }
  const std::vector<float>& vertices() const { return vertices_; }
  const std::vector<float>& fieldMap() const { return fieldMap_; }  // 64 x 64 x 4

  // ---- State (the editor's display tick and layout write the marked fields)
  Blob displayBlob;                 // what is drawn
  Blob mixedBlob;                   // the current blend of the pair
  float mixPosition = 0.f;          // display tick: weight of B; -1 no sound, 0 A only, 1 B only
  float animationPhase = 0.f;       // of the tool rings
  double animationStart = -100.0;   // seconds; the easing clock
  double switchTime = 0.0;
  int32_t pairChangeCount = -1;     // A.changeCount + B.changeCount when last seen
  bool recompute = false;           // easing toward mixedBlob under way
  bool animating = false;           // the display must keep redrawing
  BlobMix* blobMix = nullptr;       // the selected track's live pair
  float toolRadius = 0.2f;          // display tick: brush radius / canvas width
  std::vector<float> rowGlow;       // 41 values
  int tool = kToolDrag;             // display tick: the plug-in's selected tool
  iplug::igraphics::IRECT canvasRect;  // layout: the shaded area
  int hoverZone = kZoneAway;
  bool dragging = false;
  float mouseX = 0.f;               // editor pixels
  float mouseY = 0.f;
  std::vector<VoiceMarker> voiceMarkers;  // display tick, sorted
  double pressTime = -1.0;          // seconds
  double lastDragTime = -1.0;
  float modifyTargets[4] = {0.f, 0.f, 0.f, 0.f};  // display tick: Frequency, Timescale, Contrast, Density
  float modifyShown[4] = {0.f, 0.f, 0.f, 0.f};
  bool noteFollow = false;
  float sustainPosition = -1.f;     // display tick: seconds while tonal play is on, else -1
  std::string trackColorKey = "track1";  // editor: "track" + the selected track's number
  float strokeAmount = 0.f;
  bool hoverRing = false;
  std::vector<uint32_t> meshIndices;

 private:
  void drawFrame(iplug::igraphics::IGraphics& g, const StyleOwner& style);
  void drawShaderPass(iplug::igraphics::IGraphics& g, const StyleOwner& style, double now);
  // Without a GL context: the surface's amplitudes as shaded grid cells.
  void drawFallback(iplug::igraphics::IGraphics& g, const StyleOwner& style);
  void drawToolRing(iplug::igraphics::IGraphics& g, const StyleOwner& style);
  void createTextures(iplug::igraphics::IGraphics& g);
  // The uniform values and the canvas's make-up a pass would use, in a fixed order.
  std::vector<float> passUniforms(const StyleOwner& style) const;
  void rememberPass(const StyleOwner& style, double now);
  void recordUndoStep();

  EditorPort* port_;
  ShaderCanvas canvas_;
  iplug::igraphics::IPopupMenu menu_;
  Grid positions_;
  Grid amplitudes_;
  std::vector<float> vertices_;  // kBlobMeshVertices x kBlobVertexFloats
  std::vector<float> fieldMap_;  // kFieldMapSize^2 x 4
  std::vector<float> shadow_;    // per-column shadow height, 50 values
  bool texturesMade_ = false;
  bool builtInSources_ = false;  // the canvas holds the built-in shader texts
  bool toldNoGL_ = false;        // the debug output has said why no shader pass runs
  bool toldFallback_ = false;    // ... and that a theme shader gave way to the built-in ones
  // What the last pass drew from: the preview of its frame and of the frame before, the field map
  // it showed (the frame before's: the texture takes a frame's map after its pass) and the one it
  // left in the texture, its vertices and uniforms.
  struct KeptPass {
    Grid positions, amplitudes, previousPositions, previousAmplitudes;
    std::vector<float> shownFieldMap, uploadedFieldMap, vertices, uniforms;
  };
  KeptPass kept_;
  // The frame before's preview and field map (prepareSurface keeps them).
  Grid previousPositions_, previousAmplitudes_;
  std::vector<float> previousFieldMap_;
  double lastPassTime_ = -1e9;  // seconds
  double passSeconds_ = 0.0;    // wall time the last pass took
  int passCount_ = 0;
  bool passPending_ = false;    // the glow moved and waits for its interval
  uint64_t preparedFrame_ = 0;  // the frame whose display tick ran prepareSurface (0: none)
  bool mouseUniform_ = false;   // the shader texts name uMousePos
  bool offShown_ = false;       // the last Draw showed "<off>" (no sound in either slot)
};
