// WDL_String: the small growable UTF-8 string the framework's file prompts and path helpers use.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

class WDL_String {
 public:
  WDL_String() = default;
  WDL_String(const char* text) { Set(text); }  // NOLINT: implicit, as callers pass literals

  const char* Get() const { return text_.c_str(); }
  int GetLength() const { return static_cast<int>(text_.size()); }
  // maxLength > 0 keeps at most that many bytes of text.
  void Set(const char* text, int maxLength = 0) {
    text_ = text != nullptr ? text : "";
    if (maxLength > 0 && text_.size() > static_cast<size_t>(maxLength))
      text_.resize(static_cast<size_t>(maxLength));
  }
  void Append(const char* text) { text_ += text != nullptr ? text : ""; }
  void SetFormatted(int maxLength, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    std::string buffer(static_cast<size_t>(maxLength > 0 ? maxLength : 1) + 1, '\0');
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    buffer.resize(written < 0 ? 0 : std::min(static_cast<size_t>(written), buffer.size() - 1));
    text_ = buffer;
  }
  // The part after the last "/" (the whole text when there is none).
  const char* get_filepart() const {
    const size_t slash = text_.find_last_of('/');
    return text_.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  }
  // The extension with its dot ("" when the file part has none).
  const char* get_fileext() const {
    const char* file = get_filepart();
    const char* dot = nullptr;
    for (const char* p = file; *p != 0; ++p)
      if (*p == '.') dot = p;
    return dot != nullptr ? dot : text_.c_str() + text_.size();
  }
  // Cuts the text after its last "/" (keeps the slash); empties it when there is none.
  void remove_filepart() {
    const size_t slash = text_.find_last_of('/');
    text_.resize(slash == std::string::npos ? 0 : slash + 1);
  }
  void remove_fileext() { text_.resize(static_cast<size_t>(get_fileext() - text_.c_str())); }

  const std::string& str() const { return text_; }

 private:
  std::string text_;
};
