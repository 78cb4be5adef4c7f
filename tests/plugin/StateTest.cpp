// The state chunk and preset files: fixtures built with Python's struct from the byte layouts
// (tests/fixtures/state/make_fixtures.py), round trips of a non-default instance, through the host
// driver with its bypass word too, every prefix and random mutations of a valid chunk and of the
// host's stream (never a partial change), and the preset loader and saver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "plugin/Paths.h"
#include "plugin/Tambrel.h"
#include "core/Files.h"
#include "tests/support/TestSupport.h"

using testing_support::TempDataRoot;

namespace {

constexpr const char* kIncomplete =
    "The saved data is incomplete, possibly corrupted data. Nothing was loaded.";
constexpr const char* kNotRecognized = "The saved data is not recognized, possibly corrupted data.";

// A file that cannot be opened gives an empty vector rather than an error, so a caller has to
// check for emptiness itself.
std::vector<uint8_t> fixture(const std::string& name) {
  std::ifstream in(testing_support::sourcePath("tests/fixtures/state/" + name + ".state"),
                   std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Each line is a key followed by values separated by blanks. Lines repeating a key add to its
// list, and a key without values gets no entry, so at() throws for it.
std::map<std::string, std::vector<std::string>> expectedOf(const std::string& name) {
  std::ifstream in(testing_support::sourcePath("tests/fixtures/state/" + name + ".expected"));
  std::map<std::string, std::vector<std::string>> values;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    for (std::string v; fields >> v;) values[key].push_back(v);
  }
  return values;
}

// Works for states up to 64 KiB only. writeState returns the full length even when the buffer is
// too small, so a larger state fails the check here. The test with a larger state therefore sizes
// its own buffer.
std::vector<uint8_t> stateOf(const Tambrel& t) {
  std::vector<uint8_t> bytes(65536);
  const int n = t.writeState(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_LE(n, 65536);
  bytes.resize(static_cast<size_t>(n));
  return bytes;
}

// A blob file in the sounds folder, bent away from even so it is told apart from a fresh blob.
void writeSound(const std::string& name, float bend) {
  Blob blob;
  // Only the inner points move, on a scale of 96 over 40 steps. With bend 1.2, point 20 becomes
  // about 41.8 instead of the 48 of a straight line.
  for (Curve& x : blob.timeCurves)
    for (size_t i = 1; i + 1 < x.size(); ++i)
      x[i] = 96.0f * std::pow(static_cast<float>(i) / 40.0f, bend);
  blob.update();
  const std::vector<uint8_t> bytes = blob.toBytes();
  // A failed ASSERT leaves only this helper. The calling test carries on and fails later, where it
  // needs the sound.
  ASSERT_TRUE(writeFile(bytes.data(), bytes.size(), soundsFolderPath() + name + ".blob", true));
}

// Everything the chunk holds, away from its defaults.
void makeNonDefault(Tambrel& t) {
  for (size_t i = 0; i < t.engine().params.size(); i += 3) {
    Param& p = t.engine().params[i];
    p.setNormalized(std::fmod(0.37f * static_cast<float>(i) + 0.2f, 1.0f));
  }
  writeSound("kicks/deep", 1.2f);
  writeSound("snares/tight", 1.4f);
  t.engine().loadTrackSound(0, 0, "kicks/deep");
  t.engine().loadTrackSound(0, 1, "snares/tight.blob");
  t.engine().loadTrackSound(2, 1, "snares/tight");
  const float position[2] = {0.4f, 0.3f}, delta[2] = {0.02f, 0.03f}, radius[2] = {0.1f, 0.1f};
  t.engine().tracks[0].sounds.a.drag(position, delta, radius);  // edited: written with "*"
  t.engine().tracks[3].sounds.b.present = 0;
  t.engine().tracks[5].velocityCurve.setPoint(1, 1.0f, 0.6f, 0.3f);
  t.engine().lfoShapes[2].insertPoint(0.5f, 0.9f, -0.4f);
  t.engine().muteMask = 0x0082;
  t.engine().soloTrack = 6;
  t.sequencer().addStep(0, 0, 1024, 100);
  t.sequencer().addStep(0, 4096, 512, 77);
  t.sequencer().addStep(5, 2048, 1024, 64);
  t.sequencer().param(Sequencer::kBpm).setValue(131.0f);
  t.sequencer().param(Sequencer::kSwing).setValue(-12.0f);
  t.setPresetName("Night kit");
}

// One instance loaded through the module's factory, as a host loads it.
struct HostedTambrel {
  HostedTambrel() {
    // The factory is released only after the host has been built from it, and the host then owns
    // the instance for as long as this struct lives.
    iplug::PluginFactory* factory = GetPluginFactory();
    host = std::make_unique<iplug::OfflineHost>(*factory, "state test");
    factory->release();
  }
  // The cast holds because the module's factory creates a Tambrel.
  Tambrel& plugin() { return static_cast<Tambrel&>(host->plugin()); }
  std::unique_ptr<iplug::OfflineHost> host;
};

// What a refused read must leave alone besides the chunk's own contents.
struct Observed {
  std::vector<uint8_t> state;
  std::string name;
  int modifications;
  int selectedTrack;
  int undoPosition;
};

Observed observe(const Tambrel& t) {
  return {stateOf(t), t.presetName(), t.modificationCount(), t.selectedTrack(),
          t.undoHistory().position()};
}

// Compares through a second observe(), so a refused read that changed even one byte of the written
// state is caught. The text in what tells which prefix, round or fixture failed.
void expectUnchanged(const Tambrel& t, const Observed& before, const std::string& what) {
  const Observed after = observe(t);
  EXPECT_TRUE(after.state == before.state) << what;
  EXPECT_EQ(after.name, before.name) << what;
  EXPECT_EQ(after.modifications, before.modifications) << what;
  EXPECT_EQ(after.selectedTrack, before.selectedTrack) << what;
  EXPECT_EQ(after.undoPosition, before.undoPosition) << what;
}

}  // namespace

TEST(State, FixturesOfEveryVersionAndMagic) {
  struct Case {
    const char* file;
    bool accepted;
    const char* status;    // for refusals
    const char* name = "";    // for acceptances
    int modifications = 0;
    int engineVersion = 0;    // what the fixture's engine block stores
  };
  const Case cases[] = {
      {"current", true, "", "Night kit", 100, 4},
      {"clean", true, "", "Night kit", 0, 4},
      {"magic12", true, "", "Night kit", 100, 4},
      {"v2308", true, "", "", 0, 2},
      {"v65552", true, "", "", 0, 3},
      {"v65553", true, "", "Old kit", 0, 3},
      {"v2307", false, "This preset is too old to open with your version of Orvek, sorry!"},
      {"v131076", false,
       "This preset was created with a newer version of Orvek. You need to upgrade to load this."},
      {"badmagic", false, kNotRecognized},
      {"zeromagic", false, kNotRecognized},
      {"shortmagic", false, kNotRecognized},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDataRoot root;
    Tambrel t;
    const std::vector<uint8_t> bytes = fixture(c.file);
    ASSERT_FALSE(bytes.empty());
    t.setPresetName("before");
    const Observed before = observe(t);
    const int loads = t.loadCount();
    const int n = t.readState(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(t.loadCount(), loads + 1);
    if (!c.accepted) {
      EXPECT_EQ(n, 0);
      EXPECT_STREQ(t.statusText(), c.status);
      expectUnchanged(t, before, c.file);
      continue;
    }
    const auto expected = expectedOf(c.file);
    EXPECT_EQ(n, std::stoi(expected.at("length")[0]));
    EXPECT_EQ(n, static_cast<int>(bytes.size()));
    EXPECT_EQ(t.presetName(), c.name);
    EXPECT_EQ(t.modificationCount(), c.modifications);
    // Values: clamped to their ranges; those the block predates at their defaults.
    const std::vector<std::string>& params = expected.at("params");
    ASSERT_EQ(params.size(), t.engine().params.size());
    int defaults = 0;
    for (size_t i = 0; i < params.size(); ++i) {
      const Param& p = t.engine().params[i];
      if (params[i] == "nan") {
        EXPECT_EQ(p.value, p.defaultValue) << p.name;
        ++defaults;
      } else {
        Param reference = p;  // what the Param makes of the stored value (clamped, stepped)
        reference.listener = nullptr;
        reference.value = p.defaultValue;
        reference.setValue(std::stof(params[i]));
        // Exported values come back from the host side, which constrains them (whole numbers
        // for stepped parameters).
        if (p.hostIndex >= 0)
          reference.setValue(static_cast<float>(t.GetParam(p.hostIndex)->Constrain(reference.value)));
        EXPECT_EQ(p.value, reference.value) << p.name;
        EXPECT_GE(p.value, std::fmin(p.fromNormalized(0.0f), p.fromNormalized(1.0f))) << p.name;
        EXPECT_LE(p.value, std::fmax(p.fromNormalized(0.0f), p.fromNormalized(1.0f))) << p.name;
      }
    }
    EXPECT_EQ(defaults, c.engineVersion == 2 ? 11 : c.engineVersion == 3 ? 2 : 0);
    // Sounds: names with and without the edited mark, absent slots.
    const BlobMix& kick = t.engine().tracks[0].sounds;
    EXPECT_EQ(kick.a.name, "kicks/deep");
    EXPECT_EQ(kick.a.editCount, 1);
    EXPECT_EQ(kick.b.name, "kicks/round");
    EXPECT_EQ(kick.b.editCount, 0);
    EXPECT_EQ(t.engine().tracks[2].sounds.b.name, "snares/tight");
    EXPECT_EQ(t.engine().tracks[2].sounds.b.editCount, 1);
    EXPECT_EQ(t.engine().tracks[2].sounds.a.name, "<off>");
    EXPECT_EQ(t.engine().tracks[2].sounds.a.present, 0);
    EXPECT_EQ(t.engine().tracks[2].sounds.a.timeCurves, Blob().timeCurves);
    EXPECT_EQ(kick.a.present, 1);
    EXPECT_NE(kick.a.timeCurves, Blob().timeCurves);
    EXPECT_FLOAT_EQ(t.engine().tracks[4].velocityCurve.points[1].curve, 0.25f);
    EXPECT_EQ(t.engine().lfoShapes[2].count, 4);
    EXPECT_FLOAT_EQ(t.engine().lfoShapes[0].points[1].x, 0.4f);
    EXPECT_EQ(t.engine().muteMask, 0x0005);
    EXPECT_EQ(t.engine().soloTrack, 3);
    // Sequence.
    EXPECT_EQ(t.sequencer().track(0).steps.size(), 2u);
    EXPECT_EQ(t.sequencer().track(0).steps[1].position, 4096);
    EXPECT_EQ(t.sequencer().track(0).steps[1].velocity, 90);
    EXPECT_EQ(t.sequencer().track(1).length, 8);
    EXPECT_EQ(t.sequencer().param(Sequencer::kBpm).value, 133.0f);
    EXPECT_EQ(t.sequencer().param(Sequencer::kLooseVelo).value, 7.0f);
    // The undo history starts from the loaded sounds.
    EXPECT_EQ(t.undoStepsAvailable(-1), 0);
    EXPECT_EQ(t.undoStepsAvailable(1), 0);
  }
}

TEST(State, NonDefaultInstanceRoundTripsToTheSameBytes) {
  TempDataRoot root;
  Tambrel source;
  makeNonDefault(source);
  source.setModificationCount(4);  // modified: the name is written with "*"
  const std::vector<uint8_t> written = stateOf(source);
  ASSERT_GT(written.size(), 16u);
  EXPECT_EQ(std::string(written.end() - 11, written.end() - 1), "Night kit*");

  Tambrel copy;
  EXPECT_EQ(copy.readState(written.data(), static_cast<int>(written.size())),
            static_cast<int>(written.size()));
  EXPECT_EQ(copy.presetName(), "Night kit");
  EXPECT_EQ(copy.modificationCount(), 100);
  EXPECT_EQ(copy.engine().tracks[0].sounds.a.name, "kicks/deep");
  EXPECT_EQ(copy.engine().tracks[0].sounds.a.editCount, 1);
  EXPECT_EQ(copy.engine().tracks[0].sounds.b.name, "snares/tight");
  EXPECT_EQ(copy.engine().tracks[3].sounds.b.present, 0);
  EXPECT_EQ(copy.engine().soloTrack, 6);
  EXPECT_TRUE(stateOf(copy) == written);

  // Through the host's state with the bypass word.
  HostedTambrel a, b;
  makeNonDefault(a.plugin());
  a.plugin().SetBypassed(true);
  iplug::IByteChunk saved;
  ASSERT_TRUE(a.host->saveState(saved));
  const std::vector<uint8_t> state = stateOf(a.plugin());
  ASSERT_EQ(saved.Size(), static_cast<int>(state.size()) + 4);
  EXPECT_EQ(std::memcmp(saved.GetData(), state.data(), state.size()), 0);
  ASSERT_TRUE(b.host->restoreState(saved));
  EXPECT_TRUE(b.plugin().GetBypassed());
  EXPECT_TRUE(stateOf(b.plugin()) == state);
  // The restored values reached the host side.
  for (int i = 0; i < b.plugin().NParams(); ++i) {
    const int index = b.plugin().engine().exportList[static_cast<size_t>(i)];
    const Param& p = b.plugin().engine().params[static_cast<size_t>(index)];
    EXPECT_NEAR(b.plugin().GetParam(i)->Value(), p.value, 1e-4 * (1.0 + std::fabs(p.value)));
  }
}

TEST(State, EveryPrefixIsRefusedAndChangesNothing) {
  TempDataRoot root;
  Tambrel source;
  makeNonDefault(source);
  const std::vector<uint8_t> chunk = stateOf(source);
  Tambrel t;
  t.setPresetName("kept");
  t.setModificationCount(7);
  t.setSelectedTrack(2);
  const Observed before = observe(t);
  for (size_t length = 0; length < chunk.size(); ++length) {
    std::vector<uint8_t> prefix(chunk.begin(), chunk.begin() + static_cast<long>(length));
    t.clearStatusText();
    const uint8_t* data = prefix.empty() ? nullptr : prefix.data();
    ASSERT_EQ(t.readState(data, static_cast<int>(length)), 0) << length;
    ASSERT_STRNE(t.statusText(), "") << length;
    if (length >= 16) {
      ASSERT_STREQ(t.statusText(), kIncomplete) << length;
    }
    // Whole comparisons are costly; every prefix around the block boundaries and a sample.
    if (length % 97 == 0 || length + 64 > chunk.size() || length < 64)
      expectUnchanged(t, before, "prefix " + std::to_string(length));
  }
  expectUnchanged(t, before, "after all prefixes");
  EXPECT_EQ(t.readState(chunk.data(), static_cast<int>(chunk.size())),
            static_cast<int>(chunk.size()));
}

TEST(State, RandomMutationsLoadWholeOrNotAtAllAndRenderStaysFinite) {
  TempDataRoot root;
  Tambrel source;
  makeNonDefault(source);
  const std::vector<uint8_t> chunk = stateOf(source);
  HostedTambrel hosted;
  Tambrel& t = hosted.plugin();
  ASSERT_TRUE(hosted.host->setup(44100.0, 256, 1));
  std::mt19937 random(20261227);
  int accepted = 0, refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> mutated = chunk;
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int k = 0; k < flips; ++k) {
      // Mostly the header and the counts and names, where a byte changes the layout.
      const size_t at = random() % 3 == 0 ? random() % std::min<size_t>(mutated.size(), 1300)
                                          : random() % mutated.size();
      mutated[at] = static_cast<uint8_t>(random());
    }
    if (random() % 4 == 0) mutated.resize(random() % mutated.size());
    t.setPresetName("kept");
    const Observed before = observe(t);
    t.clearStatusText();
    const int n = t.readState(mutated.data(), static_cast<int>(mutated.size()));
    if (n == 0) {
      ++refused;
      EXPECT_STRNE(t.statusText(), "") << round;
      expectUnchanged(t, before, "round " + std::to_string(round));
    } else {
      ++accepted;
      EXPECT_LE(n, static_cast<int>(mutated.size()));
      // Whatever was taken writes and reads back as itself.
      const std::vector<uint8_t> again = stateOf(t);
      Tambrel other;
      ASSERT_EQ(other.readState(again.data(), static_cast<int>(again.size())),
                static_cast<int>(again.size()));
    }
    ASSERT_TRUE(hosted.host->processBlock(256));
    for (int c = 0; c < hosted.host->outputChannels(); ++c)
      for (int i = 0; i < 256; ++i) ASSERT_TRUE(std::isfinite(hosted.host->channel(c)[i])) << round;
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
}

// What the host sees of an instance: its saved stream (state and bypass word), every host
// parameter and the name.
struct HostView {
  std::vector<uint8_t> stream;
  std::vector<double> values;
  std::string name;
  bool operator==(const HostView& o) const {
    return stream == o.stream && values == o.values && name == o.name;
  }
};

HostView viewOf(HostedTambrel& hosted) {
  HostView view;
  iplug::IByteChunk stream;
  EXPECT_TRUE(hosted.host->saveState(stream));
  view.stream.assign(stream.GetData(), stream.GetData() + stream.Size());
  for (int i = 0; i < hosted.plugin().NParams(); ++i)
    view.values.push_back(hosted.plugin().GetParam(i)->Value());
  view.name = hosted.plugin().presetName();
  return view;
}

bool restore(HostedTambrel& hosted, const std::vector<uint8_t>& bytes) {
  iplug::IByteChunk stream;
  stream.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
  return hosted.host->restoreState(stream);
}

TEST(State, TheHostsStreamIsTakenWholeOrChangesNothing) {
  TempDataRoot root;
  HostedTambrel source;
  makeNonDefault(source.plugin());
  iplug::IByteChunk saved;
  ASSERT_TRUE(source.host->saveState(saved));
  const std::vector<uint8_t> stream(saved.GetData(), saved.GetData() + saved.Size());

  // A fresh instance, bypassed or not: a good state with a bad bypass word is refused whole.
  for (const bool bypassed : {false, true}) {
    for (const uint8_t word : {2, 0xFF}) {
      HostedTambrel fresh;
      fresh.plugin().SetBypassed(bypassed);
      const HostView before = viewOf(fresh);
      std::vector<uint8_t> bad = stream;
      bad[bad.size() - 4] = word;
      EXPECT_FALSE(restore(fresh, bad)) << int(word);
      EXPECT_TRUE(viewOf(fresh) == before) << int(word);
      EXPECT_EQ(fresh.plugin().GetBypassed(), bypassed);
    }
  }
  // The last byte of the word counts too: 0x01000000 is no switch value.
  {
    HostedTambrel fresh;
    const HostView before = viewOf(fresh);
    std::vector<uint8_t> bad(stream.begin(), stream.end() - 4);
    bad.insert(bad.end(), {0, 0, 0, 1});
    EXPECT_FALSE(restore(fresh, bad));
    EXPECT_TRUE(viewOf(fresh) == before);
  }

  HostedTambrel t;
  ASSERT_TRUE(t.host->setup(44100.0, 256, 1));
  t.plugin().SetBypassed(true);
  const HostView before = viewOf(t);
  for (size_t length = 0; length < stream.size(); ++length) {
    const std::vector<uint8_t> prefix(stream.begin(), stream.begin() + static_cast<long>(length));
    ASSERT_FALSE(restore(t, prefix)) << length;
    if (length % 97 == 0 || length + 64 > stream.size() || length < 64) {
      ASSERT_TRUE(viewOf(t) == before) << "prefix " << length;
      ASSERT_TRUE(t.plugin().GetBypassed()) << length;
    }
  }
  EXPECT_TRUE(viewOf(t) == before);

  std::mt19937 random(20270104);
  int accepted = 0, refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> mutated = stream;
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int k = 0; k < flips; ++k) {
      // The header, the counts and names, and the bypass word, where a byte changes the meaning.
      const uint32_t where = random() % 4;
      const size_t at = where == 0   ? random() % std::min<size_t>(mutated.size(), 1300)
                        : where == 1 ? mutated.size() - 1 - random() % 4
                                     : random() % mutated.size();
      mutated[at] = static_cast<uint8_t>(random() % 3 == 0 ? random() % 3 : random());
    }
    if (random() % 4 == 0) mutated.resize(random() % mutated.size());
    const HostView previous = viewOf(t);
    const bool wasBypassed = t.plugin().GetBypassed();
    if (!restore(t, mutated)) {
      ++refused;
      ASSERT_TRUE(viewOf(t) == previous) << round;
      ASSERT_EQ(t.plugin().GetBypassed(), wasBypassed) << round;
    } else {
      ++accepted;
      // The switch is the stream's word, and what was taken saves a stream that restores whole.
      int32_t word = -1;
      std::memcpy(&word, mutated.data() + mutated.size() - 4, 4);
      EXPECT_EQ(t.plugin().GetBypassed(), word == 1) << round;
      const HostView now = viewOf(t);
      HostedTambrel other;
      ASSERT_TRUE(restore(other, now.stream)) << round;
      // (Byte for byte it may differ: a blob record's curves are rebuilt from rounded steps.)
      EXPECT_EQ(viewOf(other).stream.size(), now.stream.size()) << round;
    }
    ASSERT_TRUE(t.host->processBlock(256));
    for (int c = 0; c < t.host->outputChannels(); ++c)
      for (int i = 0; i < 256; ++i) ASSERT_TRUE(std::isfinite(t.host->channel(c)[i])) << round;
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
}

// A state whose effect slot holds another type than the one playing: that type is installed at a
// later idle tick, once the slot has faded out, and its ranges then clamp the two effect values.
// What the host reads back right after the restore is already what it reads after that tick.
TEST(State, EffectValuesOfAStoredTypeSaveTheSameBeforeAndAfterItIsInstalled) {
  TempDataRoot root;
  HostedTambrel hosted;
  Tambrel& t = hosted.plugin();
  ASSERT_TRUE(hosted.host->setup(44100.0, 256, 1));
  Tambrel source;
  auto param = [](Tambrel& p, int slot, int offset) -> Param& {
    return p.engine().params[static_cast<size_t>(fxSlotParamIndex(slot, offset))];
  };
  // Bounded: a fade is a few hundred milliseconds at most.
  auto runUntil = [&](auto done) {
    for (int block = 0; block < 400 && !done(); ++block) ASSERT_TRUE(hosted.host->processBlock(256));
    ASSERT_TRUE(done());
  };
  for (const int slot : {0, 2}) {
    const int types = static_cast<int>(slot < 2 ? sendFxTypes.size() : mainFxTypes.size());
    for (int playing = 0; playing < types; ++playing) {
      for (int stored = 0; stored < types; ++stored) {
        if (stored == playing) continue;
        for (const float far : {-1e6f, 1e6f}) {
          SCOPED_TRACE("slot " + std::to_string(slot) + ", playing " + std::to_string(playing) +
                       ", stored " + std::to_string(stored) + ", value " + std::to_string(far));
          FxSlot& fx = t.engine().fxSlots[slot];
          param(t, slot, FxSlotParam::kPower).setValue(1.0f);
          param(t, slot, FxSlotParam::kType).setValue(static_cast<float>(playing));
          runUntil([&] { return fx.type.load() == playing && fx.mix == 1.0f; });

          param(source, slot, FxSlotParam::kPower).setValue(1.0f);
          param(source, slot, FxSlotParam::kType).setValue(static_cast<float>(stored));
          // Values no type's range holds, as an older or foreign state may carry.
          param(source, slot, FxSlotParam::kFirst).value = far;
          param(source, slot, FxSlotParam::kSecond).value = -far;
          std::vector<uint8_t> stream = stateOf(source);
          stream.insert(stream.end(), 4, 0);  // bypass word 0
          ASSERT_TRUE(restore(hosted, stream));
          ASSERT_NE(fx.type.load(), stored);  // deferred: the slot was sounding

          const std::vector<uint8_t> restored = stateOf(t);
          runUntil([&] { return fx.type.load() == stored && t.engine().keepEffectValues == 0; });
          EXPECT_TRUE(stateOf(t) == restored);
          // And the installed values are the far ones brought into the stored type's ranges.
          for (const int offset : {int(FxSlotParam::kFirst), int(FxSlotParam::kSecond)}) {
            const Param& p = param(t, slot, offset);
            const float a = p.fromNormalized(0.0f), b = p.fromNormalized(1.0f);
            const float wanted = (offset == FxSlotParam::kFirst ? far : -far) > 0.0f
                                     ? std::max(a, b) : std::min(a, b);
            EXPECT_EQ(p.value, wanted) << offset;
          }
        }
      }
    }
  }
}

TEST(State, SerializeStateHoldsTheWholeStateEvenAbove64KiB) {
  TempDataRoot root;
  Tambrel t;
  makeNonDefault(t);
  iplug::IByteChunk chunk;
  ASSERT_TRUE(t.SerializeState(chunk));
  EXPECT_TRUE(std::vector<uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size()) == stateOf(t));

