// SpectraBlob: strokes, menu, drops and display tick (first half); the drawing (second half).
#include "ui/editor/SpectraBlob.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "core/Clock.h"
#include "core/Files.h"
#include "ui/editor/BlobPreview.h"
#include "framework/WDLString.h"
#include "framework/igraphics/IGraphics.h"
#include "plugin/Paths.h"
#include "plugin/EditorPort.h"
#include "resources/Resources.h"
#include "framework/igraphics/StbImage.h"
#include "ui/toolkit/ColorHelpers.h"
#include "ui/toolkit/StyleOwner.h"

using namespace iplug::igraphics;

// ---- pure helpers -------------------------------------------------------------------------------

std::vector<uint32_t> buildBlobMeshIndices() {
  // The loops write 6 * (rows - 1) * (columns - 1) entries, so kBlobMeshIndexSlots must be at
  // least that; slots beyond it stay 0.
  std::vector<uint32_t> indices(kBlobMeshIndexSlots, 0u);
  size_t n = 0;
  for (int i = 0; i < kBlobMeshRows - 1; ++i) {
    for (int j = 0; j < kBlobMeshColumns - 1; ++j) {
      const uint32_t k = static_cast<uint32_t>(kBlobMeshColumns * i + j);
      const uint32_t up = k + kBlobMeshColumns;
      // Two triangles share the diagonal from k + 1 to up and run in the same winding direction.
      // With C columns the first cell gives 0, 1, C and C, 1, C + 1.
      const uint32_t cell[6] = {k, k + 1, up, up, k + 1, up + 1};
      for (uint32_t index : cell) indices[n++] = index;
    }
  }
  return indices;
}

// Left and top edges belong to the canvas, right and bottom do not. Below is tested before right,
// so the corner beyond both edges counts as below. Points to the left of or above the canvas are
// away.
int blobHoverZone(const IRECT& canvas, float x, float y) {
  if (!canvas.Empty() && canvas.L <= x && x < canvas.R && canvas.T <= y && y < canvas.B) return kZoneCanvas;
  if (y > canvas.B) return kZoneBelow;
  if (x > canvas.R) return kZoneRight;
  return kZoneAway;
}

// Share of a stroke that a slot receives. At mix 0 slot A gets 0.5 and B gets 0; at 0.5 both get
// 0.375; at 1 only B is edited.
float blobSlotWeight(int slot, float mixPosition) {
  const float d = static_cast<float>(slot) - mixPosition;
  return (1.f - d * d) * 0.5f;
}

// Chooses the slots that are audible in the mix, with a tolerance of 0.01 at either end. Mix 0
// gives 0..0, 0.5 gives 0..1 and 0.995 gives 1..1. The clamp turns a mix of -1 into slot A alone.
void blobClearRange(float mixPosition, int& first, int& last) {
  first = std::clamp(static_cast<int>(std::trunc(mixPosition + 0.01f)), 0, 1);
  last = std::clamp(static_cast<int>(std::trunc(mixPosition + 0.99f)), 0, 1);
}

// Maps 0..1 to a signed warp with 0 at the centre that flattens outwards: 0.5 gives 0, 0.75 about
// 0.385 and 1 about 0.556.
float blobWarpTarget(float normalized) {
  const float d = normalized - 0.5f;
  return d / (std::fabs(d) + 0.4f);
}

float blobShadingTarget(float normalized) { return std::clamp(2.f * normalized - 1.f, -1.f, 1.f); }

// ---- the control: construction and setters -------------------------------------------------------

SpectraBlob::SpectraBlob(const IRECT& bounds, EditorPort* port, IActionFunction action)
    : Widget(bounds, std::move(action)), port_(port) {
  setStyleName("blob");
  // A default only: the owner narrows it afterwards to leave room for the controls around the
  // picture.
  canvasRect = bounds;
  rowGlow.assign(kBlobMeshRows, 0.f);
  meshIndices = buildBlobMeshIndices();
  vertices_.assign(static_cast<size_t>(kBlobMeshVertices) * kBlobVertexFloats, 0.f);
  fieldMap_.assign(static_cast<size_t>(kFieldMapSize) * kFieldMapSize * 4, 0.f);
  // One entry more than there are columns, because the shadow pass reads the entry to the right of
  // the last column.
  shadow_.assign(kBlobMeshColumns + 1, 0.f);
}

// The canvas releases its GL objects; IGraphics keeps its context current while controls go.
SpectraBlob::~SpectraBlob() = default;

void SpectraBlob::setBlobMix(BlobMix* mix) {
  // Called on every display tick, so an unchanged pair must not restart the easing.
  if (mix == blobMix) return;
  blobMix = mix;
  switchTime = secondsSinceStart();
  recompute = true;
  // Taking the count along keeps the next tick from treating the new pair as an edit. Without a
  // pair it is -1.
  pairChangeCount = mix != nullptr ? mix->a.changeCount + mix->b.changeCount : -1;
}

void SpectraBlob::setMixPosition(float position) {
  if (position == mixPosition) return;
  mixPosition = position;
  // animationStart is negative until a frame has been prepared, and again after the editor is
  // shown anew. In that state the picture jumps straight to the mix instead of easing to it.
  recompute = animationStart >= 0.0;
}

