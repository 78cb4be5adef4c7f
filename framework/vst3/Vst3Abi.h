// The VST3 binary interface as far as this binding uses it: basic types, result codes, interface
// identifiers, the structs hosts and plug-ins exchange and the interfaces' virtual methods in their
// binary order. Declared from the published ABI (Linux, x86-64): no virtual destructors (a slot
// would move every method), the platform's default calling convention, structs in their natural
// alignment (the 4-byte packing of other platforms does not apply on Linux), identifiers as four
// 32-bit words stored big-endian byte by byte (the non-COM layout).
// tests/framework/vst3-abi checks every identifier, method slot, size and offset against Debian's
// copy of the interface headers.
//
// Sections: basic types and results, identifiers, factory, component and buses, processing,
// events, parameters and controller, host side, Linux run loop.
#pragma once

#include <cstdint>
#include <cstring>

namespace vst3 {

// ---- Basic types and results
using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using tresult = int32_t;
using TBool = uint8_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = TChar[128];
using FIDString = const char8*;
using TUID = char[16];
using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using TSamples = int64;
using TQuarterNotes = double;
using SpeakerArrangement = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using CtrlNumber = int16;
using Sample32 = float;
using Sample64 = double;

// Success is zero, so a bare truth test on a tresult reads backwards. kResultTrue shares 0 with
// kResultOk, while kResultFalse is 1, so a "no" answer is neither zero nor negative: testing for
// result < 0 catches only kNoInterface. Compare with the named codes.
enum : tresult {
  kNoInterface = -1,
  kResultOk = 0,
  kResultTrue = 0,
  kResultFalse = 1,
  kInvalidArgument = 2,
  kNotImplemented = 3,
  kInternalError = 4,
  kNotInitialized = 5,
  kOutOfMemory = 6,
};

// ---- Identifiers
// The 16 bytes of an identifier given as four words, most significant byte first.
struct Uid {
  TUID bytes;
  // Each word is shifted down byte by byte, so the result does not depend on the machine's byte
  // order. The first word of IPluginFactory's identifier, 0x7A4D811C, becomes 7A 4D 81 1C; a
  // memcpy of that word on x86-64 would give 1C 81 4D 7A and match no host's identifier.
  constexpr Uid(uint32 a, uint32 b, uint32 c, uint32 d)
      : bytes{char(a >> 24), char(a >> 16), char(a >> 8), char(a), char(b >> 24), char(b >> 16),
              char(b >> 8),  char(b),       char(c >> 24), char(c >> 16), char(c >> 8), char(c),
              char(d >> 24), char(d >> 16), char(d >> 8),  char(d)} {}
  // Takes a plain pointer because a TUID parameter decays to one. Null compares unequal; anything
  // else must point to 16 readable bytes. The compare is by length, since identifiers may hold
  // zero bytes and have no terminator.
  bool operator==(const char* other) const {
    return other != nullptr && std::memcmp(bytes, other, sizeof bytes) == 0;
  }
};

// ---- Base interface
class FUnknown {
 public:
  static constexpr Uid iid{0x00000000, 0x00000000, 0xC0000000, 0x00000046};
  // On success the caller receives a reference it must release. An override that keeps the
  // parameter name iid hides the class's static iid, so the comparison has to name the class, as
  // in FUnknown::iid.
  virtual tresult queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32 addRef() = 0;
  // Drops one reference and returns how many remain; the object disposes of itself at zero.
  // Holders must use this and not delete, because the interfaces have no virtual destructor to
  // reach the implementing class.
  virtual uint32 release() = 0;
};

// Its two methods take the slots right after FUnknown's three, so initialize is slot 3 and
// terminate slot 4 in both IComponent and IEditController. Anything added here would shift every
// later slot of those two.
class IPluginBase : public FUnknown {
 public:
  static constexpr Uid iid{0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625};
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;
};

// ---- Factory
struct PFactoryInfo {
  // Bit 2 is skipped: kComponentNonDiscardable is 8, not 4. The values are exchanged with hosts,
  // so the gap must stay.
  enum FactoryFlags : int32 {
    kNoFlags = 0,
    kClassesDiscardable = 1 << 0,
    kLicenseCheck = 1 << 1,
    kComponentNonDiscardable = 1 << 3,
    kUnicode = 1 << 4,
  };
  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  int32 flags;
};

// The fields add up to 16 + 4 + 32 + 64 = 116 bytes with no padding. The texts are fixed arrays
// inside the struct, so a writer must cut long strings to fit and leave room for the terminating
// zero.
struct PClassInfo {
  enum ClassCardinality : int32 { kManyInstances = 0x7FFFFFFF };
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
};

// Begins with the same fields at the same offsets as PClassInfo; classFlags follows at byte 116.
// From there on the two differ, so the larger struct may only be written where the caller passed a
// PClassInfo2.
struct PClassInfo2 {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char8 vendor[64];
  char8 version[64];
  char8 sdkVersion[64];
};

// Only name, vendor, version and sdkVersion are UTF-16; category and subCategories stay 8-bit. The
// wider name takes 128 bytes and moves classFlags from byte 116 to byte 180, so this struct cannot
// be filled through a PClassInfo2 pointer.
struct PClassInfoW {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char16 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};

class IPluginFactory : public FUnknown {
 public:
  static constexpr Uid iid{0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F};
  virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32 countClasses() = 0;
  virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
  // Although typed as strings, cid and iid carry 16 raw identifier bytes. String functions must
  // not be used on them: FUnknown's identifier, for one, starts with a zero byte and would look
  // empty.
  virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

// Each newer factory interface appends to the previous one: getClassInfo2 is slot 7, after the
// seven slots of IPluginFactory. One object can therefore answer queries for the older identifiers
// with the same pointer, but it must compare against each identifier, as each class's iid hides
// its base's.
class IPluginFactory2 : public IPluginFactory {
 public:
  static constexpr Uid iid{0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB};
  virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
 public:
  static constexpr Uid iid{0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931};
  virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
  virtual tresult setHostContext(FUnknown* context) = 0;
};

// ---- Streams
class IBStream : public FUnknown {
 public:
  static constexpr Uid iid{0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B};
  enum IStreamSeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
  // The result code alone does not tell how much arrived: a stream may deliver fewer bytes than
  // asked, and the count comes back through numBytesRead. Sizes are int32, so larger data has to
  // go in several calls.
  virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult tell(int64* pos) = 0;
};

// ---- Component and buses
enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum IoModes : int32 { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };

struct BusInfo {
  enum BusFlags : uint32 { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };
  MediaType mediaType;
  BusDirection direction;
  int32 channelCount;
  String128 name;
  BusType busType;
  uint32 flags;
};

struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  int32 channel;
};

class IComponent : public IPluginBase {
 public:
  static constexpr Uid iid{0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802};
  // The array parameter is really a pointer to the caller's 16 bytes, which the callee fills in.
  // sizeof classId gives 8, the size of a pointer, so copy with sizeof(TUID).
  virtual tresult getControllerClassId(TUID classId) = 0;
  virtual tresult setIoMode(IoMode mode) = 0;
  virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
  virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
  virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
  virtual tresult setActive(TBool state) = 0;
  // IEditController declares setState and getState with these same signatures. A class deriving
  // from both interfaces would have one override serving both, and could not tell the component's
  // state from the controller's.
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
};

// ---- Processing
namespace SpeakerArr {
constexpr SpeakerArrangement kEmpty = 0;
// One bit per speaker, so the number of set bits is the channel count: bits 0 and 1 give the value
// 3 and two channels.
constexpr SpeakerArrangement kStereo = (1u << 0) | (1u << 1);  // left, right
}  // namespace SpeakerArr

enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
constexpr uint32 kNoTail = 0;
constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

// The three int32 fields end at byte 12, and four bytes of padding put sampleRate at 16.
// maxSamplesPerBlock is the upper limit for numSamples in later process calls, so buffers can be
// sized from it before processing starts.
struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 maxSamplesPerBlock;
  SampleRate sampleRate;
};