  // Sixteen sound names of 4000 characters make the state larger than 64 KiB.
  for (Track& track : t.engine().tracks)
    for (int slot = 0; slot < 2; ++slot) track.sounds.slot(slot).name = std::string(4000, 'n');
  const int length = t.writeState(chunk.GetData(), 0);
  ASSERT_GT(length, 65536);
  iplug::IByteChunk big;
  ASSERT_TRUE(t.SerializeState(big));
  ASSERT_EQ(big.Size(), length);
  Tambrel copy;
  EXPECT_EQ(copy.UnserializeState(big, 0), length);
  EXPECT_EQ(copy.engine().tracks[7].sounds.b.name, std::string(4000, 'n'));

  ASSERT_TRUE(t.savePreset(presetsFolderPath() + "big.orvek"));
  std::vector<uint8_t> whole(static_cast<size_t>(length) + 100);
  whole.resize(static_cast<size_t>(t.writeState(whole.data(), static_cast<int>(whole.size()))));
  EXPECT_TRUE(readFileBytes(presetsFolderPath() + "big.orvek") == whole);
  Tambrel loaded;
  EXPECT_TRUE(loaded.loadPreset(presetsFolderPath() + "big.orvek"));
  EXPECT_EQ(loaded.engine().tracks[3].sounds.a.name, std::string(4000, 'n'));
}