// An empty source stands for the built-in shader, and each of the two is replaced separately. If a
// built-in resource is not found its source is empty.
void SpectraBlob::setShaderSources(const std::string& vertexSource, const std::string& fragmentSource) {
  auto builtIn = [](const char* name) {
    const ResourceEntry* entry = findResource(name);
    return entry != nullptr ? std::string(reinterpret_cast<const char*>(entry->data), entry->size) : std::string();
  };
  const std::string vertex = vertexSource.empty() ? builtIn("blob.vert") : vertexSource;
  const std::string fragment = fragmentSource.empty() ? builtIn("blob_glass.frag") : fragmentSource;
  // drawShaderPass reads this to decide whether falling back to the built-in shaders can still
  // help.
  builtInSources_ = vertex == builtIn("blob.vert") && fragment == builtIn("blob_glass.frag");
  // Only a shader that names the mouse uniform makes the mouse position count as a change of the
  // picture; otherwise moving the pointer costs no new pass.
  mouseUniform_ = vertex.find("uMousePos") != std::string::npos || fragment.find("uMousePos") != std::string::npos;
  canvas_.setSources(vertex, fragment);
  // Compiled on the GL thread while the rest of the editor is laid out and drawn.
  if (GetUI() != nullptr) canvas_.prepareProgram(*GetUI());
  SetDirty(false);
}

void SpectraBlob::OnAttached() {
  // Sources set before the control was attached are kept; the built-in ones are loaded only if
  // both are empty.
  if (canvas_.vertexSource().empty() && canvas_.fragmentSource().empty()) setShaderSources("", "");
}

void SpectraBlob::updateHoverZone() { hoverZone = blobHoverZone(canvasRect, mouseX, mouseY); }

// The first family sets the output's shape, with the point count taken from its first curve.
// Values missing from either input count as 0. Weights 0.75 and 0.25 on values 4 and 8 give 5.
void SpectraBlob::mixGrids(const CurveFamily& a, const CurveFamily& b, float wa, float wb, CurveFamily& out) {
  const size_t curves = a.size();
  const size_t points = curves > 0 ? a[0].size() : 0;
  out.resize(curves);
  for (size_t c = 0; c < curves; ++c) {
    out[c].resize(points);
    for (size_t k = 0; k < points; ++k) {
      const float va = k < a[c].size() ? a[c][k] : 0.f;
      const float vb = c < b.size() && k < b[c].size() ? b[c][k] : 0.f;
      out[c][k] = wa * va + wb * vb;
    }
  }
}

// Moves each value by rate of its distance to the target and returns the largest distance found
// before the move. At rate 0.5 a gap of 0.2 shrinks to 0.1 but 0.2 is returned. Curves or points
// that exist in only one of the blobs are left alone.
float SpectraBlob::smoothGrids(Blob& current, const Blob& target, float rate) {
  float largest = 0.f;
  auto smooth = [&](CurveFamily& cur, const CurveFamily& tgt) {
    for (size_t c = 0; c < cur.size() && c < tgt.size(); ++c) {
      for (size_t k = 0; k < cur[c].size() && k < tgt[c].size(); ++k) {
        const float d = tgt[c][k] - cur[c][k];
        cur[c][k] += d * rate;
        largest = std::max(largest, std::fabs(d));
      }
    }
  };
  smooth(current.timeCurves, target.timeCurves);
  smooth(current.bandCurves, target.bandCurves);
  return largest;
}

// ---- strokes ------------------------------------------------------------------------------------

void SpectraBlob::OnMouseDown(float x, float y, const IMouseMod& mod) {
  // Starts a stroke without touching the sound yet. The hover zone is fixed here for the whole
  // stroke, since OnMouseOver and OnMouseOut leave it alone while dragging.
  if (!mod.R) {
    pressTime = secondsSinceStart();
    mouseX = x;
    mouseY = y;
    updateHoverZone();
    dragging = true;
    animationPhase = 0.f;
    // OnMouseUp records an undo step only if this has grown, so a press that edits nothing leaves
    // no step.
    strokeAmount = 0.f;
    SetDirty(false);
    return;
  }
  // The menu is a member, so it is still there if the choice arrives after this call has returned.
  menu_.Clear();
  menu_.AddItem("Copy Blob Mix", -1, IPopupMenu::Item::kNoFlags, kMenuCopy);
  // Paste is offered only when a clipboard file exists; it may still be refused when it is read.
  if (fileExists(clipboardBlobPath())) menu_.AddItem("Paste Blob", -1, IPopupMenu::Item::kNoFlags, kMenuPaste);
  menu_.AddItem("Save Blob Mix", -1, IPopupMenu::Item::kNoFlags, kMenuSave);
  menu_.AddItem("Clear Blob", -1, IPopupMenu::Item::kNoFlags, kMenuClear);
  // The label names what choosing it will do: "Disable" while note follow is on.
  const std::string follow = std::string(noteFollow ? "Dis" : "En") + "able Note Follow";
  menu_.AddItem(follow.c_str(), -1, IPopupMenu::Item::kNoFlags, kMenuNoteFollow);
  // A menu closed without a choice gives a null menu or item and changes nothing.
  menu_.SetFunction([this](IPopupMenu* chosenMenu) {
    if (chosenMenu != nullptr && chosenMenu->GetChosenItem() != nullptr)
      applyMenuChoice(chosenMenu->GetChosenItem()->GetTag());
  });
  if (GetUI() != nullptr) GetUI()->CreatePopupMenu(*this, menu_, IRECT(x, y, x + 1.f, y + 1.f));
}

// Its callers run this after they have changed the blobs, so the snapshot holds the result of the
// edit.
void SpectraBlob::recordUndoStep() {
  if (port_ != nullptr) port_->saveUndoSnapshot(false);
}

