// TrackSounds: the identity velocity curve at construction and the hand-over of sounds.
#include "engine/Track.h"

TrackSounds::TrackSounds() : velocityCurve(2) {
  // The identity curve: curved velocity = velocity until the user draws another.
  velocityCurve.setPoint(0, 0.0f, 0.0f, 0.0f);
  velocityCurve.setPoint(1, 1.0f, 1.0f, 0.0f);
  velocityCurve.closeLoop();
}

void TrackSounds::publishSounds() {  // UI thread
  for (int i = 0; i < 2; ++i) rings[i].publish(sounds.slot(i));
}

// Judged by what the render will play (the rings), never by the UI-side sounds.
bool TrackSounds::hasSound() const { return rings[0].newestPresent() || rings[1].newestPresent(); }
