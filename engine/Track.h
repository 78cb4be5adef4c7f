// Track: one of the eight drum tracks as the plug-in and the editor see it: the sounds the user
// edits (TrackSounds) and what the audio thread publishes of it (TrackView). Its voices are not
// here: they belong to the audio thread alone (TrackVoices, engine/voice/TrackVoices.h).
#pragma once

#include "core/Relaxed.h"
#include "engine/blob/BlobRing.h"
#include "engine/voice/VoiceView.h"
#include "model/EngineParams.h"
#include "model/WaveShape.h"
#include "model/blob/Blob.h"

// A track's sound pair and velocity curve. UI thread: the editor and the plug-in's sound
// operations edit them in place; the audio thread never reads the sounds themselves, only the
// copies handed over through the rings (publishSounds on the UI thread, acquire on the audio
// thread), and reads the velocity curve at each note start.
struct TrackSounds {
  TrackSounds();

  BlobMix sounds;           // sound slots A and B
  WaveShape velocityCurve;  // velocity 0..1 to curved velocity
  // Hand-over of sounds A and B: publishSounds copies UI-side changes, the render takes the newest.
  BlobRing rings[2];

  // UI thread: hands changed sounds to the audio thread.
  void publishSounds();
  // True when either sound slot, as last handed to the audio thread, holds a sound.
  bool hasSound() const;
};

// What the editor shows of a track. Written by the audio thread (after each note-on and each hop
// of the track), read by the UI thread's display tick without a lock; each field is written whole.
struct TrackView {
  Relaxed<float> lastVelocity = 0.0f;  // of the latest note-on
  Relaxed<int> activeCount = 0;        // voices processed in the last hop
  // viewCount: slots published (the voice count of that hop).
  VoiceView voiceViews[kMaxVoices];
  Relaxed<int> viewCount = 0;
};

struct Track : TrackSounds, TrackView {};
