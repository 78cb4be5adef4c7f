// Tambrel as a host sees it, driven through the offline host: the module factory, construction
// (settings bootstrap, buses, tail), the reset and its start-up preset choice, the state frame
// with the host's bypass word, product information and the editor scale rule.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "plugin/Paths.h"
#include "plugin/Sequencer.h"
#include "plugin/Tambrel.h"
#include "core/Files.h"
#include "tests/support/TestSupport.h"

using testing_support::TempDataRoot;

namespace {

// One instance loaded through the module's factory, as a host loads it.
class HostedTambrel {
 public:
  // The front-end name passed here comes back in the "Format:" line of the product information,
  // which is why one test sets its own.
  explicit HostedTambrel(const char* frontEnd = "test host") {
    iplug::PluginFactory* factory = GetPluginFactory();
    host = std::make_unique<iplug::OfflineHost>(*factory, frontEnd);
    // GetPluginFactory hands out a counted reference on each call, so this release balances the
    // one taken two lines up. The host has been built from the factory by then.
    factory->release();
  }
  // The cast is unchecked. It holds because the factory describes a single class, and it needs an
  // instance that did load.
  Tambrel& plugin() { return static_cast<Tambrel&>(host->plugin()); }
  std::unique_ptr<iplug::OfflineHost> host;
};

// A sequencer block of eight empty tracks of 16 steps and the five default values.
std::vector<uint8_t> emptySequencerBlock() {
  Sequencer sequencer;
  // The first call, with no buffer and size 0, just returns the byte count. The second writes into
  // a block of exactly that size.
  std::vector<uint8_t> block(static_cast<size_t>(sequencer.writeState(nullptr, 0)));
  sequencer.writeState(block.data(), static_cast<int>(block.size()));
  return block;
}

// The engine block of an engine (a fresh one when null; its LFO shapes have random peaks).
std::vector<uint8_t> engineBlockOf(const BandSynth* source) {
  // Built even when a source is given, and then left unused. Because two fresh engines differ in
  // their random peaks, a chunk that is to be compared byte for byte must be made from the
  // plug-in's own engine.
  BandSynth fresh;
  const BandSynth& engine = source != nullptr ? *source : fresh;
  std::vector<uint8_t> block(static_cast<size_t>(engine.writeState(nullptr, 0)));
  engine.writeState(block.data(), static_cast<uint32_t>(block.size()));
  return block;
}

// A state chunk as the format defines it: magic, zero, version, the engine block of a fresh
// engine, the sequencer block, then (from 0x00010011) the name.
std::vector<uint8_t> stateBytes(const char* magic, int32_t version, const char* name,
                                const BandSynth* engine = nullptr) {
  std::vector<uint8_t> bytes(magic, magic + std::strlen(magic));
  bytes.push_back(0);
  // Least significant byte first, whatever the machine's order: 0x00020003 becomes 03 00 02 00.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(version >> (8 * i)));
  const std::vector<uint8_t> engineBlock = engineBlockOf(engine);
  bytes.insert(bytes.end(), engineBlock.begin(), engineBlock.end());
  const std::vector<uint8_t> block = emptySequencerBlock();
  bytes.insert(bytes.end(), block.begin(), block.end());
  // Null and "" differ: null adds nothing, as the versions without a name need, while "" adds a
  // lone zero byte, an empty name.
  if (name != nullptr) {
    bytes.insert(bytes.end(), name, name + std::strlen(name));
    bytes.push_back(0);
  }
  return bytes;
}

void writePreset(const std::string& relativePath, const std::vector<uint8_t>& bytes) {
  // A failed ASSERT in a helper returns from the helper alone; the calling test records the
  // failure but carries on without its preset.
  ASSERT_TRUE(writeFile(bytes.data(), bytes.size(), presetsFolderPath() + relativePath, true));
}

}  // namespace