void SpectraBlob::applyMenuChoice(int tag) {
  switch (tag) {
    case kMenuCopy: {
      // Copies the blend as prepareSurface last worked it out, not the eased shape that may still
      // be moving on screen.
      const std::vector<uint8_t> bytes = mixedBlob.toBytes();
      writeFile(bytes.data(), bytes.size(), clipboardBlobPath(), true);
      break;
    }
    case kMenuPaste: {
      const std::vector<uint8_t> bytes = readFileBytes(clipboardBlobPath());
      if (!bytes.empty() && blobMix != nullptr) {
        // Pastes into the slot that dominates the mix. Exactly 0.5, or no sound at all, selects A.
        Blob& target = mixPosition > 0.5f ? blobMix->b : blobMix->a;
        // A refused record leaves the blob as it was: nothing to undo then.
        if (target.read(bytes.data(), static_cast<int>(bytes.size()), nullptr) == kBlobRecordSize) recordUndoStep();
      }
      break;
    }
    case kMenuSave: {
      const std::vector<uint8_t> bytes = mixedBlob.toBytes();
      if (GetUI() == nullptr) break;
      WDL_String fileName, folder(soundsFolderPath().c_str());
      // The bytes are captured by value, so the file holds the mix as it was when Save was chosen,
      // even if the sound changes while the prompt is open. An empty name means the prompt was
      // cancelled.
      GetUI()->PromptForFile(fileName, folder, EFileAction::Save, "blob",
                             [bytes](const WDL_String& chosen, const WDL_String&) {
                               if (chosen.GetLength() > 0)
                                 writeFile(bytes.data(), bytes.size(), chosen.Get(), true);
                             });
      break;
    }
    case kMenuClear: {
      if (blobMix == nullptr) break;
      int first = 0, last = -1;
      // Clears both slots when the mix lies between them, but only one when it is at an end, so a
      // sound that is not heard is kept.
      blobClearRange(mixPosition, first, last);
      for (int i = first; i <= last; ++i) blobMix->slot(i).resetGrid();
      recordUndoStep();  // so a cleared sound can be brought back
      break;
    }
    case kMenuNoteFollow:
      noteFollow = !noteFollow;
      break;
    default:
      break;
  }
  SetDirty(false);
}

// Applies one step of a stroke to both slots by their share in the mix. It runs on pointer
// movement and also from onDisplayTick with zero movement while the mouse is held still.
void SpectraBlob::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) {
  // A right-button press opened the menu; its drag is no stroke.
  if (blobMix == nullptr || mod.R) return;
  const IRECT& c = canvasRect;
  // Canvas coordinates run from 0 to 1, frequency from the left and time from the bottom. On a
  // canvas of 180, 76, 612, 506 the pixel 396, 420 becomes 0.5, 0.2.
  const float position[2] = {(x - c.L) / (c.R - c.L), (y - c.B) / (c.T - c.B)};
  // Right of the canvas the stroke acts on all frequencies at the pointer's time, so movement in
  // frequency is dropped and the radius is made practically infinite. Below the canvas the same
  // holds with time and frequency exchanged.
  const float db = hoverZone == kZoneRight ? 0.f : dX / (c.R - c.L);
  const float dt = hoverZone == kZoneBelow ? 0.f : dY / (c.T - c.B);
  const float radius[2] = {toolRadius + (hoverZone == kZoneRight ? 1e30f : 0.f),
                           toolRadius + (hoverZone == kZoneBelow ? 1e30f : 0.f)};
  const double now = secondsSinceStart();
  const double sinceLast = now - lastDragTime;
  const double held = now - pressTime;
  // Strength grows with the time held: 0.5 at the press, 1 after four seconds, approaching 1.5.
  const float growth = static_cast<float>(held / (held + 4.0) + 0.5);
  // The cap stops a long pause before this call, such as the time since the previous stroke, from
  // landing as one huge step.
  const float step = static_cast<float>(std::min(sinceLast, kMaxStrokeStepSeconds));
  for (int i = 0; i < 2; ++i) {
    const float weight = blobSlotWeight(i, mixPosition);
    // With no sound in either slot (mix -1) B's weight would be negative: such a stroke would
    // edit the silent blob inverted.
    if (weight <= 0.f) continue;
    Blob& blob = blobMix->slot(i);
    if (tool == kToolDrag) {
      const float delta[2] = {db * weight, dt * weight};
      blob.drag(position, delta, radius);
      // Counted as an absolute distance, so a drag back to its start still gets an undo step.
      strokeAmount += std::fabs(dt) + std::fabs(db);
    } else {
      const float strength = weight * growth * step;
      // Repelling is attracting with negative strength; strokeAmount still takes the positive
      // value, so both tools are recorded for undo.
      blob.attract(position, radius, tool == kToolRepel ? -strength : strength);
      strokeAmount += strength;
    }
  }
  if (dragging) {
    // Repel drives the ring phase forwards, attract backwards, and the drag tool leaves it still.
    const float drive = static_cast<float>((tool == kToolRepel) - (tool == kToolAttract));
    const float phase = animationPhase + drive * growth * static_cast<float>(sinceLast);
    // Wraps the phase into 0 up to 1 in both directions: -0.3 becomes 0.7.
    animationPhase = phase - std::floor(phase);
  } else {
    animationPhase = 0.f;
  }
  mouseX = x;
  mouseY = y;
  // Also restarts the wait for the hold repeat in onDisplayTick, so real movement and repeats do
  // not pile up.
  lastDragTime = now;
  SetDirty(false);
}

void SpectraBlob::OnMouseUp(float, float, const IMouseMod&) {
  dragging = false;
  // One undo step covers the whole stroke, however many drag steps it had.
  if (strokeAmount > 0.f) recordUndoStep();
  animationPhase = 0.f;
  strokeAmount = 0.f;
  SetDirty(false);
}

void SpectraBlob::OnMouseOver(float x, float y, const IMouseMod&) {
  mouseX = x;
  mouseY = y;
  // Moving the pointer needs a redraw only if the theme shows a ring while no button is down;
  // drawToolRing keeps this flag.
  if (hoverRing) SetDirty(false);
  if (!dragging) updateHoverZone();
}

void SpectraBlob::OnMouseOut() {
  // A stroke may leave the control, so its zone has to survive until the button is released.
  if (dragging) return;
  hoverZone = kZoneAway;
  SetDirty(false);
}

void SpectraBlob::OnDrop(const char* utf8Path) {
  if (utf8Path == nullptr) return;
  OnDropMultiple({utf8Path});
}

