// Greedy word wrap at spaces for the text box: a measuring function decides what fits.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Width in pixels of one line of text (no line feeds) in the caller's font.
using MeasureLine = std::function<float(const std::string& line)>;

// Breaks text into lines no wider than width: at spaces (the space at a break belongs to neither
// line, other spaces stay) and at line feeds (which never appear in the lines). Empty lines are
// dropped. A word wider than width alone stays whole on its own line. Returns the widest emitted
// line's width; lines is cleared first.
float wrapText(const MeasureLine& measure, const std::string& text, float width,
               std::vector<std::string>& lines);
