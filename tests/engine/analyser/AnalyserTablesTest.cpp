// The analyser's generated tables are the design script's output: the same text, and every number
// the same to within what different BLAS libraries change in the script's least-squares solves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

// A C++ float literal as the generator writes them: 0.0f, -1.5e-07f, 12.25f.
const std::regex kFloatLiteral(R"(-?[0-9]+\.[0-9]*(?:e[-+]?[0-9]+)?f)");

struct Split {
  std::string text;            // the file with every float literal replaced by "#"
  std::vector<double> values;  // the literals in order
};

Split split(const std::string& source) {
  Split out;
  auto at = source.cbegin();
  for (std::sregex_iterator it(source.begin(), source.end(), kFloatLiteral), end; it != end; ++it) {
    out.text.append(at, source.cbegin() + it->position());
    out.text += '#';
    out.values.push_back(std::strtod(it->str().c_str(), nullptr));
    at = source.cbegin() + it->position() + it->length();
  }
  out.text.append(at, source.cend());
  return out;
}

}  // namespace

TEST(AnalyserTables, CommittedTablesAreTheDesignScriptsOutput) {
  const std::string generated =
      testing_support::runPythonFile("scripts/design-analyser-tables.py", {"-"});
  std::ifstream in(testing_support::sourcePath("engine/analyser/AnalyserTables.cpp"),
                   std::ios::binary);
  const std::string committed((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
  ASSERT_FALSE(generated.empty());
  const Split want = split(generated);
  const Split have = split(committed);
  ASSERT_EQ(have.text, want.text) << "run scripts/design-analyser-tables.py";
  ASSERT_EQ(have.values.size(), want.values.size());
  ASSERT_GT(have.values.size(), 2000u);  // the window, the bin weights, taps and power weights
  // The solves' rounding differs between BLAS builds (ATLAS against the reference BLAS: up to
  // 4e-8 on taps of 4e-4); an edit of the design that was not regenerated moves values far more.
  int differing = 0;
  for (size_t i = 0; i < have.values.size(); ++i) {
    const double tolerance = 2.5e-7 + 2.5e-5 * std::fabs(want.values[i]);
    if (std::fabs(have.values[i] - want.values[i]) > tolerance && ++differing <= 5)
      ADD_FAILURE() << "number " << i << ": committed " << have.values[i] << ", generated "
                    << want.values[i] << " (run scripts/design-analyser-tables.py)";
  }
  EXPECT_EQ(differing, 0);
}
