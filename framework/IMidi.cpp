// MIDI message makers and the offset-ordered queue.
#include "framework/IMidi.h"

#include <algorithm>
#include <cmath>

namespace iplug {
namespace {

uint8_t dataByte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 127)); }
// The channel wraps to its low four bits, so 16 becomes 0, while data bytes clamp.
uint8_t statusByte(int type, int channel) {
  return static_cast<uint8_t>((type << 4) | (channel & 0x0F));
}

}  // namespace

void IMidiMsg::MakeNoteOnMsg(int noteNumber, int velocity, int offset, int channel) {
  *this = IMidiMsg(offset, statusByte(kNoteOn, channel), dataByte(noteNumber), dataByte(velocity));
}

void IMidiMsg::MakeNoteOffMsg(int noteNumber, int offset, int channel) {
  *this = IMidiMsg(offset, statusByte(kNoteOff, channel), dataByte(noteNumber), 0);
}

void IMidiMsg::MakePitchWheelMsg(double value, int channel, int offset) {
  // Maps -1 to 0 and 0 to the centre 8192; 1 would give 16384, one past the 14-bit range, hence
  // the clamp to 16383. The low seven bits travel first.
  const int bend = std::clamp(static_cast<int>(std::lround(value * 8192.0)) + 8192, 0, 16383);
  *this = IMidiMsg(offset, statusByte(kPitchWheel, channel), static_cast<uint8_t>(bend & 0x7F),
                   static_cast<uint8_t>(bend >> 7));
}

void IMidiMsg::MakeControlChangeMsg(int controller, int value, int channel, int offset) {
  *this = IMidiMsg(offset, statusByte(kControlChange, channel), dataByte(controller),
                   dataByte(value));
}

IMidiQueue::IMidiQueue(int size) : buffer_(static_cast<size_t>(std::max(size, 1))) {}

bool IMidiQueue::Add(const IMidiMsg& msg) {
  // Remove only advances front_, so back_ can reach the end with free slots at the start. Shifting
  // the pending messages down reclaims them; only with front_ at 0 is the queue really full.
  if (back_ == GetSize()) {
    if (front_ == 0) {
      ++dropped_;
      return false;
    }
    std::copy(buffer_.begin() + front_, buffer_.begin() + back_, buffer_.begin());
    back_ -= front_;
    front_ = 0;
  }
  // Messages mostly arrive in order: walk back from the end past every later offset.
  int at = back_;
  // The strict comparison keeps equal offsets in arrival order: adding 5 to 3, 5, 9 moves only 9.
  while (at > front_ && buffer_[at - 1].mOffset > msg.mOffset) {
    buffer_[at] = buffer_[at - 1];
    --at;
  }
  buffer_[at] = msg;
  ++back_;
  return true;
}

void IMidiQueue::Flush(int nFrames) {
  const int count = back_ - front_;
  for (int i = 0; i < count; ++i) {
    buffer_[i] = buffer_[front_ + i];
    // With nFrames 512, an offset of 700 becomes 188; a message left over from this block goes
    // negative and stays first.
    buffer_[i].mOffset -= nFrames;
  }
  front_ = 0;
  back_ = count;
}

}  // namespace iplug