struct AudioBusBuffers {
  int32 numChannels;
  // One bit per channel, channel 0 in the lowest: 3 marks both channels of a stereo bus as silent.
  // The field sits at byte 8, after four bytes of padding.
  uint64 silenceFlags;
  // Both members are the same pointer; symbolicSampleSize in ProcessData tells which type applies.
  // Reading kSample32 buffers through channelBuffers64 would run past their end, since each sample
  // would count as eight bytes instead of four.
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

struct Chord {
  uint8 keyNote;
  uint8 rootNote;
  int16 chordMask;
};

struct FrameRate {
  uint32 framesPerSecond;
  uint32 flags;
};

struct ProcessContext {
  // The Valid bits say which fields below may be read. A state of 0x602 is kPlaying (0x2),
  // kProjectTimeMusicValid (0x200) and kTempoValid (0x400): tempo and projectTimeMusic hold
  // values, but the time signature does not. Bits 0, 4 to 7 and 16 have no name here, so the
  // shifts are not consecutive.
  enum StatesAndFlags : uint32 {
    kPlaying = 1 << 1,
    kCycleActive = 1 << 2,
    kRecording = 1 << 3,
    kSystemTimeValid = 1 << 8,
    kProjectTimeMusicValid = 1 << 9,
    kTempoValid = 1 << 10,
    kBarPositionValid = 1 << 11,
    kCycleValid = 1 << 12,
    kTimeSigValid = 1 << 13,
    kSmpteValid = 1 << 14,
    kClockValid = 1 << 15,
    kContTimeValid = 1 << 17,
    kChordValid = 1 << 18,
  };
  uint32 state;
  double sampleRate;
  TSamples projectTimeSamples;
  int64 systemTime;
  TSamples continousTimeSamples;
  TQuarterNotes projectTimeMusic;
  TQuarterNotes barPositionMusic;
  TQuarterNotes cycleStartMusic;
  TQuarterNotes cycleEndMusic;
  double tempo;
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  Chord chord;
  int32 smpteOffsetSubframes;
  FrameRate frameRate;
  int32 samplesToNextClock;
};

class IParameterChanges;
class IEventList;

// Five int32 fields end at byte 20, and padding places the first pointer at 24; the whole is 80
// bytes. The host may leave processContext null, and may call with numSamples 0 just to deliver
// parameter changes, so neither may be taken for granted.
struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

class IAudioProcessor : public FUnknown {
 public:
  static constexpr Uid iid{0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D};
  virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                     SpeakerArrangement* outputs, int32 numOuts) = 0;
  virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
  virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
  virtual uint32 getLatencySamples() = 0;
  // The host calls this while the component is inactive, before IComponent::setActive(true);
  // setProcessing(true) comes after activation. Memory that depends on the block size or sample
  // rate is therefore best allocated before process runs on the audio thread.
  virtual tresult setupProcessing(ProcessSetup& setup) = 0;
  virtual tresult setProcessing(TBool state) = 0;
  virtual tresult process(ProcessData& data) = 0;
  virtual uint32 getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown {
 public:
  static constexpr Uid iid{0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0};
  // These bits are numbered independently of ProcessContext's state flags: kNeedTempo is 1 << 6
  // (64), while kTempoValid is 1 << 10 (1024). Never pass one set where the other is expected.
  enum Flags : uint32 {
    kNeedSystemTime = 1 << 0,
    kNeedContinousTime = 1 << 1,
    kNeedProjectTimeMusic = 1 << 2,
    kNeedBarPositionMusic = 1 << 3,
    kNeedCycleMusic = 1 << 4,
    kNeedSamplesToNextClock = 1 << 5,
    kNeedTempo = 1 << 6,
    kNeedTimeSignature = 1 << 7,
    kNeedChord = 1 << 8,
    kNeedFrameRate = 1 << 9,
    kNeedTransportState = 1 << 10,
  };
  virtual uint32 getProcessContextRequirements() = 0;
};

// ---- Events
struct NoteOnEvent {
  int16 channel;
  int16 pitch;
  float tuning;
  float velocity;  // 0..1
  int32 length;
  int32 noteId;
};

// The order differs from NoteOnEvent: velocity is at byte 4 here and byte 8 there, noteId at 8
// instead of 16. Reading a note-off through the noteOn member would take the velocity for the
// tuning. A noteId of -1 means no identifier was given, leaving channel and pitch to match by.
struct NoteOffEvent {
  int16 channel;
  int16 pitch;
  float velocity;
  int32 noteId;
  float tuning;
};

// Holds a pointer, not the bytes. Copying an Event copies just this pointer, so whoever keeps the
// event beyond the call must copy the size bytes too.
struct DataEvent {
  uint32 size;
  uint32 type;
  const uint8* bytes;
};

struct PolyPressureEvent {
  int16 channel;
  int16 pitch;
  float pressure;  // 0..1
  int32 noteId;
};

struct NoteExpressionValueEvent {
  uint32 typeId;
  int32 noteId;
  double value;
};

struct NoteExpressionTextEvent {
  uint32 typeId;
  int32 noteId;
  uint32 textLen;
  const TChar* text;
};

struct ChordEvent {
  int16 root;
  int16 bassNote;
  int16 mask;
  uint16 textLen;
  const TChar* text;
};

// mask comes second here but third in ChordEvent, where bassNote precedes it. Two bytes of padding
// after textLen still bring text to byte 8 in both.
struct ScaleEvent {
  int16 root;
  int16 mask;
  uint16 textLen;
  const TChar* text;
};

struct LegacyMIDICCOutEvent {
  uint8 controlNumber;
  int8 channel;
  int8 value;
  int8 value2;
};

struct Event {
  enum EventFlags : uint16 { kIsLive = 1 << 0, kUserReserved1 = 1 << 14, kUserReserved2 = 1 << 15 };
  enum EventTypes : uint16 {
    kNoteOnEvent = 0,
    kNoteOffEvent = 1,
    kDataEvent = 2,
    kPolyPressureEvent = 3,
    kNoteExpressionValueEvent = 4,
    kNoteExpressionTextEvent = 5,
    kChordEvent = 6,
    kScaleEvent = 7,
    // The highest uint16 value, far from the consecutive numbers above, so a table indexed by type
    // needs a separate case for it.
    kLegacyMIDICCOutEvent = 65535,
  };
  int32 busIndex;
  int32 sampleOffset;
  TQuarterNotes ppqPosition;
  uint16 flags;
  uint16 type;
  // type selects the one member that may be read. The union starts at byte 24, after four bytes of
  // padding behind type, and its largest member, NoteExpressionTextEvent, takes 24 bytes, which
  // makes every Event 48 bytes long.
  union {
    NoteOnEvent noteOn;
    NoteOffEvent noteOff;
    DataEvent data;
    PolyPressureEvent polyPressure;
    NoteExpressionValueEvent noteExpressionValue;
    NoteExpressionTextEvent noteExpressionText;
    ChordEvent chord;
    ScaleEvent scale;
    LegacyMIDICCOutEvent midiCCOut;
  };
};

class IEventList : public FUnknown {
 public:
  static constexpr Uid iid{0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44};
  virtual int32 getEventCount() = 0;
  virtual tresult getEvent(int32 index, Event& e) = 0;
  virtual tresult addEvent(Event& e) = 0;
};

// ---- Parameters and controller
class IParamValueQueue : public FUnknown {
 public:
  static constexpr Uid iid{0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA};
  virtual ParamID getParameterId() = 0;
  virtual int32 getPointCount() = 0;
  virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
  virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
};

class IParameterChanges : public FUnknown {
 public:
  static constexpr Uid iid{0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D};
  virtual int32 getParameterCount() = 0;
  virtual IParamValueQueue* getParameterData(int32 index) = 0;
  // id is passed by reference, which the ABI turns into a pointer. Changing it to a plain value
  // would compile on this side but hand the host a number where it expects an address.
  virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
};

struct ParameterInfo {
  enum ParameterFlags : int32 {
    kNoFlags = 0,
    kCanAutomate = 1 << 0,
    kIsReadOnly = 1 << 1,
    kIsWrapAround = 1 << 2,
    kIsList = 1 << 3,
    kIsHidden = 1 << 4,
    kIsProgramChange = 1 << 15,
    kIsBypass = 1 << 16,
  };
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  // Counts the steps between values, not the values: 3 means four settings, at normalized 0, 1/3,
  // 2/3 and 1, and 1 means an on/off switch.
  int32 stepCount;  // 0: continuous
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};

constexpr UnitID kRootUnitId = 0;

// Flags combine in a single restartComponent call: changed values plus changed latency is 4 | 8 =
// 12.
enum RestartFlags : int32 {
  kReloadComponent = 1 << 0,
  kIoChanged = 1 << 1,
  kParamValuesChanged = 1 << 2,
  kLatencyChanged = 1 << 3,
  kParamTitlesChanged = 1 << 4,
  kMidiCCAssignmentChanged = 1 << 5,
};

class IComponentHandler : public FUnknown {
 public:
  static constexpr Uid iid{0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6};
  virtual tresult beginEdit(ParamID id) = 0;
  virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult endEdit(ParamID id) = 0;
  virtual tresult restartComponent(int32 flags) = 0;
};

class IPlugView;

class IEditController : public IPluginBase {
 public:
  static constexpr Uid iid{0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E};
  // Receives what IComponent::getState wrote, so the controller can bring its parameter values in
  // line with the processor. Both sides must agree on that format; the controller's own data goes
  // through setState and getState below.
  virtual tresult setComponentState(IBStream* state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  virtual int32 getParameterCount() = 0;
  // Takes a position from 0 to getParameterCount() - 1, unlike the methods below, which take the
  // ParamID found in info.id. The two numbers need not be equal.
  virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
  // string points to the caller's buffer of 128 UTF-16 units, terminator included. sizeof string
  // is 8 here, so limits must come from sizeof(String128), which is 256 bytes.
  virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                        String128 string) = 0;
  virtual tresult getParamValueByString(ParamID id, TChar* string,
                                        ParamValue& valueNormalized) = 0;
  virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue getParamNormalized(ParamID id) = 0;
  virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  virtual IPlugView* createView(FIDString name) = 0;
};

// MIDI controller numbers as IMidiMapping asks for them: 0..127 control changes, then these.
enum ControllerNumbers : int16 {
  kAfterTouch = 128,
  kPitchBend = 129,
  // One past the last valid number, 129, and so the size for a table covering all controllers: 128
  // control changes plus two.
  kCountCtrlNumber = 130,
};

class IMidiMapping : public FUnknown {
 public:
  static constexpr Uid iid{0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5};
  virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel,
                                              CtrlNumber midiControllerNumber, ParamID& id) = 0;
};

