// The effect registry: list order and names, one build per process, fresh objects from prototypes,
// and the two parameters every effect defines.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/FxBase.h"

namespace {

// Checks the global effect lists and the prototypes they hold. Each test calls initFxRegistry
// itself, so it can run alone or in any order, and then reads the shared send and main lists. The
// prototypes serve as identities and as factories: the tests compare their addresses and names,
// and call create for separate objects to examine. Expected names, order and parameter values are
// spelled out here, so a change to an effect's definition must be matched in these tables.
TEST(FxRegistry, ListsHoldTheEffectsInSlotOrderWithTheirNames) {
  initFxRegistry();
  const std::vector<std::string> send = {"Chorus",      "Diffuser",      "Plate Reverb",
                                         "Room Reverb", "Spring Reverb", "Tempo Delay",
                                         "Compressor",  "Stereo Fuzz"};
  const std::vector<std::string> main = {"Sticky Compressor", "L.A. Optical",   "Upward Compressor",
                                         "Limiter",           "Tape Simulator", "Transformer Amp"};
  // The sizes are asserted first because the loops below index the registry lists by the expected
  // length; a shorter list would be read past its end.
  ASSERT_EQ(sendFxTypes.size(), send.size());
  ASSERT_EQ(sendFxNames.size(), send.size());
  ASSERT_EQ(mainFxTypes.size(), main.size());
  ASSERT_EQ(mainFxNames.size(), main.size());
  for (size_t k = 0; k < send.size(); ++k) {
    // One side is a std::string, so this compares the text.
    EXPECT_EQ(sendFxTypes[k]->getName(), send[k]);
    // Both sides are C string pointers, so this compares addresses: the name list must hold the
    // very pointer getName returns, not an equal copy.
    EXPECT_EQ(sendFxNames[k], sendFxTypes[k]->getName());
  }
  for (size_t k = 0; k < main.size(); ++k) {
    EXPECT_EQ(mainFxTypes[k]->getName(), main[k]);
    EXPECT_EQ(mainFxNames[k], mainFxTypes[k]->getName());
  }
}

TEST(FxRegistry, ALaterEngineFindsTheSameRegistry) {
  initFxRegistry();
  const std::vector<FxBase*> send = sendFxTypes;
  const std::vector<FxBase*> main = mainFxTypes;
  const std::vector<const char*> names = sendFxNames;
  // Appending again would change the sizes, and building new prototypes would change the
  // addresses; the copies taken above reveal both.
  initFxRegistry();
  EXPECT_EQ(sendFxTypes, send);
  EXPECT_EQ(mainFxTypes, main);
  EXPECT_EQ(sendFxNames, names);
}

TEST(FxRegistry, CreateMakesAFreshObjectOfTheSameClassWithoutParameters) {
  initFxRegistry();
  std::vector<FxBase*> all = sendFxTypes;
  all.insert(all.end(), mainFxTypes.begin(), mainFxTypes.end());
  for (FxBase* prototype : all) {
    Param borrowed[2];
    // Gives the prototype a parameter pointer, so that the null check on the new object's params
    // shows create does not carry it over.
    prototype->setupParams(borrowed);  // as the engine does for a slot's default effect
    std::unique_ptr<FxBase> fx(prototype->create());
    ASSERT_NE(fx, nullptr);
    EXPECT_NE(fx.get(), prototype);
    EXPECT_STREQ(fx->getName(), prototype->getName());
    const FxBase& made = *fx;  // a plain reference: typeid of a call's result warns under clang
    // Through a reference to a polymorphic class, typeid yields the dynamic type, so a create that
    // returned another subclass fails even if its name matched.
    EXPECT_EQ(typeid(made), typeid(*prototype));
    EXPECT_EQ(fx->params(), nullptr) << prototype->getName();
  }
}

// One expected parameter; index selects which of the effect's two Params it describes.
struct ParamRow {
  const char* effect;
  int index;
  const char* name;
  int32_t curve;
  // Rows are filled by position and shape comes before the default: Chorus Rate's 0.5f, 10, 2, 1
  // means range 0.5 to 10, shape 2, default 1.
  float minimum, maximum, shape, defaultValue;
  const char* format;
};

// From the effect parameter table, written independently of the classes.
const ParamRow kParamRows[] = {
    {"Sticky Compressor", 0, "Gain", 0, 0, 48, 0, 6, "%.0f dB"},
    {"Sticky Compressor", 1, "Speed", 0, 0, 100, 0, 50, "%.0f"},
    {"Limiter", 0, "Gain", 0, 0, 48, 0, 0, "%.0f dB"},
    {"Limiter", 1, "Speed", 0, 0, 100, 0, 50, "%.0f"},
    {"L.A. Optical", 0, "Gain", 0, 0, 48, 0, 12, "%.0f dB"},
    {"L.A. Optical", 1, "Speed", 0, 0, 100, 0, 50, "%.0f"},
    {"Upward Compressor", 0, "Ratio", 0, 0.1f, 10, 0, 2, "%.1f"},
    {"Upward Compressor", 1, "Speed", 0, 0, 100, 0, 50, "%.0f"},
    {"Compressor", 0, "Ratio", 0, 0.1f, 10, 0, 3, "%.1f"},
    {"Compressor", 1, "Speed", 0, 0, 100, 0, 50, "%.0f"},
    {"Tape Simulator", 0, "Drive", 0, 0, 100, 0, 50, "%.0f"},
    {"Tape Simulator", 1, "Age", 0, 0, 100, 0, 50, "%.0f"},
    {"Transformer Amp", 0, "Gain", 0, 0, 48, 0, 12, "%.0f dB"},
    {"Transformer Amp", 1, "Bias", 0, -100, 100, 0, 20, "%.0f"},
    {"Stereo Fuzz", 0, "Drive", 0, 0, 100, 0, 50, "%.0f%%"},
    {"Stereo Fuzz", 1, "Color", 0, 0, 100, 0, 50, "%.0f"},
    {"Chorus", 0, "Depth", 3, 1, 100, 0, 5, "%.1f cent"},
    {"Chorus", 1, "Rate", 1, 0.5f, 10, 2, 1, "%.2f Hz"},
    {"Tempo Delay", 0, "Length", 0, 1, 8, 0, 2.7f, "%.1f"},
    {"Tempo Delay", 1, "Feedback", 0, 0, 100, 0, 50, "%.0f%%"},
    {"Diffuser", 0, "Length", 0, 0, 100, 0, 50, "%.0f"},
    {"Diffuser", 1, "Pre-delay", 1, 0, 300, 2, 10, "%.0f ms"},
    {"Room Reverb", 0, "Length", 0, 0, 100, 0, 50, "%.0f"},
    {"Room Reverb", 1, "Color", 0, 0, 100, 0, 50, "%.0f"},
    {"Spring Reverb", 0, "Length", 0, 0, 100, 0, 50, "%.0f"},
    {"Spring Reverb", 1, "Color", 0, 0, 100, 0, 50, "%.0f"},
    {"Plate Reverb", 0, "Length", 0, 0, 100, 0, 50, "%.0f"},
    {"Plate Reverb", 1, "Brightness", 0, 0, 100, 0, 50, "%.0f"},
};

// The table drives the loop, so a new effect is covered only once its two rows are added.
TEST(FxRegistry, EveryEffectDefinesItsTwoParameters) {
  initFxRegistry();
  std::vector<FxBase*> all = sendFxTypes;
  all.insert(all.end(), mainFxTypes.begin(), mainFxTypes.end());
  for (const ParamRow& row : kParamRows) {
    SCOPED_TRACE(std::string(row.effect) + " " + row.name);
    const FxBase* prototype = nullptr;
    for (FxBase* fx : all)
      if (std::strcmp(fx->getName(), row.effect) == 0) prototype = fx;
    // A failed assertion ends the whole test, so the rows after an unknown name are not checked.
    ASSERT_NE(prototype, nullptr);
    std::unique_ptr<FxBase> fx(prototype->create());
    Param params[2];
    params[row.index].setValue(77.0f);  // a stale value must give way to the default
    fx->setupParams(params);
    // Compares addresses: the effect must refer to the caller's array, not to a copy.
    EXPECT_EQ(fx->params(), params);
    const Param& p = params[row.index];
    EXPECT_STREQ(p.name, row.name);
    EXPECT_EQ(p.curveType, row.curve);
    EXPECT_FLOAT_EQ(p.minimum, row.minimum);
    EXPECT_FLOAT_EQ(p.maximum, row.maximum);
    EXPECT_FLOAT_EQ(p.shape, row.shape);
    EXPECT_FLOAT_EQ(p.defaultValue, row.defaultValue);
    // No row has 77 as its default, so a stale value left in place fails here.
    EXPECT_FLOAT_EQ(p.value, row.defaultValue);
    EXPECT_STREQ(p.format, row.format);
    // These three are expected to be the same for every effect, so the table has no columns for
    // them.
    EXPECT_EQ(p.hostIndex, -1);
    EXPECT_EQ(p.group, nullptr);
    EXPECT_EQ(p.firstVersion, 0);
  }
}

}  // namespace
