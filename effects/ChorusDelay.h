// Chorus and tempo delay: send effects (wet only) built on modulated delay lines, worked in chunks
// of 32 frames cut from the stream, not from each call, so that the output does not depend on how
// the stream is split into calls. Every tap lies more than a chunk in the past, so a chunk's wet
// signal is computed when the chunk begins; its input is gathered as it arrives and written into
// the lines when the chunk is complete.
#pragma once

#include <algorithm>

#include "effects/DelayLine.h"
#include "effects/FxBase.h"

// The chunk both effects work in: the wet signal of the chunk, computed when it begins, and the
// lines' input, gathered as the chunk is heard and written into a pair of lines when it completes.
struct StreamChunk {
  static constexpr int kFrames = 32;
  int frame = 0;  // frames of the current chunk already heard
  float wet[2][kFrames] = {};
  float toLine[2][kFrames] = {};  // the effect's feedback, then plus the input
  bool quiet = false;  // wet and toLine hold silence: set by skip, cleared by run

  // Audio thread: runs frames through the chunks. begin() fills wet and toLine for a new chunk;
  // a completed chunk's toLine is written into lines[0] and lines[1].
  template <typename Begin>
  void run(float* const in[2], float* const out[2], int frames, DelayLine* lines, Begin begin) {
    quiet = false;
    for (int done = 0; done < frames;) {
      if (frame == 0) begin();
      const int count = std::min(kFrames - frame, frames - done);
      for (int j = 0; j < count; ++j) {
        const int at = frame + j;
        toLine[0][at] += in[0][done + j];
        toLine[1][at] += in[1][done + j];
        out[0][done + j] = wet[0][at];
        out[1][done + j] = wet[1][at];
      }
      frame += count;
      done += count;
      if (frame == kFrames) {
        lines[0].write(toLine[0], kFrames);
        lines[1].write(toLine[1], kFrames);
        frame = 0;
      }
    }
  }

  // Audio thread: frames of silence pass a resting effect. beginSkipped() moves a new chunk's
  // clocks; the chunk's wet signal and feedback are taken as silence (what the lines hold is below
  // the output's resolution by then), and a completed chunk is written as run writes it: a silent
  // one only moves the lines' write positions.
  template <typename Begin>
  void skip(int frames, DelayLine* lines, Begin beginSkipped) {
    for (int done = 0; done < frames;) {
      if (frame == 0) {
        beginSkipped();
        if (!quiet) {
          for (int c = 0; c < 2; ++c) {
            std::fill_n(wet[c], kFrames, 0.0f);
            std::fill_n(toLine[c], kFrames, 0.0f);
          }
          quiet = true;
        }
      }
      const int count = std::min(kFrames - frame, frames - done);
      frame += count;
      done += count;
      if (frame == kFrames) {
        for (int c = 0; c < 2; ++c) {
          if (quiet) {
            lines[c].skipWrite(kFrames);
          } else {
            lines[c].write(toLine[c], kFrames);
          }
        }
        frame = 0;
      }
    }
  }

  // At a reset inside a chunk: the heads have read the whole chunk, so the lines take its (now
  // silent) write too and heads and lines keep the same write position.
  void finishSilently(DelayLine* lines) {
    if (frame != 0) {
      for (int c = 0; c < 2; ++c) {
        std::fill_n(toLine[c], kFrames, 0.0f);
        lines[c].write(toLine[c], kFrames);
      }
    }
    frame = 0;
  }
};

// "Chorus": two swinging taps a third of a cycle apart, diffused, with a crossed feedback.
class FxChorus : public FxBase {
 public:
  static constexpr FxParamSpec kParams[2] = {
      {Param::kExponential, 1.0f, 100.0f, 0.0f, "%.1f cent", "Depth", 5.0f},
      {Param::kSignedPower, 0.5f, 10.0f, 2.0f, "%.2f Hz", "Rate", 1.0f}};
  static constexpr int kChunkFrames = StreamChunk::kFrames;
  const char* getName() const override { return "Chorus"; }
  void setupParams(Param* params) override { defineParams(params, kParams); }
  FxBase* create() const override { return new FxChorus; }
  void prepare(float sampleRate) override;
  void process(float* const in[2], float* const out[2], int frames) override;
  // Clears the lines, so a fade-in never replays audio from before it.
  void reset() override;
  void advance(int frames) override;

 private:
  struct Settings {
    float span, minDelay, rate;  // samples, samples, Hz
  };
  Settings settings() const;  // from the parameters, once per call
  void stepLfo(float rate);   // a new chunk's step of the LFO
  float tapDelay(int tap, const Settings& s) const;  // samples
  void startChunk(const Settings& s);
  void skipChunk(const Settings& s);

  DelayLine taps_[2];  // A (left) and B (right)
  DelayLine rotations_[3];
  DelayLine allpasses_[2];
  float phase_ = 0.0f;  // LFO, cycles
  float sampleRate_ = 0.0f;
  StreamChunk chunk_;  // its feedback: crossed
  BufferUse use_;
};

// "Tempo Delay": echoes at whole multiples of a sixteenth note, crossfading between neighbouring
// multiples when Length changes, with a filtered, saturated feedback.
class FxTempoDelay : public FxBase {
 public:
  static constexpr FxParamSpec kParams[2] = {
      {Param::kLinear, 1.0f, 8.0f, 0.0f, "%.1f", "Length", 2.7f},
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f%%", "Feedback", 50.0f}};
  static constexpr int kChunkFrames = StreamChunk::kFrames;
  const char* getName() const override { return "Tempo Delay"; }
  void setupParams(Param* params) override { defineParams(params, kParams); }
  FxBase* create() const override { return new FxTempoDelay; }
  void prepare(float sampleRate) override;
  void process(float* const in[2], float* const out[2], int frames) override;
  void reset() override;
  void setTempo(float bpm) override;
  void advance(int frames) override;

 private:
  struct Settings {
    float sixteenth, length, feedback;  // samples, sixteenths, gain
  };
  Settings settings() const;  // from the parameters and the tempo, once per call
  // A new chunk's clocks: the wow, the Length glide and the feedback gain's step; reads (or, when
  // skipping, only moves) the heads of the two multiples that sound, into wet when it is given.
  void moveHeads(const Settings& s, float* const wet[2]);
  void startChunk(const Settings& s);
  void skipChunk(const Settings& s);

  DelayLine lines_[2];    // D0 left, D1 right: 4.1 s
  ReadHead heads_[2][2];  // [line][parity of the multiple]
  DelayLine diffusers_[2];
  float wowPhase_ = 0.0f;  // cycles
  float sampleRate_ = 0.0f;
  float tempo_ = 120.0f;  // BPM
  float feedbackGain_ = 0.0f;
  float length_ = 2.0f;           // sixteenths, gliding
  float low_[2] = {0.0f, 0.0f};   // feedback filter: slow low state
  float fast_[2] = {0.0f, 0.0f};  // and fast state
  StreamChunk chunk_;             // its feedback: filtered and saturated
  BufferUse use_;
};