// ---- Host side
class IHostApplication : public FUnknown {
 public:
  static constexpr Uid iid{0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5};
  virtual tresult getName(String128 name) = 0;
  // The identifiers are not const here, so an interface's constexpr iid.bytes cannot be passed
  // directly; the caller needs a writable TUID copy.
  virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};

// ---- Linux run loop (the host's UI-thread event loop)
namespace Linux {
using FileDescriptor = int;
using TimerInterval = uint64;  // milliseconds

class IEventHandler : public FUnknown {
 public:
  static constexpr Uid iid{0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983};
  virtual void onFDIsSet(FileDescriptor fd) = 0;
};

class ITimerHandler : public FUnknown {
 public:
  static constexpr Uid iid{0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9};
  virtual void onTimer() = 0;
};

class IRunLoop : public FUnknown {
 public:
  static constexpr Uid iid{0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389};
  virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
  // Only the handler is given, not the descriptor, so it must be the same pointer that was
  // registered.
  virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
  virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
  virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};
}  // namespace Linux

// ---- The editor view (pluginterfaces/gui): the plug-in's window inside the host's
// Sizes in physical pixels of the host's window.
struct ViewRect {
  int32 left = 0;
  int32 top = 0;
  int32 right = 0;
  int32 bottom = 0;
  // right and bottom lie just outside the rectangle: left 10 and right 410 give a width of 400.
  // Nothing is clamped, so swapped edges give a negative size.
  int32 getWidth() const { return right - left; }
  int32 getHeight() const { return bottom - top; }
};
static_assert(sizeof(ViewRect) == 16);