TEST(TambrelFactory, DescribesOneInstrumentClass) {
  iplug::PluginFactory* factory = GetPluginFactory();
  iplug::PluginFactory* again = GetPluginFactory();
  EXPECT_EQ(factory, again);  // built once per process
  // Counts are compared with each other, not with a fixed number, since others in the same process
  // may hold references too. The two calls above account for at least two.
  const int references = factory->referenceCount();
  EXPECT_GE(references, 2);
  again->release();
  EXPECT_EQ(factory->referenceCount(), references - 1);

  EXPECT_EQ(factory->getFactoryInfo().vendor, "Quillmoor");
  EXPECT_EQ(factory->getFactoryInfo().flags, 16);
  ASSERT_EQ(factory->countClasses(), 1);
  const iplug::ClassInfo& info = *factory->getClassInfo(0);
  EXPECT_EQ(info.cid, (iplug::ClassID{0xF2AEE70D, 0x00DE4F4E, 0x516C6D72, 0x4F72766B}));
  EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
  EXPECT_EQ(info.category, "Audio Module Class");
  EXPECT_EQ(info.name, "Orvek");
  EXPECT_EQ(info.classFlags, 2u);
  EXPECT_EQ(info.subCategories, "Instrument|Synth");
  EXPECT_EQ(info.vendor, "Quillmoor");
  EXPECT_EQ(info.version, "2.0.3");
  EXPECT_EQ(info.sdkVersion, "VST 3.7.12");
  factory->release();
}

TEST(TambrelFactory, InstancesMadeFromSeveralThreadsAreIndependent) {
  TempDataRoot root;
  iplug::PluginFactory* factory = GetPluginFactory();
  // Sized before the threads start, so the elements never move and each thread writes its own slot
  // without a lock.
  std::vector<std::unique_ptr<iplug::IPlugVST3>> made(4);
  std::vector<std::thread> threads;
  for (auto& slot : made)
    threads.emplace_back([&slot, factory] { slot = factory->createInstance(factory->getClassInfo(0)->cid); });
  // All threads are joined before the first ASSERT: returning early with a joinable thread would
  // end the whole test program in std::terminate.
  for (auto& thread : threads) thread.join();
  for (auto& instance : made) ASSERT_NE(instance, nullptr);
  EXPECT_NE(made[0].get(), made[1].get());
  factory->release();
}

TEST(Tambrel, ConstructionConfiguresTheInstrumentAndWritesFirstSettings) {
  // The temporary root must exist before the plug-in is constructed, because construction already
  // reads and writes the settings below it. Declared first, it is also destroyed last, after the
  // host.
  TempDataRoot root;
  // Shows that the settings file read further down was written by the constructor and was not
  // there beforehand.
  ASSERT_FALSE(fileExists(userSettingsPath()));
  HostedTambrel hosted;
  ASSERT_TRUE(hosted.host->loaded()) << hosted.host->error();
  Tambrel& t = hosted.plugin();
  EXPECT_EQ(readTextFile(userSettingsPath()), "ui_theme\nDefault.txt\n");
  EXPECT_EQ(t.getUserSetting("ui_theme", false), "Default.txt");

  const iplug::Config& config = t.GetConfig();
  // The same version as the factory's "2.0.3" text, with the major number in the upper 16 bits and
  // one byte each for the other two. State chunks carry this number as well.
  EXPECT_EQ(config.vendorVersion, 0x00020003);
  EXPECT_EQ(config.uniqueID, iplug::fourCharCode("Orvk"));
  EXPECT_EQ(config.mfrID, iplug::fourCharCode("Qlmr"));
  EXPECT_EQ(config.plugType, iplug::kInstrument);
  EXPECT_TRUE(config.plugDoesMidiIn);
  EXPECT_EQ(t.GetLatency(), 64);
  EXPECT_TRUE(t.GetTailIsInfinite());
  EXPECT_EQ(t.NParams(), static_cast<int>(t.engine().exportList.size()));
  EXPECT_EQ(t.engine().soundFolder, soundsFolderPath());
  for (const Param& p : t.engine().params) EXPECT_EQ(p.listener, &t);
  EXPECT_EQ(t.themeText(), "");  // the built-in theme until an editor loads one
  EXPECT_EQ(t.CreateGraphics(), nullptr);  // no editor yet
  EXPECT_EQ(t.findGUI(), nullptr);

  // One to nine stereo output buses and no input.
  for (int buses = 1; buses <= 9; ++buses) {
    // Each bus is a stereo pair, so the range runs from 2 channels for one bus to 18 for nine; the
    // tenth bus is refused below.
    EXPECT_TRUE(hosted.host->setup(48000, 256, buses)) << buses;
    EXPECT_EQ(hosted.host->outputChannels(), 2 * buses);
  }
  EXPECT_FALSE(hosted.host->setup(48000, 256, 10));
}

