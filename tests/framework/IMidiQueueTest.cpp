// The MIDI queue's ordering, fixed room and per-block flush, and the message type decoding.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "framework/IMidi.h"

using iplug::IMidiMsg;
using iplug::IMidiQueue;

namespace {

// Runs the queue through Add, Peek, Remove and Flush, and the message class through its status
// byte and pitch-wheel encoder. The helper empties a queue by Peek then Remove, so the order it
// returns is the order in which a block would handle the messages. The ordering test compares that
// with a stable sort of what was sent; the other queue tests follow offsets and the drop count
// through overflow, block change and reuse.
std::vector<IMidiMsg> drain(IMidiQueue& queue) {
  std::vector<IMidiMsg> out;
  while (!queue.Empty()) {
    out.push_back(queue.Peek());
    queue.Remove();
  }
  return out;
}

}  // namespace

TEST(IMidiQueue, KeepsOffsetOrderAndArrivalOrderWithinAnOffset) {
  // 1500 messages in random offset order; data1 and data2 number the arrival.
  IMidiQueue queue(2048);
  // A fixed seed repeats the same sequence on every run. With 40 offsets for 1500 messages, ties
  // are frequent.
  std::mt19937 random(7);
  std::vector<IMidiMsg> sent;
  for (int i = 0; i < 1500; ++i) {
    // The arrival number is data2 * 128 + data1, which keeps data1 within seven bits: message 1499
    // carries 91 and 11.
    const IMidiMsg msg(static_cast<int>(random() % 40), 0x90, static_cast<uint8_t>(i % 128),
                       static_cast<uint8_t>(i / 128));
    sent.push_back(msg);
    EXPECT_TRUE(queue.Add(msg));
  }
  EXPECT_EQ(queue.GetSize(), 2048);
  // The sort must be stable: equal offsets have to stay in arrival order for this to serve as the
  // reference.
  std::stable_sort(sent.begin(), sent.end(),
                   [](const IMidiMsg& a, const IMidiMsg& b) { return a.mOffset < b.mOffset; });
  const std::vector<IMidiMsg> got = drain(queue);
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].mOffset, sent[i].mOffset) << i;
    EXPECT_EQ(got[i].mData1, sent[i].mData1) << i;
    EXPECT_EQ(got[i].mData2, sent[i].mData2) << i;
  }
}

TEST(IMidiQueue, AFullQueueDropsTheNewMessageAndCountsItButNeverGrows) {
  IMidiQueue queue(4);
  for (int offset : {5, 9, 1, 7}) EXPECT_TRUE(queue.Add(IMidiMsg(offset, 0x90, 60, 100)));
  // An earlier offset does not push a queued message out: the newcomer is the one dropped.
  EXPECT_FALSE(queue.Add(IMidiMsg(0, 0x80, 61, 0)));
  // A later offset is refused just the same, so fullness alone decides.
  EXPECT_FALSE(queue.Add(IMidiMsg(20, 0x80, 62, 0)));
  EXPECT_EQ(queue.NDropped(), 2);
  EXPECT_EQ(queue.GetSize(), 4);
  // A handled message makes room again.
  queue.Remove();
  // Remove took offset 1 from the front, so 8 fits and lands between 7 and 9.
  EXPECT_TRUE(queue.Add(IMidiMsg(8, 0xB0, 1, 2)));
  std::vector<int> offsets;
  for (const IMidiMsg& msg : drain(queue)) offsets.push_back(msg.mOffset);
  EXPECT_EQ(offsets, (std::vector<int>{5, 7, 8, 9}));
  EXPECT_EQ(queue.NDropped(), 2);
}

TEST(IMidiQueue, FlushCarriesTheRestIntoTheNextBlock) {
  IMidiQueue queue(512);
  for (int offset : {10, 150, 130, 40}) queue.Add(IMidiMsg(offset, 0x90, 60, 100));
  // The block of 100 frames handled what fell inside it.
  while (!queue.Empty() && queue.Peek().mOffset < 100) queue.Remove();
  // Flush subtracts the block length from what is left: 130 becomes 30 and 150 becomes 50.
  queue.Flush(100);
  ASSERT_EQ(queue.ToDo(), 2);
  EXPECT_EQ(queue.Peek().mOffset, 30);
  // A message of the new block lands between the carried ones.
  queue.Add(IMidiMsg(40, 0x80, 60, 0));
  const std::vector<IMidiMsg> got = drain(queue);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].mOffset, 30);
  EXPECT_EQ(got[1].mOffset, 40);
  EXPECT_EQ(got[1].mStatus, 0x80);
  EXPECT_EQ(got[2].mOffset, 50);
}

TEST(IMidiQueue, RefillsAfterRemovalsWithoutDropping) {
  IMidiQueue queue(512);
  // In total 4000 messages pass through 512 places with at most 400 waiting, so a drop here would
  // mean that removed places are not reused.
  for (int round = 0; round < 10; ++round) {
    for (int i = 0; i < 400; ++i) queue.Add(IMidiMsg(i, 0x90, 1, 1));
    for (int i = 0; i < 400; ++i) queue.Remove();
  }
  EXPECT_EQ(queue.NDropped(), 0);
  EXPECT_TRUE(queue.Empty());
}

TEST(IMidiMsg, DecodesTypeAndChannel) {
  struct Case {
    uint8_t status;
    IMidiMsg::EStatusMsg type;
    int channel;
  };
  const Case cases[] = {
      {0x80, IMidiMsg::kNoteOff, 0},         {0x9F, IMidiMsg::kNoteOn, 15},
      {0xA3, IMidiMsg::kPolyAftertouch, 3},  {0xB0, IMidiMsg::kControlChange, 0},
      {0xC1, IMidiMsg::kProgramChange, 1},   {0xD2, IMidiMsg::kChannelAftertouch, 2},
      {0xE4, IMidiMsg::kPitchWheel, 4},      {0xF0, IMidiMsg::kNone, 0},
      {0xF8, IMidiMsg::kNone, 8},            {0x45, IMidiMsg::kNone, 5},
  };
  for (const Case& c : cases) {
    // The channel is the low four bits whatever the type, so 0xF8 gives 8 although its type is
    // kNone.
    const IMidiMsg msg(0, c.status, 0, 0);
    EXPECT_EQ(msg.StatusMsg(), c.type) << int(c.status);
    EXPECT_EQ(msg.Channel(), c.channel) << int(c.status);
  }
  IMidiMsg bend;
  // The centre is 8192 of the 14-bit range, or 64 * 128 + 0, hence data bytes 0 and 64; channel 2
  // goes into the low bits of 0xE2.
  bend.MakePitchWheelMsg(0.0, 2);
  EXPECT_EQ(bend.mStatus, 0xE2);
  EXPECT_EQ(bend.mData1, 0);
  EXPECT_EQ(bend.mData2, 64);
  bend.MakePitchWheelMsg(-1.0);
  EXPECT_EQ(bend.mData1, 0);
  EXPECT_EQ(bend.mData2, 0);
}