void SpectraBlob::OnDropMultiple(const std::vector<const char*>& paths) {
  // The import runs only if the port recognises this control's delegate as its own. Null paths are
  // left out of the list.
  if (port_ == nullptr || !port_->isDelegate(GetDelegate())) return;
  std::vector<std::string> list;
  for (const char* path : paths)
    if (path != nullptr) list.emplace_back(path);
  port_->importDroppedFiles(list, ImportSlot::kNone);
}

void SpectraBlob::Hide(bool hide) {
  // Makes the first picture after showing start at the present shape rather than ease from what
  // was last seen.
  if (IsHidden() && !hide) animationStart = -100.0;
  Widget::Hide(hide);
}

// Notices edits, decides whether a redraw is worth it and repeats attract or repel strokes while
// the mouse is held still. Without a pair it does nothing.
void SpectraBlob::onDisplayTick() {
  if (blobMix == nullptr) return;
  const double now = secondsSinceStart();
  // The sum moves when either slot's count changes, so one comparison covers both sounds.
  const int32_t count = blobMix->a.changeCount + blobMix->b.changeCount;
  if (count != pairChangeCount && animationStart >= 0.0) {
    switchTime = now;
    recompute = true;
    pairChangeCount = count;
  }
  bool modifyMoving = false;
  for (int k = 0; k < 4; ++k) modifyMoving = modifyMoving || std::fabs(modifyShown[k] - modifyTargets[k]) > 0.001f;
  if (recompute || animating || !voiceMarkers.empty() || modifyMoving || passPending_ ||
      canvas_.missedSharedTexture()) {
    // With a kept picture of the pass, the tick works the frame out itself and redraws only when
    // the pass has something new to show; a frame that would look the same costs no drawing.
    IGraphics* g = GetUI();
    const StyleOwner* owner = g != nullptr ? getStyleOwner(*g) : nullptr;
    if (mixPosition < 0.f && offShown_) {
      // "<off>" stays as drawn.
    } else if (owner != nullptr && mixPosition >= 0.f && !canvasRect.Empty() && canvas_.hasPicture()) {
      // Works the frame out before asking for a redraw, so passChange compares the values the next
      // pass would use.
      prepareSurface(*owner, now);
      // The glow and the easing advance one step per call of prepareSurface. Marking the frame
      // stops Draw from advancing them a second time.
      preparedFrame_ = g->FrameCount();  // this frame's Draw, if any, takes what was worked out
      const PassChange change = passChange(*g, *owner);
      // Only the glow moved: the pass waits for its interval, the kept picture stays up.
      const bool due = change == PassChange::kOther ||
                       (change == PassChange::kGlowOnly && now - lastPassTime_ >= glowPassInterval());
      // A postponed glow change keeps the tick coming back here even after all else has settled,
      // so the last state is drawn in the end.
      passPending_ = change != PassChange::kNone && !due;
      if (due) SetDirty(false);
    } else {
      SetDirty(false);
    }
  }
  // Holding the mouse still keeps pulling or pushing.
  if (dragging && tool != kToolDrag && now - lastDragTime > kHoldRepeatSeconds)
    OnMouseDrag(mouseX, mouseY, 0.f, 0.f, IMouseMod());
}

// ---- drawing: the CPU side ------------------------------------------------------------------------

