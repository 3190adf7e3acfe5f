// The interpreter check of the module entry: the module loads only into the
// Python minor version it was compiled for.
#pragma once

#include <cstring>

namespace Zelvarn {

// True when `runtime_version` (Py_GetVersion text) begins with `compiled`
// ("3.11") and the next character is not a digit (so "3.110" is refused).
inline bool python_version_matches(const char* runtime_version, const char* compiled) {
  if (runtime_version == nullptr || compiled == nullptr) return false;
  const size_t len = std::strlen(compiled);
  if (std::strncmp(runtime_version, compiled, len) != 0) return false;
  const char next = runtime_version[len];
  return !(next >= '0' && next <= '9');
}

}  // namespace Zelvarn