TEST(Tambrel, ExistingSettingsAreReadNotRewritten) {
  TempDataRoot root;
  // Names and values alternate, one per line. The whole text is compared afterwards, so a rewrite
  // that merely added or reordered an entry would fail as well.
  const std::string text = "ui_size_percent\n150\nui_theme\nDark.txt\n";
  ASSERT_TRUE(writeTextFile(text, userSettingsPath()));
  HostedTambrel hosted;
  EXPECT_EQ(hosted.plugin().getUserSetting("ui_theme", false), "Dark.txt");
  EXPECT_EQ(readTextFile(userSettingsPath()), text);
}

// The settings and the MIDI export under the names the editor calls.
TEST(Tambrel, UserSettingsAndMidiExportByTheEditorsNames) {
  TempDataRoot root;
  // Two instances over one settings file, to show what each keeps for itself and what they share
  // through the file.
  HostedTambrel first, second;
  Tambrel& a = first.plugin();
  Tambrel& b = second.plugin();
  EXPECT_EQ(a.getUserSetting("ui_size_percent", false), "");
  EXPECT_TRUE(a.setUserSetting("ui_size_percent", "150"));
  // The new entry stands before ui_theme although ui_theme was written first, so the file does not
  // keep the order of insertion.
  EXPECT_EQ(readTextFile(userSettingsPath()), "ui_size_percent\n150\nui_theme\nDefault.txt\n");
  // With false the instance answers from the settings it already holds and misses what the other
  // one wrote. With true it reads the file again and finds 150.
  EXPECT_EQ(b.getUserSetting("ui_size_percent", false), "");
  EXPECT_EQ(b.getUserSetting("ui_size_percent", true), "150");
  // An empty value is refused, which fits with "" being the answer for a setting that does not
  // exist.
  EXPECT_FALSE(b.setUserSetting("ui_theme", ""));

  const std::string fixtures = testing_support::sourcePath("tests/fixtures/sequencer/");
  EXPECT_EQ(a.exportSequenceMidi(), sequenceExportPath());
  EXPECT_EQ(readFileBytes(sequenceExportPath()), readFileBytes(fixtures + "empty.mid"));
  a.sequencer().addStep(0, 0, 1024, 100);
  EXPECT_EQ(a.exportSequenceMidi(), sequenceExportPath());
  EXPECT_EQ(readFileBytes(sequenceExportPath()), readFileBytes(fixtures + "one_step.mid"));

  // A file where the export's folder should be: no path, and the user is told.
  std::filesystem::remove_all(dataFolderPath());
  ASSERT_TRUE(writeTextFile("x", root.path() + "Orvek Data"));
  // Cleared so that the file name found in the status text below must come from this failed export
  // and not from an earlier message.
  a.clearStatusText();
  EXPECT_EQ(a.exportSequenceMidi(), "");
  EXPECT_NE(std::string(a.statusText()).find("sequence_export.mid"), std::string::npos)
      << a.statusText();
}

TEST(Tambrel, BusNames) {
  TempDataRoot root;
  HostedTambrel hosted;
  struct Case {
    iplug::ERoute direction;
    int bus;
    const char* name;
  };
  const Case cases[] = {{iplug::kOutput, 0, "Main"}, {iplug::kOutput, 1, "Bus 1"},
                        {iplug::kOutput, 3, "Bus 3"}, {iplug::kOutput, 8, "Bus 8"},
                        {iplug::kInput, 0, ""},       {iplug::kInput, 2, ""}};
  for (const Case& c : cases) {
    // Starts non-empty so that the input cases, which expect "", prove that the name is
    // overwritten and not just left alone.
    std::string name = "stale";
    hosted.plugin().GetBusName(c.direction, c.bus, 9, name);
    EXPECT_EQ(name, c.name) << c.bus;
  }
}

