// iplug::Config: the fixed description a plug-in hands to its framework base at construction.
#pragma once

#include <cstdint>

namespace iplug {

// A four-character code with its first character in the most significant byte ('Orvk').
constexpr uint32_t fourCharCode(const char (&code)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

enum EPlugType { kEffect = 0, kInstrument = 1, kMIDIEffect = 2 };

struct Config {
  int nParams = 0;   // parameters made at construction; more may be added afterwards
  int nPresets = 0;
  // Space-separated I/O configurations "in-out"; each side is bus channel counts joined by ".".
  const char* channelIOStr = "1-1";
  const char* pluginName = "";
  const char* productName = "";
  const char* mfrName = "";
  int vendorVersion = 0;  // 0x00MMmmbb
  uint32_t uniqueID = 0;
  uint32_t mfrID = 0;
  int latency = 0;        // frames
  // The sample rates the plug-in serves (Hz, inclusive); SetupProcessing refuses others. 0: no
  // bound on that side.
  double minSampleRate = 0.0;
  double maxSampleRate = 0.0;
  bool plugDoesMidiIn = false;
  bool plugDoesMidiOut = false;
  bool plugDoesMPE = false;
  bool plugDoesChunks = false;
  int plugType = kEffect;
  bool plugHasUI = false;
  int plugWidth = 0;
  int plugHeight = 0;
  bool plugHostResize = false;
  int plugMinWidth = 0;
  int plugMaxWidth = 0;
  int plugMinHeight = 0;
  int plugMaxHeight = 0;
  const char* bundleID = "";
  const char* appGroupID = "";
};

}  // namespace iplug