void SpectraBlob::prepareSurface(const StyleOwner& style, double now) {
  // Turns the pair into mesh vertices and a field map: blend, ease, normalise, glow, then fill.
  // Both callers skip it while the mix is negative, which keeps the blend weights within range.
  if (blobMix == nullptr) return;
  // Must be copied before anything below overwrites them: the pass draws the new vertices over the
  // previous frame's field map, and passChange compares both generations.
  previousFieldMap_ = fieldMap_;
  previousPositions_ = positions_;
  previousAmplitudes_ = amplitudes_;
  // The blend of the pair.
  mixGrids(blobMix->a.timeCurves, blobMix->b.timeCurves, 1.f - mixPosition, mixPosition, mixedBlob.timeCurves);
  mixGrids(blobMix->a.bandCurves, blobMix->b.bandCurves, 1.f - mixPosition, mixPosition, mixedBlob.bandCurves);

  // Easing toward it over about "blob_animate_seconds".
  const double easeSeconds = style.getValue("blob_animate_seconds", 0.12f);
  // Used when no easing is running; the modify values then cover half of their remaining distance
  // each frame.
  float rate = 0.5f;
  if (recompute) {
    // Time since the last prepared frame or the switch, whichever is later. The floor of 0.01
    // keeps the division below from meeting zero.
    const double elapsed = std::max(now - std::max(animationStart, switchTime), 0.01);
    // The step is the elapsed share of the time left. With 0.12 s and frames every 0.03 s after
    // the switch the rates are 1/3, 1/2 and 1, so the shape arrives on time; after that the rate
    // stays 1.
    rate = static_cast<float>(elapsed / std::max(easeSeconds - (now - switchTime), elapsed));
    // The distance is the one before the step, so the easing ends on the frame after the shape has
    // arrived.
    if (smoothGrids(displayBlob, mixedBlob, rate) < kEaseDoneDistance) recompute = false;
  } else {
    displayBlob.assign(mixedBlob, true);
  }
  // From here on the value is not negative, so later changes of sound or mix are eased.
  animationStart = now;
  for (int k = 0; k < 4; ++k) modifyShown[k] += (modifyTargets[k] - modifyShown[k]) * rate;

  renderBlobPreview(displayBlob, positions_, amplitudes_, modifyShown[2], true);

  // Normalisation: a level between the fourth-power mean and the peak.
  double sum4 = 0.0;
  float peak = 0.f;
  for (const auto& row : amplitudes_) {
    for (float a : row) {
      const double a2 = static_cast<double>(a) * a;
      sum4 += a2 * a2;
      peak = std::max(peak, a);
    }
  }
  // The fourth-power mean leans towards loud spots. If one vertex in sixteen is 1 and the rest are
  // 0 it is 0.5, the level 0.75, and the peak is drawn at about 1.33. A flat blob takes its peak
  // as the level and is drawn at 1.
  const float l4 = static_cast<float>(std::pow(std::min(sum4, 1e30) / kBlobMeshVertices, 0.25));
  const float level = std::min(1.5f * l4, peak);
  // A silent blob is scaled by 0 instead of dividing by zero.
  const float inv = level > 0.f ? 1.f / level : 0.f;

  // Row glow: playing voices light the rows they are at.
  rowGlow.resize(kBlobMeshRows, 0.f);
  bool glowing = false;
  for (int k = 0; k < kBlobMeshRows; ++k) {
    // Fades by a fifth per prepared frame. The extra 0.01 brings the glow to exactly 0 in the end,
    // which lets animating go false and the redraws stop.
    float g = std::max(rowGlow[k] * 0.8f - 0.01f, 0.f);
    const float t = positions_[k][0];
    for (const VoiceMarker& marker : voiceMarkers) {
      const float p = marker.position;
      // The lit band narrows for later positions. A marker at 0 gives half its light to a row 0.1
      // away; a marker at 1 does so at 0.05 and has half the strength to begin with.
      const float e = (p - t) * 10.f * (1.f + p * p);
      g += (1.f - p * p * 0.5f) * marker.level / (1.f + e * e);
    }
    rowGlow[k] = g;
    glowing = glowing || g > 0.f;
  }
  animating = !voiceMarkers.empty() || recompute || glowing;

  // Vertices and field map, from the top row down so that shadows fall from higher time and
  // higher frequency.
  const float swell = style.getValue("blob_play_swell", 0.f);
  const float s2 = 2.5f * swell;
  // Each row of positions_ holds time and frequency in turn: time at 2 * j, frequency at 2 * j +
  // 1.
  auto band = [this](int i, int j) { return positions_[i][2 * j + 1]; };
  auto time = [this](int i, int j) { return positions_[i][2 * j]; };
  auto amp = [this](int i, int j) { return amplitudes_[i][j]; };
  auto rowScale = [&](int i) { return (rowGlow[i] * s2 + 1.f) * inv; };
  // Nothing casts a shadow onto the top row, so the buffer starts empty for each frame.
  std::fill(shadow_.begin(), shadow_.end(), 0.f);
  const int lastRow = kBlobMeshRows - 1, lastColumn = kBlobMeshColumns - 1;
  for (int i = lastRow; i >= 0; --i) {
    // Slopes are taken across two rows on either side; at the first and last rows the span is cut
    // to what exists.
    const int iPrev = std::max(i - 2, 0), iNext = std::min(i + 2, lastRow);
    const float centre = 2.f * std::clamp(band(i, kBlobMeshColumns / 2), 0.1f, 0.9f) - 1.f;
    const float scale = rowScale(i), scalePrev = rowScale(iPrev), scaleNext = rowScale(iNext);
    const float gg = (rowGlow[iPrev] - rowGlow[iNext]) * s2;
    const float gs = rowGlow[i] * swell;
    for (int j = 0; j <= lastColumn; ++j) {
      const float x = 2.f * band(i, j) - 1.f, y = 2.f * time(i, j) - 1.f;
      const float q = (x - centre) * 10.f;
      const float m = std::max(1.f - std::fabs(x), 0.f);
      float* v = &vertices_[static_cast<size_t>(kBlobMeshColumns * i + j) * kBlobVertexFloats];
      // Pushes the vertex away from the row's centre as the row glows. The shift is always less
      // than m, the distance to the nearer side, so the mesh cannot leave the canvas and the side
      // edges stay put. The tiny terms avoid 0 / 0 at an edge without glow.
      v[0] = x + q / (std::fabs(q) + 1.f + 1e-30f) * m * gs / (m + std::fabs(gs) + 1e-30f);
      // Rows lean away from a brighter neighbour by less than 0.05. The first and last rows stay
      // fixed, so the blob keeps its top and bottom edges.
      v[1] = (i > 0 && i < lastRow) ? y + 0.05f * gg / (std::fabs(gg) + 1.f) : y;
      // Adding a half aims at the texel's centre, so vertex i, j reads exactly the texel written
      // for it below.
      v[2] = (j + 0.5f) / kFieldMapSize;
      v[3] = (i + 0.5f) / kFieldMapSize;

      const int jPrev = std::max(j - 2, 0), jNext = std::min(j + 2, lastColumn);
      // Both steps span four grid intervals of increasing curves; the floor only keeps a
      // degenerate pasted curve from dividing by zero.
      const float bandStep = std::max(band(i, jNext) - band(i, jPrev), 1e-9f);
      const float timeStep = std::max(time(iNext, j) - time(iPrev, j), 1e-9f);
      float* texel = &fieldMap_[static_cast<size_t>(kFieldMapSize * i + j) * 4];
      const float r = scale * amp(i, j);
      texel[0] = r;
      // The second and third channels hold the height's slopes along frequency and time.
      texel[1] = scale * (amp(i, jNext) - amp(i, jPrev)) / bandStep;
      texel[2] = (scaleNext * amp(iNext, j) - scalePrev * amp(iPrev, j)) / timeStep;
      const float dist = std::sqrt(bandStep * bandStep + timeStep * timeStep);
      // At this point entry j + 1 still holds the row above, because columns run upwards and
      // overwrite only entry j. The shadow therefore comes from the diagonal neighbour and sinks
      // by the distance travelled. Reversing either loop would break this.
      const float h = shadow_[j + 1] - dist;
      shadow_[j] = std::max(h, r);
      // 1 means the surface just meets the shadow line; lower values lie in shadow. A height of
      // 0.2 under a shadow of 0.5 gives 0.4.
      texel[3] = 2.f * (r - h) + 1.f;
    }
  }
  // The eight track colours travel in one column of the same texture. It has to lie outside the
  // mesh's columns, or they would overwrite heights.
  for (int t = 0; t < 8; ++t) {
    const IColor c = style.getColor("track" + std::to_string(t + 1));
    float* texel = &fieldMap_[static_cast<size_t>(kFieldMapSize * t + kFieldMapColourColumn) * 4];
    texel[0] = c.R / 255.f;
    texel[1] = c.G / 255.f;
    texel[2] = c.B / 255.f;
  }
}