TEST(State, PresetFiles) {
  TempDataRoot root;
  Tambrel t;
  makeNonDefault(t);
  t.setModificationCount(5);
  const std::string path = presetsFolderPath() + "Drums/Night kit.orvek";
  ASSERT_TRUE(t.savePreset(path));  // makes the folder
  EXPECT_EQ(t.presetName(), "Night kit");
  EXPECT_EQ(t.modificationCount(), 0);
  const std::vector<uint8_t> file = readFileBytes(path);
  EXPECT_TRUE(file == stateOf(t));
  EXPECT_EQ(std::string(file.end() - 10, file.end() - 1), "Night kit");  // no "*"

  // Loading keeps Host Sync as it is, whatever the preset stored.
  Tambrel other;
  for (float sync : {1.0f, 0.0f}) {
    other.sequencer().param(Sequencer::kHostSync).setValue(sync);
    t.sequencer().param(Sequencer::kHostSync).setValue(1.0f - sync);
    ASSERT_TRUE(t.savePreset(presetsFolderPath() + "sync.orvek"));
    EXPECT_TRUE(other.loadPreset(presetsFolderPath() + "sync.orvek"));
    EXPECT_EQ(other.sequencer().param(Sequencer::kHostSync).value, sync);
    EXPECT_EQ(other.presetName(), "sync");
  }

  // Refused, empty and missing files leave the name and the mark as they were.
  const std::vector<uint8_t> bad = fixture("v2307");
  ASSERT_TRUE(writeFile(bad.data(), bad.size(), presetsFolderPath() + "old.orvek", true));
  ASSERT_TRUE(writeFile("", 0, presetsFolderPath() + "empty.orvek", true));
  struct Case {
    std::string file;
    std::string status;
  };
  const Case refused[] = {
      {"old.orvek", "This preset is too old to open with your version of Orvek, sorry!"},
      {"empty.orvek", "couldn't open preset: " + presetsFolderPath() + "empty.orvek"},
      {"missing.orvek", "couldn't open preset: " + presetsFolderPath() + "missing.orvek"},
  };
  for (const Case& c : refused) {
    other.setPresetName("mine");
    other.setModificationCount(3);
    EXPECT_FALSE(other.loadPreset(presetsFolderPath() + c.file)) << c.file;
    EXPECT_EQ(other.statusText(), c.status);
    EXPECT_EQ(other.presetName(), "mine") << c.file;
    EXPECT_EQ(other.modificationCount(), 3) << c.file;
  }

  // Bytes after the chunk: read, but not reported as a clean load.
  std::vector<uint8_t> longer = file;
  longer.push_back(0x55);
  ASSERT_TRUE(writeFile(longer.data(), longer.size(), presetsFolderPath() + "longer.orvek", true));
  EXPECT_FALSE(other.loadPreset(presetsFolderPath() + "longer.orvek"));
  EXPECT_EQ(other.presetName(), "longer");

  // A file that cannot be written: false, a message, and still modified under the old name.
  ASSERT_TRUE(writeFile("x", 1, presetsFolderPath() + "plain", true));
  t.setPresetName("Unsaved");
  t.setModificationCount(2);
  const std::string blocked = presetsFolderPath() + "plain/inside.orvek";  // a file as folder
  EXPECT_FALSE(t.savePreset(blocked));
  EXPECT_EQ(std::string(t.statusText()), "couldn't save preset: " + blocked);
  EXPECT_EQ(t.presetName(), "Unsaved");
  EXPECT_EQ(t.modificationCount(), 2);

  // Names that read like the editor's menu commands are files like any other.
  for (const char* name : {"Save Preset", "Show Folder"}) {
    ASSERT_TRUE(t.savePreset(presetsFolderPath() + name + ".orvek"));
    EXPECT_TRUE(other.loadPreset(presetsFolderPath() + name + ".orvek"));
    EXPECT_EQ(other.presetName(), name);
  }
}

