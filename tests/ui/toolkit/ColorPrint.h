// Readable IColor values in test failure messages.
#pragma once

#include <ostream>

#include "framework/igraphics/IColor.h"

namespace iplug::igraphics {

inline void PrintTo(const IColor& c, std::ostream* out) {
  *out << "(a " << c.A << ", r " << c.R << ", g " << c.G << ", b " << c.B << ")";
}

}  // namespace iplug::igraphics
