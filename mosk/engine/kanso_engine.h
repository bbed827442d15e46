#pragma once
// The C++ side of the engine library: MOSK reaches Kanso_Core only here.

#include <string>

namespace mosk {

struct EngineInfo {
    std::string name;
    std::string version;
};

// Asks the engine for its name and version (two zero-filled 256-byte
// buffers, each taken up to its first zero byte).
EngineInfo engineInfo();

} // namespace mosk
