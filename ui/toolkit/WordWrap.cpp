// Greedy word wrap at spaces.
#include "ui/toolkit/WordWrap.h"

#include <algorithm>

float wrapText(const MeasureLine& measure, const std::string& text, float width,
               std::vector<std::string>& lines) {
  lines.clear();
  std::string line;
  size_t breakLength = 0;  // length of line at its remembered break (the space not counted)
  size_t breakIndex = std::string::npos;  // index in text of the remembered space; npos: none
  float breakWidth = 0.f;
  float widest = 0.f;

  auto emit = [&](float lineWidth) {
    if (!line.empty()) {
      lines.push_back(line);
      widest = std::max(widest, lineWidth);
    }
    line.clear();
    breakIndex = std::string::npos;
  };

  const size_t n = text.size();
  for (size_t i = 0; i <= n; ++i) {
    const bool hardBreak = i == n || text[i] == '\n';
    if (!hardBreak && text[i] != ' ') {
      line += text[i];
      continue;
    }
    const float w = measure(line);
    if (w > width && breakIndex != std::string::npos) {
      line.resize(breakLength);
      i = breakIndex;  // the scan resumes after the space at the break
      emit(breakWidth);
    } else if (!hardBreak && w <= width) {
      breakLength = line.size();
      breakIndex = i;
      breakWidth = w;
      line += ' ';
    } else if (hardBreak) {
      emit(w);  // fits, or an overlong first word with nothing to fall back on
    } else {
      emit(w);  // a space after an overlong first word: the word stands alone, the space goes
    }
  }
  return widest;
}
