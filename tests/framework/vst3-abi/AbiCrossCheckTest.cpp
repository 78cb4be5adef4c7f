// Our VST3 declarations against Debian's copy of the interface headers (juce-modules-source-data):
// the same identifiers, the same method slots in every vtable, the same struct sizes and field
// offsets. Those headers are read by this test only; nothing we build or ship includes them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "framework/vst3/Vst3Abi.h"

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace {

namespace S = Steinberg;
namespace SV = Steinberg::Vst;

// Turns a 16-byte interface identifier into 32 uppercase hex digits, so that EXPECT_EQ compares
// contents and a failure prints both identifiers in readable form. Handing it the raw arrays would
// compare their addresses. The caller must pass at least 16 readable bytes; no terminator is
// needed.
std::string hex(const char* bytes) {
  std::string text;
  // Two hex digits and the terminating zero that snprintf writes.
  char digits[3];
  // The length is fixed because an identifier may hold zero bytes, so it can't be walked like a C
  // string.
  for (int i = 0; i < 16; ++i) {
    // The cast matters where char is signed: a byte such as 0xAE would be widened to 0xFFFFFFAE,
    // print as eight digits and be cut to "FF". Through unsigned char it prints as "AE". The 02
    // keeps the leading zero, so 0x0D gives "0D" and each byte takes exactly two places.
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(bytes[i]));
    text += digits;
  }
  return text;
}

// Host and plug-in find each other's interfaces at run time by these 16 bytes, through
// queryInterface and createInstance. A wrong byte therefore still compiles and shows up only as an
// interface that the other side doesn't recognise. Each row puts our iid beside the SDK constant
// for the same interface and compares the two as hex text.
TEST(Vst3AbiCrossCheck, InterfaceIdentifiersAreThePublishedOnes) {
  struct Case {
    const char* name;
    // A reference, so the row points at the interface's own static identifier and copies nothing.
    // If one of our interfaces derives from another and lacks an iid of its own, name lookup finds
    // the base's iid; the row then fails, because the published identifiers differ.
    const vst3::Uid& ours;
    // TUID is a plain array of 16 char, which can't be copied into a member by an initializer. The
    // reference gets round that and also keeps the length in the type, so an array of another size
    // wouldn't bind.
    const S::TUID& theirs;
  };
  // The rows are written by hand: an interface added to Vst3Abi.h is compared only once it has a
  // row here. The SDK side lies in two namespaces, S for the base, view and Linux interfaces and
  // SV for the audio and controller ones.
  const Case cases[] = {
      {"FUnknown", vst3::FUnknown::iid, S::FUnknown_iid},
      {"IPluginBase", vst3::IPluginBase::iid, S::IPluginBase_iid},
      {"IPluginFactory", vst3::IPluginFactory::iid, S::IPluginFactory_iid},
      {"IPluginFactory2", vst3::IPluginFactory2::iid, S::IPluginFactory2_iid},
      {"IPluginFactory3", vst3::IPluginFactory3::iid, S::IPluginFactory3_iid},
      {"IBStream", vst3::IBStream::iid, S::IBStream_iid},
      {"IComponent", vst3::IComponent::iid, SV::IComponent_iid},
      {"IAudioProcessor", vst3::IAudioProcessor::iid, SV::IAudioProcessor_iid},
      {"IProcessContextRequirements", vst3::IProcessContextRequirements::iid,
       SV::IProcessContextRequirements_iid},
      {"IEventList", vst3::IEventList::iid, SV::IEventList_iid},
      {"IParamValueQueue", vst3::IParamValueQueue::iid, SV::IParamValueQueue_iid},
      {"IParameterChanges", vst3::IParameterChanges::iid, SV::IParameterChanges_iid},
      {"IComponentHandler", vst3::IComponentHandler::iid, SV::IComponentHandler_iid},
      {"IEditController", vst3::IEditController::iid, SV::IEditController_iid},
      {"IMidiMapping", vst3::IMidiMapping::iid, SV::IMidiMapping_iid},
      {"IHostApplication", vst3::IHostApplication::iid, SV::IHostApplication_iid},
      {"Linux::IEventHandler", vst3::Linux::IEventHandler::iid, S::Linux::IEventHandler_iid},
      {"Linux::ITimerHandler", vst3::Linux::ITimerHandler::iid, S::Linux::ITimerHandler_iid},
      {"Linux::IRunLoop", vst3::Linux::IRunLoop::iid, S::Linux::IRunLoop_iid},
      {"IPlugView", vst3::IPlugView::iid, S::IPlugView_iid},
      {"IPlugFrame", vst3::IPlugFrame::iid, S::IPlugFrame_iid},
      {"IPlugViewContentScaleSupport", vst3::IPlugViewContentScaleSupport::iid,
       S::IPlugViewContentScaleSupport_iid},
  };
  // EXPECT_EQ carries on after a mismatch, so one run lists all the identifiers that differ, each
  // with its interface name.
  for (const Case& c : cases) EXPECT_EQ(hex(c.ours.bytes), hex(c.theirs)) << c.name;
}

