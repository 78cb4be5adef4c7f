// Lookup in the table of built-in files (the table itself is generated at build time).
#include "resources/Resources.h"

#include <algorithm>
#include <cstring>

// Generated from the files in resources/ (cmake/Resources.cmake), sorted by name.
extern const ResourceEntry kResourceTable[];
extern const size_t kResourceCount;

std::span<const ResourceEntry> resourceTable() { return {kResourceTable, kResourceCount}; }

const ResourceEntry* findResource(const char* name) {
  if (name == nullptr) return nullptr;
  const std::span<const ResourceEntry> table = resourceTable();
  const auto found = std::lower_bound(
      table.begin(), table.end(), name,
      [](const ResourceEntry& entry, const char* key) { return std::strcmp(entry.name, key) < 0; });
  if (found == table.end() || std::strcmp(found->name, name) != 0) return nullptr;
  return &*found;
}