TEST(State, ModifiedMarkFollowsEditsOfParamsSoundsAndSteps) {
  TempDataRoot root;
  Tambrel t;
  auto nameWritten = [&]() {
    const std::vector<uint8_t> bytes = stateOf(t);
    const auto zero = std::find(bytes.rbegin() + 1, bytes.rend(), 0);
    return std::string(zero.base(), bytes.end() - 1);
  };
  ASSERT_TRUE(t.savePreset(presetsFolderPath() + "kit.orvek"));
  EXPECT_EQ(nameWritten(), "kit");
  t.sequencer().addStep(2, 0, 1024, 100);
  EXPECT_EQ(nameWritten(), "kit*");
  ASSERT_TRUE(t.loadPreset(presetsFolderPath() + "kit.orvek"));
  EXPECT_EQ(nameWritten(), "kit");
  t.engine().keepEffectValues = 0;  // as the idle task's effect hand-over leaves it
  t.engine().params[3].setNormalized(0.77f);
  EXPECT_EQ(nameWritten(), "kit*");
  ASSERT_TRUE(t.loadPreset(presetsFolderPath() + "kit.orvek"));
  EXPECT_EQ(nameWritten(), "kit");
  t.mirrorTrackSounds(MirrorAxis::kFrequency);  // a sound edit stored in the history
  EXPECT_EQ(nameWritten(), "kit*");
}