// ---- drawing: the frame, the pass, the fallback, the ring -------------------------------------------

void SpectraBlob::drawFrame(IGraphics& g, const StyleOwner& style) {
  const IRECT r = GetRECT();
  g.FillRect(style.getColor("blob_bg"), r);
  const float border = style.getValue("blob_border", 0.f);
  if (border > 0.f) {
    // The border is moved inwards by half its width to stay within the control; the frame below is
    // moved outwards to leave the canvas uncovered.
    const float h = border * 0.5f;
    g.DrawRect(style.getColor("blob_border"), IRECT(r.L + h, r.T + h, r.R - h, r.B - h), nullptr, border);
  }
  const float frame = style.getValue("blob_frame", 0.f);
  const IColor frameColor = style.getColorOr("blob_frame", IColor(0, 0, 0, 0));
  const IRECT& c = canvasRect;
  if (frame > 0.f) {
    const float h = frame * 0.5f;
    g.DrawRect(frameColor, IRECT(c.L - h, c.T - h, c.R + h, c.B + h), nullptr, frame);
  }
  if (sustainPosition > 0.f && sustainPosition < 100.f) {
    // The sustain time goes through the same warp as the time axis, as a fraction measured from
    // the bottom. On a canvas from 76 to 506 a fraction of 0.5 lands at y 291; from 1 on the
    // marker is left out.
    const float s = secondsToWarpedTime(sustainPosition) / kTimeAxisEnd;
    if (s < 1.f) {
      const float y = c.B - s * (c.B - c.T);
      g.DrawLine(frameColor, c.R, y, c.R + 4.f, y, nullptr, 2.f);
      g.DrawText(IText(15.f, frameColor, "mainFont"), "S", IRECT(c.R + 4.f, y - 10.f, c.R + 20.f, y + 10.f));
    }
  }
}

namespace {

// The background picture: "blob_dome.jpg", each 8-bit channel / 255 (alpha 1) for the pixels that
// fit, zero elsewhere, with its mipmaps. Made once per GL context and shared by every editor.
SharedTexturePixels domePicture() {
  SharedTexturePixels picture;
  picture.width = picture.height = kBackgroundSize;
  std::vector<float> level(static_cast<size_t>(kBackgroundSize) * kBackgroundSize * 4, 0.f);
  const ResourceEntry* dome = findResource("blob_dome.jpg");
  if (dome != nullptr) {
    int w = 0, h = 0, n = 0;
    // Three channels are requested whatever the file holds. If decoding fails the picture stays
    // all zero.
    stbi_uc* pixels = stbi_load_from_memory(dome->data, static_cast<int>(dome->size), &w, &h, &n, 3);
    if (pixels != nullptr) {
      for (int y = 0; y < std::min(h, kBackgroundSize); ++y) {
        for (int x = 0; x < std::min(w, kBackgroundSize); ++x) {
          // Source rows are as wide as the image with three values per pixel, target rows
          // kBackgroundSize wide with four, so the two offsets differ.
          const stbi_uc* p = pixels + (static_cast<size_t>(y) * w + x) * 3;
          float* texel = &level[(static_cast<size_t>(y) * kBackgroundSize + x) * 4];
          texel[0] = p[0] / 255.f;
          texel[1] = p[1] / 255.f;
          texel[2] = p[2] / 255.f;
          texel[3] = 1.f;
        }
      }
      stbi_image_free(pixels);
    }
  }
  // Level 0 has to be in place before the smaller levels are appended.
  picture.levels.push_back(std::move(level));
  appendMipmapLevels(picture);
  return picture;
}

}  // namespace

void SpectraBlob::createTextures(IGraphics& g) {
  // The order matters: the field map must be texture 0 and the background texture 1, as
  // drawShaderPass writes to index 0 and gives the samplers these numbers.
  canvas_.makeTexture(g, kFieldMapSize, kFieldMapSize, 4, false);
  canvas_.makeSharedTexture(g, "blob_dome.jpg", domePicture);
  texturesMade_ = true;
}

// Gathers the values that shape the picture for comparison between passes; nothing is sent to the
// shader from here. A value added to drawShaderPass has to be added here too, or its change will
// not trigger a pass. modifyShown[2] is absent because it already acts on the amplitudes.
std::vector<float> SpectraBlob::passUniforms(const StyleOwner& style) const {
  std::vector<float> u;
  u.reserve(32);
  for (const IColor& c : {style.getColor("blob_canvas"), style.getColor("blob_grid"), style.getColor(trackColorKey)})
    u.insert(u.end(), {c.R / 255.f, c.G / 255.f, c.B / 255.f, c.A / 255.f});
  u.insert(u.end(), {static_cast<float>(canvas_.framebufferWidth()), static_cast<float>(canvas_.framebufferHeight())});
  u.insert(u.end(), {modifyShown[0], modifyShown[1], modifyShown[3], style.getValue("blob_opacity", 0.f)});
  // The mouse reaches the picture only through a theme shader that asks for it.
  if (mouseUniform_) u.insert(u.end(), {mouseX, mouseY});
  const IRECT& b = canvas_.bounds();
  // The bounds and the program number make a moved canvas or a rebuilt shader count as a change.
  u.insert(u.end(), {b.L, b.T, b.R, b.B, static_cast<float>(canvas_.program())});
  return u;
}