// A pointer to a virtual member function holds 1 + the slot's byte offset in the vtable
// (Itanium C++ ABI), so two declarations agree on a method's place when these numbers agree.
template <typename F>
std::ptrdiff_t slotOf(F function) {
  // In the Itanium ABI a pointer to member function is a pair: the function word and an adjustment
  // for this. An ABI that uses another size, such as a single word, stops the build here, before
  // the memcpy below could read past the end of the pointer.
  static_assert(sizeof(F) == 2 * sizeof(std::ptrdiff_t));
  // The function word lands in words[0] and the adjustment in words[1]. Only the first is used,
  // since the slot is all that gets compared.
  std::ptrdiff_t words[2];
  // C++ has no cast from a member pointer to an integer, so the object's bytes are copied out
  // instead.
  std::memcpy(words, &function, sizeof words);
  // Takes off the 1 and divides by the size of a vtable entry. With 8-byte pointers the first
  // method holds 1 and gives slot 0, the third holds 17 and gives 2, the fourth holds 25 and gives
  // 3. The method must be virtual: for any other the word is a code address and the result means
  // nothing. The cast keeps the division signed, as ptrdiff_t is.
  return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// Builds one table row from a single method name: SLOT(vst3::IBStream, S::IBStream, seek) becomes
// the text "vst3::IBStream::seek" and the two slots. Since the name is used on both sides, a
// method spelled differently in either fails to compile. An overloaded method would not compile
// either, because slotOf couldn't deduce its type. The two sides are deduced separately, so
// parameter and return types are not compared, only the position.
#define SLOT(ours, theirs, method) {#ours "::" #method, slotOf(&ours::method), slotOf(&theirs::method)}

// A caller in another binary reaches a method by its position in the vtable and never by its name.
// Were addRef and release swapped in our declaration, the code would still compile, yet a host's
// addRef would run our release. The slots count from the top of the vtable with the inherited
// methods first, so a missing or additional base method also shows, as a shift in the rows of the
// derived interface.
TEST(Vst3AbiCrossCheck, EveryMethodSitsInThePublishedVtableSlot) {
  struct Case {
    const char* name;
    // Signed like the result of slotOf, so the braces of a row need no narrowing conversion.
    std::ptrdiff_t ours;
    std::ptrdiff_t theirs;
  };
  // Derived interfaces list just the methods they add: IPluginFactory2 has getClassInfo2 alone,
  // and the methods it inherits are covered by the IPluginFactory rows. The order of the rows has
  // no effect, because each slot is read from the declaration itself.
  const Case cases[] = {
      SLOT(vst3::FUnknown, S::FUnknown, queryInterface),
      SLOT(vst3::FUnknown, S::FUnknown, addRef),
      SLOT(vst3::FUnknown, S::FUnknown, release),
      SLOT(vst3::IPluginBase, S::IPluginBase, initialize),
      SLOT(vst3::IPluginBase, S::IPluginBase, terminate),
      SLOT(vst3::IPluginFactory, S::IPluginFactory, getFactoryInfo),
      SLOT(vst3::IPluginFactory, S::IPluginFactory, countClasses),
      SLOT(vst3::IPluginFactory, S::IPluginFactory, getClassInfo),
      SLOT(vst3::IPluginFactory, S::IPluginFactory, createInstance),
      SLOT(vst3::IPluginFactory2, S::IPluginFactory2, getClassInfo2),
      SLOT(vst3::IPluginFactory3, S::IPluginFactory3, getClassInfoUnicode),
      SLOT(vst3::IPluginFactory3, S::IPluginFactory3, setHostContext),
      SLOT(vst3::IBStream, S::IBStream, read),
      SLOT(vst3::IBStream, S::IBStream, write),
      SLOT(vst3::IBStream, S::IBStream, seek),
      SLOT(vst3::IBStream, S::IBStream, tell),
      SLOT(vst3::IComponent, SV::IComponent, getControllerClassId),
      SLOT(vst3::IComponent, SV::IComponent, setIoMode),
      SLOT(vst3::IComponent, SV::IComponent, getBusCount),
      SLOT(vst3::IComponent, SV::IComponent, getBusInfo),
      SLOT(vst3::IComponent, SV::IComponent, getRoutingInfo),
      SLOT(vst3::IComponent, SV::IComponent, activateBus),
      SLOT(vst3::IComponent, SV::IComponent, setActive),
      SLOT(vst3::IComponent, SV::IComponent, setState),
      SLOT(vst3::IComponent, SV::IComponent, getState),
      SLOT(vst3::IAudioProcessor, SV::IAudioProcessor, setBusArrangements),
      SLOT(vst3::IAudioProcessor, SV::IAudioProcessor, getBusArrangement),
      SLOT(vst3::IAudioProcessor, SV::IAudioProcessor, canProcessSampleSize),
      SLOT(vst3::IAudioProcessor, SV::IAudioProcessor, getLatencySamples),
      SLOT(vst3::IAudioProcessor, SV::IAudioProcessor, setupProcessing),
      SLOT(vst3::IAudioProcessor, SV::IAudioProcessor, setProcessing),
      SLOT(vst3::IAudioProcessor, SV::IAudioProcessor, process),
      SLOT(vst3::IAudioProcessor, SV::IAudioProcessor, getTailSamples),
      SLOT(vst3::IProcessContextRequirements, SV::IProcessContextRequirements,
           getProcessContextRequirements),
      SLOT(vst3::IEventList, SV::IEventList, getEventCount),
      SLOT(vst3::IEventList, SV::IEventList, getEvent),
      SLOT(vst3::IEventList, SV::IEventList, addEvent),
      SLOT(vst3::IParamValueQueue, SV::IParamValueQueue, getParameterId),
      SLOT(vst3::IParamValueQueue, SV::IParamValueQueue, getPointCount),
      SLOT(vst3::IParamValueQueue, SV::IParamValueQueue, getPoint),
      SLOT(vst3::IParamValueQueue, SV::IParamValueQueue, addPoint),
      SLOT(vst3::IParameterChanges, SV::IParameterChanges, getParameterCount),
      SLOT(vst3::IParameterChanges, SV::IParameterChanges, getParameterData),
      SLOT(vst3::IParameterChanges, SV::IParameterChanges, addParameterData),
      SLOT(vst3::IComponentHandler, SV::IComponentHandler, beginEdit),
      SLOT(vst3::IComponentHandler, SV::IComponentHandler, performEdit),
      SLOT(vst3::IComponentHandler, SV::IComponentHandler, endEdit),
      SLOT(vst3::IComponentHandler, SV::IComponentHandler, restartComponent),
      SLOT(vst3::IEditController, SV::IEditController, setComponentState),
      SLOT(vst3::IEditController, SV::IEditController, setState),
      SLOT(vst3::IEditController, SV::IEditController, getState),
      SLOT(vst3::IEditController, SV::IEditController, getParameterCount),
      SLOT(vst3::IEditController, SV::IEditController, getParameterInfo),
      SLOT(vst3::IEditController, SV::IEditController, getParamStringByValue),
      SLOT(vst3::IEditController, SV::IEditController, getParamValueByString),
      SLOT(vst3::IEditController, SV::IEditController, normalizedParamToPlain),
      SLOT(vst3::IEditController, SV::IEditController, plainParamToNormalized),
      SLOT(vst3::IEditController, SV::IEditController, getParamNormalized),
      SLOT(vst3::IEditController, SV::IEditController, setParamNormalized),
      SLOT(vst3::IEditController, SV::IEditController, setComponentHandler),
      SLOT(vst3::IEditController, SV::IEditController, createView),
      SLOT(vst3::IMidiMapping, SV::IMidiMapping, getMidiControllerAssignment),
      SLOT(vst3::IHostApplication, SV::IHostApplication, getName),
      SLOT(vst3::IHostApplication, SV::IHostApplication, createInstance),
      SLOT(vst3::Linux::IEventHandler, S::Linux::IEventHandler, onFDIsSet),
      SLOT(vst3::Linux::ITimerHandler, S::Linux::ITimerHandler, onTimer),
      SLOT(vst3::Linux::IRunLoop, S::Linux::IRunLoop, registerEventHandler),
      SLOT(vst3::Linux::IRunLoop, S::Linux::IRunLoop, unregisterEventHandler),
      SLOT(vst3::Linux::IRunLoop, S::Linux::IRunLoop, registerTimer),
      SLOT(vst3::Linux::IRunLoop, S::Linux::IRunLoop, unregisterTimer),
      SLOT(vst3::IPlugView, S::IPlugView, isPlatformTypeSupported),
      SLOT(vst3::IPlugView, S::IPlugView, attached),
      SLOT(vst3::IPlugView, S::IPlugView, removed),
      SLOT(vst3::IPlugView, S::IPlugView, onWheel),
      SLOT(vst3::IPlugView, S::IPlugView, onKeyDown),
      SLOT(vst3::IPlugView, S::IPlugView, onKeyUp),
      SLOT(vst3::IPlugView, S::IPlugView, getSize),
      SLOT(vst3::IPlugView, S::IPlugView, onSize),
      SLOT(vst3::IPlugView, S::IPlugView, onFocus),
      SLOT(vst3::IPlugView, S::IPlugView, setFrame),
      SLOT(vst3::IPlugView, S::IPlugView, canResize),
      SLOT(vst3::IPlugView, S::IPlugView, checkSizeConstraint),
      SLOT(vst3::IPlugFrame, S::IPlugFrame, resizeView),
      SLOT(vst3::IPlugViewContentScaleSupport, S::IPlugViewContentScaleSupport, setContentScaleFactor),
  };
  // One method inserted or left out moves the ones declared after it, so a single mistake can fail
  // a run of rows. The first failing row of an interface is the place to look.
  for (const Case& c : cases) EXPECT_EQ(c.ours, c.theirs) << c.name;
}

// Compares the whole size, padding at the end included. It would miss two fields of equal size
// that changed places, which is what the FIELD rows are for.
#define SIZE(ours, theirs) {#ours, sizeof(ours), sizeof(theirs)}
// Takes one field name for both structs, so our fields must keep the SDK's spelling,
// continousTimeSamples among them. Only the offset is compared: an int32 and a float at the same
// place would pass.
#define FIELD(ours, theirs, field) {#ours "." #field, offsetof(ours, field), offsetof(theirs, field)}

// These structs cross the border between host and plug-in by pointer or reference, and each side
// reads them with the offsets it was compiled with. Size and offsets therefore have to agree to
// the byte.
TEST(Vst3AbiCrossCheck, StructsHaveThePublishedSizesAndOffsets) {
  struct Case {
    const char* name;
    // Holds a size in rows made by SIZE and an offset in rows made by FIELD, in bytes both times.
    size_t ours;
    size_t theirs;
  };
  // With 8-byte pointers ProcessData shows why offsets matter: five 4-byte integers fill bytes 0
  // to 19, four bytes of padding follow, and inputs starts at 24. The first member of a
  // standard-layout struct is at offset 0 by the language, so a row for it would tell nothing.
  // Structs with a SIZE row alone, such as RoutingInfo and DataEvent, are compared by extent and
  // not by field order.
  const Case cases[] = {
      SIZE(vst3::PFactoryInfo, S::PFactoryInfo),
      SIZE(vst3::ViewRect, S::ViewRect),
      FIELD(vst3::ViewRect, S::ViewRect, top),
      FIELD(vst3::ViewRect, S::ViewRect, bottom),
      FIELD(vst3::PFactoryInfo, S::PFactoryInfo, url),
      FIELD(vst3::PFactoryInfo, S::PFactoryInfo, email),
      FIELD(vst3::PFactoryInfo, S::PFactoryInfo, flags),
      SIZE(vst3::PClassInfo, S::PClassInfo),
      FIELD(vst3::PClassInfo, S::PClassInfo, cardinality),
      FIELD(vst3::PClassInfo, S::PClassInfo, category),
      FIELD(vst3::PClassInfo, S::PClassInfo, name),
      SIZE(vst3::PClassInfo2, S::PClassInfo2),
      FIELD(vst3::PClassInfo2, S::PClassInfo2, classFlags),
      FIELD(vst3::PClassInfo2, S::PClassInfo2, subCategories),
      FIELD(vst3::PClassInfo2, S::PClassInfo2, vendor),
      FIELD(vst3::PClassInfo2, S::PClassInfo2, version),
      FIELD(vst3::PClassInfo2, S::PClassInfo2, sdkVersion),
      SIZE(vst3::PClassInfoW, S::PClassInfoW),
      FIELD(vst3::PClassInfoW, S::PClassInfoW, name),
      FIELD(vst3::PClassInfoW, S::PClassInfoW, classFlags),
      FIELD(vst3::PClassInfoW, S::PClassInfoW, subCategories),
      FIELD(vst3::PClassInfoW, S::PClassInfoW, vendor),
      FIELD(vst3::PClassInfoW, S::PClassInfoW, version),
      FIELD(vst3::PClassInfoW, S::PClassInfoW, sdkVersion),
      SIZE(vst3::BusInfo, SV::BusInfo),
      FIELD(vst3::BusInfo, SV::BusInfo, direction),
      FIELD(vst3::BusInfo, SV::BusInfo, channelCount),
      FIELD(vst3::BusInfo, SV::BusInfo, name),
      FIELD(vst3::BusInfo, SV::BusInfo, busType),
      FIELD(vst3::BusInfo, SV::BusInfo, flags),
      SIZE(vst3::RoutingInfo, SV::RoutingInfo),
      SIZE(vst3::ProcessSetup, SV::ProcessSetup),
      FIELD(vst3::ProcessSetup, SV::ProcessSetup, symbolicSampleSize),
      FIELD(vst3::ProcessSetup, SV::ProcessSetup, maxSamplesPerBlock),
      FIELD(vst3::ProcessSetup, SV::ProcessSetup, sampleRate),
      SIZE(vst3::AudioBusBuffers, SV::AudioBusBuffers),
      FIELD(vst3::AudioBusBuffers, SV::AudioBusBuffers, silenceFlags),
      FIELD(vst3::AudioBusBuffers, SV::AudioBusBuffers, channelBuffers32),
      FIELD(vst3::AudioBusBuffers, SV::AudioBusBuffers, channelBuffers64),
      SIZE(vst3::ProcessData, SV::ProcessData),
      FIELD(vst3::ProcessData, SV::ProcessData, symbolicSampleSize),
      FIELD(vst3::ProcessData, SV::ProcessData, numSamples),
      FIELD(vst3::ProcessData, SV::ProcessData, numInputs),
      FIELD(vst3::ProcessData, SV::ProcessData, numOutputs),
      FIELD(vst3::ProcessData, SV::ProcessData, inputs),
      FIELD(vst3::ProcessData, SV::ProcessData, outputs),
      FIELD(vst3::ProcessData, SV::ProcessData, inputParameterChanges),
      FIELD(vst3::ProcessData, SV::ProcessData, outputParameterChanges),
      FIELD(vst3::ProcessData, SV::ProcessData, inputEvents),
      FIELD(vst3::ProcessData, SV::ProcessData, outputEvents),
      FIELD(vst3::ProcessData, SV::ProcessData, processContext),
      SIZE(vst3::ProcessContext, SV::ProcessContext),
      FIELD(vst3::ProcessContext, SV::ProcessContext, sampleRate),
      FIELD(vst3::ProcessContext, SV::ProcessContext, projectTimeSamples),
      FIELD(vst3::ProcessContext, SV::ProcessContext, systemTime),
      FIELD(vst3::ProcessContext, SV::ProcessContext, continousTimeSamples),
      FIELD(vst3::ProcessContext, SV::ProcessContext, projectTimeMusic),
      FIELD(vst3::ProcessContext, SV::ProcessContext, barPositionMusic),
      FIELD(vst3::ProcessContext, SV::ProcessContext, cycleStartMusic),
      FIELD(vst3::ProcessContext, SV::ProcessContext, cycleEndMusic),
      FIELD(vst3::ProcessContext, SV::ProcessContext, tempo),
      FIELD(vst3::ProcessContext, SV::ProcessContext, timeSigNumerator),
      FIELD(vst3::ProcessContext, SV::ProcessContext, timeSigDenominator),
      FIELD(vst3::ProcessContext, SV::ProcessContext, chord),
      FIELD(vst3::ProcessContext, SV::ProcessContext, smpteOffsetSubframes),
      FIELD(vst3::ProcessContext, SV::ProcessContext, frameRate),
      FIELD(vst3::ProcessContext, SV::ProcessContext, samplesToNextClock),
      SIZE(vst3::Event, SV::Event),
      FIELD(vst3::Event, SV::Event, sampleOffset),
      FIELD(vst3::Event, SV::Event, ppqPosition),
      FIELD(vst3::Event, SV::Event, flags),
      FIELD(vst3::Event, SV::Event, type),
      FIELD(vst3::Event, SV::Event, noteOn),
      FIELD(vst3::Event, SV::Event, polyPressure),
      SIZE(vst3::NoteOnEvent, SV::NoteOnEvent),
      FIELD(vst3::NoteOnEvent, SV::NoteOnEvent, pitch),
      FIELD(vst3::NoteOnEvent, SV::NoteOnEvent, tuning),
      FIELD(vst3::NoteOnEvent, SV::NoteOnEvent, velocity),
      FIELD(vst3::NoteOnEvent, SV::NoteOnEvent, length),
      FIELD(vst3::NoteOnEvent, SV::NoteOnEvent, noteId),
      SIZE(vst3::NoteOffEvent, SV::NoteOffEvent),
      FIELD(vst3::NoteOffEvent, SV::NoteOffEvent, pitch),
      FIELD(vst3::NoteOffEvent, SV::NoteOffEvent, velocity),
      FIELD(vst3::NoteOffEvent, SV::NoteOffEvent, noteId),
      FIELD(vst3::NoteOffEvent, SV::NoteOffEvent, tuning),
      SIZE(vst3::PolyPressureEvent, SV::PolyPressureEvent),
      FIELD(vst3::PolyPressureEvent, SV::PolyPressureEvent, pitch),
      FIELD(vst3::PolyPressureEvent, SV::PolyPressureEvent, pressure),
      FIELD(vst3::PolyPressureEvent, SV::PolyPressureEvent, noteId),
      SIZE(vst3::DataEvent, SV::DataEvent),
      SIZE(vst3::NoteExpressionValueEvent, SV::NoteExpressionValueEvent),
      SIZE(vst3::NoteExpressionTextEvent, SV::NoteExpressionTextEvent),
      SIZE(vst3::ChordEvent, SV::ChordEvent),
      SIZE(vst3::ScaleEvent, SV::ScaleEvent),
      SIZE(vst3::LegacyMIDICCOutEvent, SV::LegacyMIDICCOutEvent),
      SIZE(vst3::ParameterInfo, SV::ParameterInfo),
      FIELD(vst3::ParameterInfo, SV::ParameterInfo, title),
      FIELD(vst3::ParameterInfo, SV::ParameterInfo, shortTitle),
      FIELD(vst3::ParameterInfo, SV::ParameterInfo, units),
      FIELD(vst3::ParameterInfo, SV::ParameterInfo, stepCount),
      FIELD(vst3::ParameterInfo, SV::ParameterInfo, defaultNormalizedValue),
      FIELD(vst3::ParameterInfo, SV::ParameterInfo, unitId),
      FIELD(vst3::ParameterInfo, SV::ParameterInfo, flags),
  };
  // A wrong field usually fails its struct's SIZE row and the offsets behind it too; the first
  // failing FIELD row lies nearest to the cause.
  for (const Case& c : cases) EXPECT_EQ(c.ours, c.theirs) << c.name;
}

// Constants are compiled into host and plug-in as bare numbers, so a wrong one raises no error at
// build or load time; a flag or result code would simply be read as something else.
TEST(Vst3AbiCrossCheck, ConstantsHaveThePublishedValues) {
  struct Case {
    const char* name;
    // Wide enough to hold enums, signed result codes and unsigned 32-bit values in one column
    // without loss. A difference in sign shows as well: 0xFFFFFFFF kept as unsigned becomes
    // 4294967295, while the same bits kept as a signed int become -1.
    long long ours;
    long long theirs;
  };
  // Written out without a macro because the constants live in different scopes: namespaces,
  // structs and interfaces. kStereo is cast since a speaker arrangement is an unsigned 64-bit
  // mask, which braces would turn into long long only for a constant that fits. The table is a
  // selection, so a constant newly taken into Vst3Abi.h needs its own row to be compared.
  const Case cases[] = {
      {"kResultOk", vst3::kResultOk, S::kResultOk},
      {"kResultFalse", vst3::kResultFalse, S::kResultFalse},
      {"kNoInterface", vst3::kNoInterface, S::kNoInterface},
      {"kInvalidArgument", vst3::kInvalidArgument, S::kInvalidArgument},
      {"kNotImplemented", vst3::kNotImplemented, S::kNotImplemented},
      {"kNotInitialized", vst3::kNotInitialized, S::kNotInitialized},
      {"kUnicode", vst3::PFactoryInfo::kUnicode, S::PFactoryInfo::kUnicode},
      {"kManyInstances", vst3::PClassInfo::kManyInstances, S::PClassInfo::kManyInstances},
      {"kAudio", vst3::kAudio, SV::kAudio},
      {"kEvent", vst3::kEvent, SV::kEvent},
      {"kOutput", vst3::kOutput, SV::kOutput},
      {"kAux", vst3::kAux, SV::kAux},
      {"kDefaultActive", vst3::BusInfo::kDefaultActive, SV::BusInfo::kDefaultActive},
      {"kStereo", static_cast<long long>(vst3::SpeakerArr::kStereo),
       static_cast<long long>(SV::SpeakerArr::kStereo)},
      {"kSample32", vst3::kSample32, SV::kSample32},
      {"kInfiniteTail", vst3::kInfiniteTail, SV::kInfiniteTail},
      {"kPlaying", vst3::ProcessContext::kPlaying, SV::ProcessContext::kPlaying},
      {"kTempoValid", vst3::ProcessContext::kTempoValid, SV::ProcessContext::kTempoValid},
      {"kProjectTimeMusicValid", vst3::ProcessContext::kProjectTimeMusicValid,
       SV::ProcessContext::kProjectTimeMusicValid},
      {"kTimeSigValid", vst3::ProcessContext::kTimeSigValid, SV::ProcessContext::kTimeSigValid},
      {"kNeedTempo", vst3::IProcessContextRequirements::kNeedTempo,
       SV::IProcessContextRequirements::kNeedTempo},
      {"kNeedTransportState", vst3::IProcessContextRequirements::kNeedTransportState,
       SV::IProcessContextRequirements::kNeedTransportState},
      {"kNeedProjectTimeMusic", vst3::IProcessContextRequirements::kNeedProjectTimeMusic,
       SV::IProcessContextRequirements::kNeedProjectTimeMusic},
      {"kNeedTimeSignature", vst3::IProcessContextRequirements::kNeedTimeSignature,
       SV::IProcessContextRequirements::kNeedTimeSignature},
      {"kNoteOnEvent", vst3::Event::kNoteOnEvent, SV::Event::kNoteOnEvent},
      {"kNoteOffEvent", vst3::Event::kNoteOffEvent, SV::Event::kNoteOffEvent},
      {"kPolyPressureEvent", vst3::Event::kPolyPressureEvent, SV::Event::kPolyPressureEvent},
      {"kCanAutomate", vst3::ParameterInfo::kCanAutomate, SV::ParameterInfo::kCanAutomate},
      {"kIsList", vst3::ParameterInfo::kIsList, SV::ParameterInfo::kIsList},
      {"kIsHidden", vst3::ParameterInfo::kIsHidden, SV::ParameterInfo::kIsHidden},
      {"kIsReadOnly", vst3::ParameterInfo::kIsReadOnly, SV::ParameterInfo::kIsReadOnly},
      {"kIsBypass", vst3::ParameterInfo::kIsBypass, SV::ParameterInfo::kIsBypass},
      {"kParamValuesChanged", vst3::kParamValuesChanged, SV::kParamValuesChanged},
      {"kAfterTouch", vst3::kAfterTouch, SV::kAfterTouch},
      {"kPitchBend", vst3::kPitchBend, SV::kPitchBend},
      {"kCountCtrlNumber", vst3::kCountCtrlNumber, SV::kCountCtrlNumber},
      {"kIBSeekEnd", vst3::IBStream::kIBSeekEnd, S::IBStream::kIBSeekEnd},
  };
  for (const Case& c : cases) EXPECT_EQ(c.ours, c.theirs) << c.name;
}

}  // namespace
