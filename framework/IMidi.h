// iplug::IMidiMsg, a short MIDI message stamped with its frame offset in the host block, and
// iplug::IMidiQueue, the plug-in's offset-ordered queue of pending messages.
#pragma once

#include <cstdint>
#include <vector>

namespace iplug {

struct IMidiMsg {
  enum EStatusMsg {
    kNone = 0,
    kNoteOff = 8,
    kNoteOn = 9,
    kPolyAftertouch = 10,
    kControlChange = 11,
    kProgramChange = 12,
    kChannelAftertouch = 13,
    kPitchWheel = 14,
  };

  int mOffset = 0;  // frames from the start of the current host block
  uint8_t mStatus = 0;
  uint8_t mData1 = 0;
  uint8_t mData2 = 0;

  IMidiMsg() = default;
  IMidiMsg(int offset, uint8_t status, uint8_t data1, uint8_t data2)
      : mOffset(offset), mStatus(status), mData1(data1), mData2(data2) {}

  // The message type for channel voice messages (status 0x80..0xEF), else kNone.
  EStatusMsg StatusMsg() const {
    const int type = mStatus >> 4;
    return type >= kNoteOff && type <= kPitchWheel ? static_cast<EStatusMsg>(type) : kNone;
  }
  int Channel() const { return mStatus & 0x0F; }
  int NoteNumber() const { return mData1; }
  int Velocity() const { return mData2; }

  void MakeNoteOnMsg(int noteNumber, int velocity, int offset, int channel = 0);
  void MakeNoteOffMsg(int noteNumber, int offset, int channel = 0);
  // value -1..1, 0 centre.
  void MakePitchWheelMsg(double value, int channel = 0, int offset = 0);
  void MakeControlChangeMsg(int controller, int value, int channel = 0, int offset = 0);
};

// Messages kept sorted by offset; a message with an offset equal to queued ones goes after them.
// Audio thread only. The room is fixed at construction (the audio thread never allocates): a
// message that finds the queue full is dropped and counted in NDropped.
class IMidiQueue {
 public:
  explicit IMidiQueue(int size);

  // False (the message dropped and counted) when the queue is full.
  bool Add(const IMidiMsg& msg);
  void Remove() {
    if (front_ < back_) ++front_;
  }
  bool Empty() const { return front_ == back_; }
  int ToDo() const { return back_ - front_; }
  const IMidiMsg& Peek() const { return buffer_[front_]; }
  // The block of nFrames is done: compact to the front and make the remaining offsets relative to
  // the next block.
  void Flush(int nFrames);
  void Clear() { front_ = back_ = 0; }
  int GetSize() const { return static_cast<int>(buffer_.size()); }
  int64_t NDropped() const { return dropped_; }

 private:
  std::vector<IMidiMsg> buffer_;
  int front_ = 0;
  int back_ = 0;
  int64_t dropped_ = 0;
};

}  // namespace iplug