// Compares what the next pass would use with what rememberPass stored. Checks on the canvas come
// first, since without a usable picture and program a comparison means nothing.
SpectraBlob::PassChange SpectraBlob::passChange(IGraphics& g, const StyleOwner& style) const {
  if (!canvas_.hasPicture() || !canvas_.programReady() || canvas_.needsBuild() || !canvas_.fits(g, canvasRect) ||
      canvas_.missedSharedTexture())
    return PassChange::kOther;
  // A pass draws the present vertices over the field map of the frame before.
  if (positions_ != kept_.positions || amplitudes_ != kept_.amplitudes ||
      previousPositions_ != kept_.previousPositions || previousAmplitudes_ != kept_.previousAmplitudes ||
      passUniforms(style) != kept_.uniforms)
    return PassChange::kOther;
  // The same blob, view and look: what differs is the rows' glow (its swell of the field map and
  // of the vertices).
  if (previousFieldMap_ == kept_.shownFieldMap && vertices_ == kept_.vertices) return PassChange::kNone;
  return PassChange::kGlowOnly;
}

// Slow passes are spaced further apart: beyond the minimum, a pass that takes twice as long waits
// twice as long.
double SpectraBlob::glowPassInterval() const { return std::max(kGlowPassSeconds, passSeconds_ / kGlowPassShare); }

// Call only after a finished pass, since it declares the present values to be on screen.
void SpectraBlob::rememberPass(const StyleOwner& style, double now) {
  kept_.positions = positions_;
  kept_.amplitudes = amplitudes_;
  kept_.previousPositions = previousPositions_;
  kept_.previousAmplitudes = previousAmplitudes_;
  // Two maps are kept: the one the pass read and the newer one handed over for the next pass.
  kept_.shownFieldMap = previousFieldMap_;
  kept_.uploadedFieldMap = fieldMap_;
  kept_.vertices = vertices_;
  kept_.uniforms = passUniforms(style);
  lastPassTime_ = now;
  ++passCount_;
  passPending_ = false;
}

// Draws the blob through the shader, reusing the kept picture if nothing changed. Without a usable
// program it draws the plain picture and leaves the pass record untouched.
void SpectraBlob::drawShaderPass(IGraphics& g, const StyleOwner& style, double now) {
  if (!texturesMade_) createTextures(g);
  // The kept picture while the pass would show nothing new.
  if (canvas_.hasPicture() && passChange(g, style) == PassChange::kNone && canvas_.drawKept(g)) return;
  if (!canvas_.fits(g, canvasRect)) canvas_.resize(g, canvasRect);
  if (!canvas_.programReady() && canvas_.vertexSource().empty() && canvas_.fragmentSource().empty())
    setShaderSources("", "");
  canvas_.setMesh(vertices_.data(), kBlobMeshVertices, kBlobVertexFloats, meshIndices.data(), kBlobMeshTriangles);
  const auto passStart = std::chrono::steady_clock::now();
  // A failed start has two outcomes: if a theme shader left no program, the built-in sources are
  // set and tried in the same frame; otherwise the fallback picture is drawn.
  bool started = canvas_.initDraw(g);
  if (!started && !canvas_.programReady() && !builtInSources_) {
    // A theme shader that leaves no program would leave the editor blank for good.
    if (!toldFallback_) {
      debugOutput(("blob editor: the theme's shader gives no program (" + canvas_.buildError() +
                   "); the built-in shaders draw instead\n").c_str());
      // The message appears once per editor, not once per frame.
      toldFallback_ = true;
    }
    setShaderSources("", "");
    started = canvas_.initDraw(g);
  }
  if (!started) {
    drawFallback(g, style);
    return;
  }
  // The pass reads the field map of the frame before (uploaded after the last pass). Frames whose
  // pass was left out (only the glow moved) left the texture behind: it catches up first.
  if (canvas_.hasPicture() && kept_.uploadedFieldMap != previousFieldMap_) {
    canvas_.textures()[0].pixels = previousFieldMap_;
    canvas_.uploadTexture(0);
  }
  canvas_.textures()[0].pixels = fieldMap_;
  canvas_.textures()[0].changed = true;  // rebuilt every frame; the background stays as made
  canvas_.setUniformColor("uColBg", style.getColor("blob_canvas"), 1.f, true);
  canvas_.setUniformColor("uColGrid", style.getColor("blob_grid"), 1.f, true);
  canvas_.setUniformColor("uColTrack", style.getColor(trackColorKey), 1.f, true);
  const float dim[2] = {static_cast<float>(canvas_.framebufferWidth()), static_cast<float>(canvas_.framebufferHeight())};
  canvas_.setUniformVec2("uDim2", dim);
  // Passes the first two entries of modifyShown, the frequency and timescale values.
  canvas_.setUniformVec2("uGridWarp2", modifyShown);
  const float mouse[2] = {mouseX, mouseY};
  canvas_.setUniformVec2("uMousePos", mouse);
  static const char* const kTextureUniforms[] = {"uTexMap", "uTexBG"};
  for (int k = 0; k < 2; ++k) canvas_.setUniformInt(kTextureUniforms[k], k);
  const float light[3] = {1.f, 1.f, 0.5f};
  canvas_.setUniformVec3("uLightPos", light);
  canvas_.setUniformFloat("uDensity", modifyShown[3]);
  canvas_.setUniformFloat("uOpacity", style.getValue("blob_opacity", 0.f));
  canvas_.finishDraw(g);
  // Measures the time this thread spends on the pass; glowPassInterval uses it to space out the
  // next ones.
  passSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - passStart).count();
  rememberPass(style, now);
}

