// The blob editor's built-in files: the dome picture is its generator's output, and the table
// carries both shaders with the inputs and outputs the shader pass binds by name.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "resources/Resources.h"
#include "tests/support/TestSupport.h"

namespace {

std::string resourceText(const char* name) {
  const ResourceEntry* entry = findResource(name);
  if (entry == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(entry->data), entry->size);
}

}  // namespace

TEST(BlobResources, CommittedDomeIsTheGeneratorsOutput) {
  const std::string generated = testing_support::runPythonFile("scripts/make-blob-dome.py", {"-"});
  std::ifstream in(testing_support::sourcePath("resources/blob_dome.jpg"), std::ios::binary);
  const std::string committed((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
  ASSERT_FALSE(generated.empty());
  EXPECT_TRUE(generated == committed) << "run scripts/make-blob-dome.py";
  EXPECT_EQ(resourceText("blob_dome.jpg"), committed);
}

TEST(BlobResources, ShadersDeclareWhatThePassBinds) {
  const std::string vert = resourceText("blob.vert");
  EXPECT_NE(vert.find("#version 150 core"), std::string::npos);
  EXPECT_NE(vert.find("\nin vec4 aPos;"), std::string::npos);  // one input line: a vec4
  const std::string frag = resourceText("blob_glass.frag");
  for (const char* name : {"uDensity", "uOpacity", "uDim2", "uGrid2", "uGridWarp2", "uMouse",
                           "uLightPos", "uColBg", "uColGrid", "uColTrack", "uTexMap", "uTexBG",
                           "outColor"}) {
    EXPECT_NE(frag.find(std::string(name) + ";"), std::string::npos) << name;
  }
}
