// Built-in files (themes, help text, shaders, fonts, icons), compiled into the program.
#pragma once

#include <cstdint>
#include <span>

// One built-in file. Every file placed in resources/ becomes an entry at build time.
struct ResourceEntry {
  uint64_t size;               // bytes of data, without the zero byte that follows them
  const char* name;            // file name, relative to resources/ ("style_default.txt")
  const unsigned char* data;   // size bytes, then a zero byte so text can be read as a C string
};

// Every built-in file, in byte order of the names.
std::span<const ResourceEntry> resourceTable();
// Null when there is no built-in file of that name (or name is null).
const ResourceEntry* findResource(const char* name);