void SpectraBlob::drawFallback(IGraphics& g, const StyleOwner& style) {
  // Each grid cell filled with the canvas colour toward the track's by its amplitude.
  const IRECT& c = canvasRect;
  const IColor base = style.getColor("blob_canvas");
  const IColor lit = style.getColor(trackColorKey);
  g.PathClipRegion(c);
  g.FillRect(base, c);
  // Converts the mesh's -1..1 range to pixels with y turned over: 0, 0 lands in the middle of the
  // canvas.
  auto px = [&](int k, float& x, float& y) {
    const float* v = &vertices_[static_cast<size_t>(k) * kBlobVertexFloats];
    x = c.L + (v[0] + 1.f) * 0.5f * c.W();
    y = c.B - (v[1] + 1.f) * 0.5f * c.H();
  };
  for (int i = 0; i + 1 < kBlobMeshRows; ++i) {
    for (int j = 0; j + 1 < kBlobMeshColumns; ++j) {
      const int k = kBlobMeshColumns * i + j;
      float a = 0.f;
      for (int corner : {k, k + 1, k + kBlobMeshColumns, k + kBlobMeshColumns + 1})
        a += fieldMap_[(static_cast<size_t>(kFieldMapSize) * (corner / kBlobMeshColumns) + corner % kBlobMeshColumns) * 4];
      // The corners' mean less 0.1: cells averaging 0.1 or less are skipped, 0.6 gives 0.5 and 1.1
      // or more gives the full track colour.
      const float level = std::clamp(0.25f * a - 0.1f, 0.f, 1.f);
      if (level <= 0.f) continue;
      float x0, y0, x1, y1, x2, y2, x3, y3;
      px(k, x0, y0);
      px(k + 1, x1, y1);
      px(k + kBlobMeshColumns + 1, x2, y2);
      px(k + kBlobMeshColumns, x3, y3);
      g.PathClear();
      g.PathMoveTo(x0, y0);
      g.PathLineTo(x1, y1);
      g.PathLineTo(x2, y2);
      g.PathLineTo(x3, y3);
      g.PathClose();
      // Stroked as well, so neighbouring cells leave no anti-aliased seam between them.
      const IColor cell = lerpColor(base, lit, level);
      g.PathFill(IPattern(cell), IFillOptions(true));
      g.PathStroke(IPattern(cell), 0.75f);
    }
  }
}

// Draws two rings half a cycle apart in look, so the motion has no visible jump when the phase
// wraps.
void SpectraBlob::drawToolRing(IGraphics& g, const StyleOwner& style) {
  g.PathClipRegion(canvasRect);
  const IRECT& c = canvasRect;
  const float radiusPx = c.W() * toolRadius;
  // A radius of 64 pixels gives a spacing of 9.4.
  const float spacing = radiusPx * 0.1f + 3.f;
  const IColor color = style.getColor(dragging ? "toolBrush_on" : "toolBrush_off");
  for (int k = 0; k < 2; ++k) {
    // At phase 0 the first ring sits on the radius at full width and the second has no width. At
    // 0.5 both are 4.7 wide, at 73.4 and 54.6 pixels. As the phase nears 1 the second ring takes
    // the first one's place.
    const float d = animationPhase - static_cast<float>(k);
    const float w = (1.f - std::fabs(d)) * spacing;
    if (w < 0.1f || color.A == 0) continue;
    const float r = 2.f * d * spacing + radiusPx;
    const IColor ring = scaleAlpha(color, 1.f - d * d);
    if (hoverZone == kZoneCanvas) {
      g.DrawCircle(ring, mouseX, mouseY, r, nullptr, w);
    } else if (hoverZone == kZoneBelow) {
      // Outside the canvas the ring becomes a band across its full height or width, matching the
      // unlimited radius in OnMouseDrag.
      g.DrawRoundRect(ring, IRECT(mouseX - r, c.T, mouseX + r, c.B), w, nullptr, w);
    } else if (hoverZone == kZoneRight) {
      g.DrawRoundRect(ring, IRECT(c.L, mouseY - r, c.R, mouseY + r), w, nullptr, w);
    }
  }
  // Left unchanged during a stroke, since the flag describes the idle colour and tells OnMouseOver
  // whether to redraw.
  if (!dragging) hoverRing = style.getColor("toolBrush_off").A > 0;
}

void SpectraBlob::Draw(IGraphics& g) {
  const StyleOwner* owner = getStyleOwner(g);
  // Stands in when no style owner is found, so the code below can read styles without checking for
  // null.
  static const StyleOwner kNoTheme;
  const StyleOwner& style = owner != nullptr ? *owner : kNoTheme;
  drawFrame(g, style);
  if (blobMix == nullptr || canvasRect.Empty()) return;
  // Tells the display tick that "<off>" is already on screen and needs no further drawing.
  offShown_ = mixPosition < 0.f;
  if (mixPosition < 0.f) {
    const IColor bg = style.getColor("blob_bg");
    // Shifts the text lighter on a dark background and darker on a light one.
    const IColor text = shiftColor(bg, bg.R < 128 ? 50 : -50);
    g.DrawText(IText(canvasRect.W() * 0.1f, text, "mainFont"), "<off>", canvasRect);
    return;
  }
  const double now = secondsSinceStart();
  // Once per frame, as the glow and the easing advance by frames.
  if (preparedFrame_ != g.FrameCount()) prepareSurface(style, now);
  // Drops the mark, so a later Draw that no tick has prepared works the surface out itself.
  preparedFrame_ = 0;
  if (g.HasGLContext()) {
    drawShaderPass(g, style, now);
  } else {
    if (!toldNoGL_) {
      debugOutput((std::string("blob editor: no shader pass without an OpenGL context (") + g.GLContextError() +
                   "); a plain picture of the blob is drawn instead\n").c_str());
      toldNoGL_ = true;
    }
    drawFallback(g, style);
  }
  // The ring comes last to lie over the picture. As it is no part of the pass, it can follow the
  // pointer over the kept picture.
  drawToolRing(g, style);
}
