// MIDI export: the sequencer's pattern as a Standard MIDI File (format 0, 4096 ticks per quarter
// note, one sequencer tick per file tick), for dragging into the host.
#pragma once

#include <string>

#include "plugin/Paths.h"

class Sequencer;

// UI thread. Renders the pattern with the current swing and humanisation (advancing the shared
// humanisation random state, as live playing does) and writes the file, creating missing folders.
// Returns the path written, or "" when the file could not be written.
std::string exportSequenceMidi(Sequencer& sequencer, const std::string& path = sequenceExportPath());
