// The shared generator: the sequence Python computes from the same recurrence, and a pair drawn in
// one update is two steps of it.
#include "core/Lcg.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/TestSupport.h"

TEST(Lcg, PlainAndSharedGeneratorsFollowTheRecurrence) {
  const std::string expected = testing_support::runPython(
      "x = 12345\n"
      "for i in range(40):\n"
      "    x = (x * 1664525 + 1013904223) % 2**32; print(x)\n");
  Lcg plain{12345u};
  SharedLcg shared{12345u};
  std::ostringstream fromPlain, fromShared;
  for (int i = 0; i < 40; ++i) fromPlain << plain.next() << "\n";
  for (int i = 0; i < 20; ++i) {
    uint32_t first = 0, second = 0;
    if (i % 2 == 0) {
      shared.nextPair(first, second);
      fromShared << first << "\n" << second << "\n";
    } else {
      fromShared << shared.next() << "\n";
      fromShared << shared.next() << "\n";
    }
  }
  EXPECT_EQ(fromPlain.str(), expected);
  EXPECT_EQ(fromShared.str(), expected);
  EXPECT_EQ(shared.load(), plain.state);
  shared.store(0u);
  EXPECT_EQ(shared.next(), 1013904223u);
}
