// FxBase: the interface of every stereo effect, and the registry of one prototype per effect class
// with the ordered lists that the send and main slots choose from.
#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

#include "core/Param.h"

// One of an effect's two user parameters, as Param::init takes it (never exported, no group,
// first state version 0).
struct FxParamSpec {
  int32_t curve;
  float minimum;
  float maximum;
  float shape;
  const char* format;
  const char* name;
  float defaultValue;
};

class FxBase {
 public:
  virtual ~FxBase() = default;
  // The display name, a string literal.
  virtual const char* getName() const = 0;
  // UI thread: defines params[0] and params[1] (lent by the slot, they outlive this effect) and
  // keeps the pointer. The base only keeps the pointer.
  virtual void setupParams(Param* params);
  // UI thread: a new object of the same class in its default state, owned by the caller.
  virtual FxBase* create() const = 0;
  // UI thread: stores the rate and sizes and clears every buffer; called once on a fresh object.
  virtual void prepare(float sampleRate) = 0;
  // Audio thread: one stereo block; in and out may be the same buffers. Reads both parameters once.
  virtual void process(float* const in[2], float* const out[2], int frames) = 0;
  // Audio thread (a slot fading in) or UI thread (a powered-off slot clearing it while the audio
  // thread is out of the slot): clears the audio state; allocates nothing.
  virtual void reset();
  // Audio thread: the engine tempo in BPM, before every block of an active send slot.
  virtual void setTempo(float bpm);
  // Audio thread: frames of silent input pass while the slot rests the effect, in the calls process
  // would have had. Moves what silence moves (LFOs, chunk grids, line positions and read heads,
  // gliding coefficients and gains) exactly as process would, reading the parameters as it does;
  // leaves what the lines and filter states hold, by then below the output's resolution. Costs a
  // small part of process. Base: nothing moves.
  virtual void advance(int frames);
  // Audio thread, after a process call on silent input: true when a further silent call would
  // change no state but what advance moves and those inaudible remains. A gain or level still
  // moving towards where silence takes it makes it false. Base: true.
  virtual bool settled() const { return true; }

  const Param* params() const { return params_; }
  // Seconds a sound can stay inside the effect before it shows at the output: its delay paths end
  // to end (0 for effects whose memory is a few samples of filter state). Once the input has been
  // silent and the output below the output's resolution for this long, nothing the effect holds
  // can still be heard. Set by prepare; any thread afterwards.
  float tailSeconds() const { return tailSeconds_; }

 protected:
  // Param::init on both parameters (which sets each value to its default), then keeps the pointer.
  void defineParams(Param* params, const FxParamSpec (&specs)[2]);
  // The effective value (modulated while modulated) of parameter i, and its normalized position.
  float value(int i) const {
    assert(params_ != nullptr);
    return params_[i].effectiveValue();
  }
  float normalized(int i) const {
    assert(params_ != nullptr);
    return params_[i].toNormalized(params_[i].effectiveValue());
  }

  Param* params_ = nullptr;  // first of the two Params; null until setupParams
  float tailSeconds_ = 0.0f;  // see tailSeconds; prepare sets it
};

// Prototypes of the send list (8) and the main list (6), and their display names in list order:
// the value names of the slots' "Type" parameters. Filled by initFxRegistry, read-only afterwards.
extern std::vector<FxBase*> sendFxTypes;
extern std::vector<FxBase*> mainFxTypes;
extern std::vector<const char*> sendFxNames;
extern std::vector<const char*> mainFxNames;

// Builds the registry once per process; later calls (later engines) return at once. Thread-safe:
// a caller racing the first build waits until the lists are complete.
void initFxRegistry();