TEST(Tambrel, EditorScaleFromThePercentSetting) {
  struct Case {
    const char* text;
    float scale;
  };
  // Whole percentages from 10 to 1000 are divided by 100; anything outside falls back to 1.0 and
  // is not clamped, so 9 gives 1.0 and not 0.1. Leading digits are enough ("125%" gives 1.25),
  // while text without a number and a number too long for an integer give 1.0.
  const Case cases[] = {{"9", 1.0f},    {"10", 0.1f},   {"150", 1.5f},   {"1000", 10.0f},
                        {"1001", 1.0f}, {"", 1.0f},     {"big", 1.0f},   {"-150", 1.0f},
                        {"125%", 1.25f}, {"99999999999999999999", 1.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(editorScaleForPercent(c.text), c.scale) << c.text;
}

// A preset qualifies when its name contains "start" in any case, and subfolders are searched too.
// Of the four files "a bass" does not match, "Broken Start" matches but has the wrong magic, and
// "My START kit" is reached before "z start later".
TEST(Tambrel, ResetChoosesTheStartupPresetOnce) {
  TempDataRoot root;
  const auto good = stateBytes("TambrlState", 0x00020003, "");
  writePreset("a bass.orvek", good);
  writePreset("Broken Start.orvek", stateBytes("NotAState!!", 0x00020003, ""));
  writePreset("kits/My START kit.orvek", good);
  writePreset("z start later.orvek", good);
  HostedTambrel hosted;
  Tambrel& t = hosted.plugin();
  EXPECT_EQ(t.loadCount(), 0);
  ASSERT_TRUE(hosted.host->setup(44100, 128, 1));
  // "Broken Start" is listed first but refused; the next match in listing order wins.
  EXPECT_EQ(t.presetName(), "My START kit");
  EXPECT_EQ(t.sampleRate(), 44100.0f);
  EXPECT_EQ(t.engine().sampleRate, 44100.0f);
  // Kept as a baseline. What matters is that later resets leave the count where it is, not how
  // many loads the first one took.
  const int loads = t.loadCount();
  EXPECT_GE(loads, 1);

  // Later resets, at the same or a new rate, choose nothing again.
  t.setPresetName("kept");
  ASSERT_TRUE(hosted.host->setup(44100, 128, 1));
  ASSERT_TRUE(hosted.host->setup(48000, 128, 1));
  EXPECT_EQ(t.presetName(), "kept");
  EXPECT_EQ(t.loadCount(), loads);
  EXPECT_EQ(t.engine().sampleRate, 48000.0f);
}

TEST(Tambrel, SetUpRefusesRatesTheEngineDoesNotServeAndKeepsThePreviousOne) {
  TempDataRoot root;
  HostedTambrel hosted;
  Tambrel& t = hosted.plugin();
  // Block size and bus count differ from those in the refused calls below (512 and 2 against 256
  // and 1), so a set-up that was applied in part before the refusal would show.
  ASSERT_TRUE(hosted.host->setup(48000, 512, 2));
  // Rendering 100 frames moves the engine into a hop, so that a reset can show up in
  // hopFramesLeft.
  ASSERT_TRUE(hosted.host->processBlock(100));
  const int hopLeft = t.engine().hopFramesLeft;
  for (const double rate : {30.0, 7999.0, 768001.0, 1e9}) {
    SCOPED_TRACE(rate);
    // Called on the plug-in directly, past the offline host, so the refusal seen is the plug-in's
    // own and the host still works with its 512-frame set-up afterwards.
    EXPECT_FALSE(t.SetupProcessing(rate, 256, 1));
    EXPECT_EQ(t.GetSampleRate(), 48000.0);
    EXPECT_EQ(t.GetBlockSize(), 512);
    EXPECT_EQ(t.NOutputBuses(), 2);
    EXPECT_EQ(t.sampleRate(), 48000.0f);
    EXPECT_EQ(t.engine().sampleRate, 48000.0f);
    EXPECT_EQ(t.engine().hopFramesLeft, hopLeft);  // no reset either
  }
  ASSERT_TRUE(hosted.host->processBlock(512));  // still processing at the old set-up
  // Both limits are themselves accepted, so the permitted range includes its ends.
  for (const float rate : {BandSynth::kMinSampleRate, BandSynth::kMaxSampleRate}) {
    EXPECT_TRUE(t.SetupProcessing(rate, 256, 1)) << rate;
    EXPECT_EQ(t.engine().sampleRate, rate);
  }
}

TEST(Tambrel, ARateChangeKeepsTheEffectSettingsAndIsNoEdit) {
  TempDataRoot root;
  HostedTambrel hosted;
  Tambrel& t = hosted.plugin();
  ASSERT_TRUE(hosted.host->setup(44100, 512, 1));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(hosted.host->processBlock(512));  // effects installed
  std::vector<float> values;
  for (int s = 0; s < kFxSlotCount; ++s) {
    Param* p = &t.engine().params[static_cast<size_t>(fxSlotParamIndex(s, FxSlotParam::kFirst))];
    for (int k = 0; k < 2; ++k) {
      p[k].setNormalized(k == 0 ? 0.3f : 0.8f);
      // Stores the value the Param arrived at, not the normalised input, so the later comparisons
      // can be exact whatever curve the Param has.
      values.push_back(p[k].value);
    }
  }
  // The setNormalized calls above may have counted as edits. From zero, anything counted at the
  // end must come from the rate change.
  t.setModificationCount(0);  // as after a save

  ASSERT_TRUE(hosted.host->setup(96000, 512, 1));
  // 40 blocks of 512 frames are 20480 frames, about 213 ms at 96 kHz.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(hosted.host->processBlock(512));  // fade out, re-create
  for (int s = 0; s < kFxSlotCount; ++s) {
    // Proves that the slot really runs at the new rate. Without this, unchanged values could just
    // mean that the effects had not been replaced yet.
    EXPECT_EQ(t.engine().fxSlots[s].sampleRate, 96000.0f) << s;
    const Param* p = &t.engine().params[static_cast<size_t>(fxSlotParamIndex(s, FxSlotParam::kFirst))];
    for (int k = 0; k < 2; ++k)
      EXPECT_EQ(p[k].value, values[static_cast<size_t>(2 * s + k)]) << s << " " << p[k].name;
  }
  EXPECT_EQ(t.modificationCount(), 0);

  // The next state carries the values, not the effects' defaults.
  iplug::IByteChunk state;
  ASSERT_TRUE(hosted.host->saveState(state));
  HostedTambrel other;
  ASSERT_TRUE(other.host->setup(96000, 512, 1));
  ASSERT_TRUE(other.host->restoreState(state));
  // The values are read after rendering, not straight after the restore, so that effects installed
  // during these blocks get their chance to overwrite them with defaults.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(other.host->processBlock(512));
  for (int s = 0; s < kFxSlotCount; ++s) {
    const Param* p =
        &other.plugin().engine().params[static_cast<size_t>(fxSlotParamIndex(s, FxSlotParam::kFirst))];
    for (int k = 0; k < 2; ++k) EXPECT_EQ(p[k].value, values[static_cast<size_t>(2 * s + k)]) << s;
  }
}

TEST(Tambrel, StartupChoiceWithoutAStartPresetOrWithNoPresets) {
  {
    TempDataRoot root;
    // Neither name contains "start", so the choice falls on one of the presets there are, and the
    // test accepts either.
    const auto good = stateBytes("TambrlState", 0x00020003, "");
    writePreset("one.orvek", good);
    writePreset("two.orvek", good);
    HostedTambrel hosted;
    ASSERT_TRUE(hosted.host->setup(48000, 128, 1));
    const std::string name = hosted.plugin().presetName();
    EXPECT_TRUE(name == "one" || name == "two") << name;
  }
  {
    TempDataRoot root;
    HostedTambrel hosted;
    ASSERT_TRUE(hosted.host->setup(48000, 128, 1));
    EXPECT_EQ(hosted.plugin().presetName(), "");
    // With nothing to choose from, the first reset still counts as one load, though no preset name
    // is set.
    EXPECT_EQ(hosted.plugin().loadCount(), 1);
  }
}

TEST(Tambrel, AStateRestoredBeforeTheFirstResetSkipsTheStartupChoice) {
  TempDataRoot root;
  writePreset("start.orvek", stateBytes("TambrlState", 0x00020003, ""));
  HostedTambrel hosted;
  iplug::IByteChunk stream;
  // The trailing asterisk marks a state saved with unsaved edits. It is stripped from the name on
  // loading and turns into a modification count of 100.
  const auto state = stateBytes("TambrlState", 0x00020003, "Project kit*");
  stream.PutBytes(state.data(), static_cast<int>(state.size()));
  // A host stream is the state followed by a four-byte bypass word; preset files end with the
  // state.
  const int32_t bypass = 0;
  stream.Put(&bypass);
  ASSERT_TRUE(hosted.host->restoreState(stream));
  ASSERT_TRUE(hosted.host->setup(48000, 128, 1));
  EXPECT_EQ(hosted.plugin().presetName(), "Project kit");
  EXPECT_EQ(hosted.plugin().modificationCount(), 100);
}

TEST(Tambrel, AHostHandingBackTheNewInstancesOwnStateLeavesTheStartupChoice) {
  // Ardour 7 reads a new instance's state and hands it back before it sets up processing; that
  // changes nothing, so the start-up preset still loads at the first reset. A project's state
  // restored afterwards (even one that holds a new instance's state) is loaded as ever.
  TempDataRoot root;
  writePreset("My start kit.orvek", stateBytes("TambrlState", 0x00020003, ""));
  HostedTambrel hosted;
  Tambrel& t = hosted.plugin();
  iplug::IByteChunk own;
  ASSERT_TRUE(hosted.host->saveState(own));
  ASSERT_TRUE(hosted.host->restoreState(own));
  // Still zero: bytes equal to the new instance's own state are accepted without being loaded,
  // which keeps the start-up choice open.
  EXPECT_EQ(t.loadCount(), 0);
  ASSERT_TRUE(hosted.host->setup(48000, 128, 1));
  EXPECT_EQ(t.presetName(), "My start kit");

  const int loads = t.loadCount();
  t.setPresetName("edited");
  // The same bytes as before, but after the first reset they are loaded like any other state: the
  // name becomes the empty one they hold and the count rises by one.
  ASSERT_TRUE(hosted.host->restoreState(own));
  EXPECT_EQ(t.presetName(), "");
  EXPECT_EQ(t.loadCount(), loads + 1);
}

TEST(Tambrel, HostStateKeepsNameAndBypassWordThroughRefusedAndShortStates) {
  TempDataRoot root;
  HostedTambrel hosted;
  Tambrel& t = hosted.plugin();
  t.setPresetName("Groove");
  // Any count above zero would do here. The state records no number, just the asterisk after the
  // name, so 3 comes back as 100.
  t.setModificationCount(3);
  t.SetBypassed(true);
  iplug::IByteChunk saved;
  ASSERT_TRUE(hosted.host->saveState(saved));
  // The chunk exactly as long as the state, then the word.
  const auto expected = stateBytes("TambrlState", 0x00020003, "Groove*", &t.engine());
  ASSERT_EQ(saved.Size(), static_cast<int>(expected.size()) + 4);
  EXPECT_EQ(std::vector<uint8_t>(saved.GetData(), saved.GetData() + expected.size()), expected);

  // Name and bypass are both moved away from the saved values first, so that finding them again
  // proves the restore set them.
  t.setPresetName("other");
  t.SetBypassed(false);
  ASSERT_TRUE(hosted.host->restoreState(saved));
  EXPECT_EQ(t.presetName(), "Groove");
  EXPECT_EQ(t.modificationCount(), 100);
  EXPECT_TRUE(t.GetBypassed());

  struct Case {
    const char* what;
    std::vector<uint8_t> state;
    const char* status;
  };
  // The version cases sit right at the limits: 0x00020004 is one above the current version, and
  // 2307 one below 2308, which is accepted further down.
  const Case refused[] = {
      {"wrong magic", stateBytes("TambrlStatf", 0x00020003, "x"),
       "The saved data is not recognized, possibly corrupted data."},
      {"newer", stateBytes("TambrlState", 0x00020004, "x"),
       "This preset was created with a newer version of Orvek. You need to upgrade to load this."},
      {"too old", stateBytes("TambrlState", 2307, nullptr),
       "This preset is too old to open with your version of Orvek, sorry!"},
      {"cut in the magic", std::vector<uint8_t>{'T', 'a', 'm', 'b'},
       "The saved data is not recognized, possibly corrupted data."},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    for (const int32_t word : {0, 1}) {
      t.setPresetName("before");
      // The switch is set opposite to the word in the stream, bypassed for 0 and not bypassed for
      // 1. If a refused stream's word were applied, the switch would flip and the check below
      // would catch it.
      t.SetBypassed(word == 0);
      iplug::IByteChunk stream;
      stream.PutBytes(c.state.data(), static_cast<int>(c.state.size()));
      stream.Put(&word);
      EXPECT_FALSE(hosted.host->restoreState(stream));
      EXPECT_EQ(t.GetBypassed(), word == 0);  // a refused stream leaves the switch
      EXPECT_EQ(t.presetName(), "before");
      EXPECT_STREQ(t.statusText(), c.status);
    }
  }
  // Versions without a name are read without one.
  for (const int32_t version : {2308, 0x00010010}) {
    iplug::IByteChunk stream;
    const auto state = stateBytes("TambrlState", version, nullptr);
    stream.PutBytes(state.data(), static_cast<int>(state.size()));
    const int32_t word = 0;
    stream.Put(&word);
    // A leftover name, so that "" afterwards shows that loading a nameless state clears the name
    // instead of keeping the old one.
    t.setPresetName("before");
    EXPECT_TRUE(hosted.host->restoreState(stream)) << version;
    EXPECT_EQ(t.presetName(), "") << version;
  }
}

TEST(Tambrel, LoadPresetKeepsHostSyncAndReportsUnreadableFiles) {
  TempDataRoot root;
  HostedTambrel hosted;
  Tambrel& t = hosted.plugin();
  writePreset("p.orvek", stateBytes("TambrlState", 0x00020003, "stored name"));
  Param& sync = t.sequencer().param(Sequencer::kHostSync);
  // The preset holds one fixed host-sync value, so trying both settings guarantees that one of
  // them differs from it and would be lost if the load replaced it.
  for (const float on : {0.0f, 1.0f}) {
    sync.setValue(on);
    EXPECT_TRUE(t.loadPreset(presetsFolderPath() + "p.orvek"));
    EXPECT_EQ(sync.value, on);
    EXPECT_EQ(t.presetName(), "p");  // the file's stem, not the stored name
  }
  const std::string missing = presetsFolderPath() + "missing.orvek";
  writePreset("empty.orvek", {});
  EXPECT_FALSE(t.loadPreset(missing));
  EXPECT_EQ(std::string(t.statusText()), "couldn't open preset: " + missing);
  // A preset that cannot be opened leaves the name of the last one loaded in place.
  EXPECT_EQ(t.presetName(), "p");
  EXPECT_FALSE(t.loadPreset(presetsFolderPath() + "empty.orvek"));
  // Bytes after the chunk: read, but not counted as loaded.
  auto longer = stateBytes("TambrlState", 0x00020003, "n");
  longer.push_back(7);
  writePreset("longer.orvek", longer);
  EXPECT_FALSE(t.loadPreset(presetsFolderPath() + "longer.orvek"));
}

TEST(Tambrel, ProductInformation) {
  TempDataRoot root;
  HostedTambrel hosted("unit test front end");
  Tambrel& t = hosted.plugin();
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  int major = 0, minor = 0;
  // Takes the first two numbers of the kernel release, so "6.8.0-generic" gives 6 and 8; a result
  // of 2 means both were found.
  ASSERT_EQ(std::sscanf(names.release, "%d.%d", &major, &minor), 2);
  char self[4096];
  // readlink adds no terminating zero, so the path is built below from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  const std::string head = "(hit ctrl+c to copy this)\r\n\r\nProduct: Orvek\r\nVersion: 2.0.3\r\n"
                           "Format: unit test front end\r\nArch: x86-64\r\nHost: " +
                           std::string(self, static_cast<size_t>(length)) + "\r\nOS: Linux " +
                           std::to_string(major) + "." + std::to_string(minor) + "\r\n";
  // Before processing is set up, buffer size and channels read -1 and the sample rate 0.
  EXPECT_EQ(t.productInfoText(), head + "Buffersize: -1\r\nSamplerate: 0\r\nChannels: -1\r\n");
  ASSERT_TRUE(hosted.host->setup(48000, 512, 1));
  ASSERT_TRUE(hosted.host->processBlock(512));
  EXPECT_EQ(t.productInfoText(), head + "Buffersize: 512\r\nSamplerate: 48000\r\nChannels: 2\r\n");
}

TEST(Tambrel, ABlockBeforeProcessingIsSetUpIsSafe) {
  // A host may process before it sets up processing (no sample rate yet): nothing may divide by
  // the missing rate or move the sequencer, and whatever is written is finite.
  TempDataRoot root;
  HostedTambrel hosted;
  Tambrel& plugin = hosted.plugin();
  // Started on purpose: a stopped sequencer would stay at position 0 anyway and the check below
  // would prove nothing.
  plugin.setSequencerRunning(Tambrel::SequencerRun::kStart);
  // Filled with a finite value, so the check passes for samples left untouched and fails just for
  // a NaN or infinity written by the plug-in.
  std::vector<float> left(64, 0.5f), right(64, 0.5f);
  float* outputs[2] = {left.data(), right.data()};
  // Calls the plug-in directly, since the point is to render without the host's set-up. The inputs
  // are null because the instrument has no input bus.
  for (int block = 0; block < 3; ++block) plugin.ProcessBlock(nullptr, outputs, 64);
  EXPECT_EQ(plugin.sequencer().hostRelativePosition(), 0.0);
  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
  }
}