// The platform type a Linux host passes to attached: parent is an X11 Window (an XID).
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

class IPlugFrame;

class IPlugView : public FUnknown {
 public:
  static constexpr Uid iid{0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29};
  virtual tresult isPlatformTypeSupported(FIDString type) = 0;
  // For the X11 type, parent is a window number carried in a pointer. Convert it to an integer and
  // never dereference it.
  virtual tresult attached(void* parent, FIDString type) = 0;
  virtual tresult removed() = 0;
  virtual tresult onWheel(float distance) = 0;
  virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult getSize(ViewRect* size) = 0;
  virtual tresult onSize(ViewRect* newSize) = 0;
  virtual tresult onFocus(TBool state) = 0;
  virtual tresult setFrame(IPlugFrame* frame) = 0;
  virtual tresult canResize() = 0;
  virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

// The host's side of a view: the view asks it for a new size. On Linux it also offers the
// host's run loop (Linux::IRunLoop) through queryInterface.
class IPlugFrame : public FUnknown {
 public:
  static constexpr Uid iid{0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3};
  // A request, which the host may refuse. The view learns its granted size through
  // IPlugView::onSize, so it should not assume newSize took effect before that.
  virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

// The host tells the view how many physical pixels make one of its logical pixels.
class IPlugViewContentScaleSupport : public FUnknown {
 public:
  static constexpr Uid iid{0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F};
  using ScaleFactor = float;
  virtual tresult setContentScaleFactor(ScaleFactor factor) = 0;
};

// The module's entry points, as the host finds them with dlsym.
using GetFactoryProc = IPluginFactory* (*)();
using ModuleEntryProc = bool (*)(void* sharedLibraryHandle);
using ModuleExitProc = bool (*)();

}  // namespace vst3
