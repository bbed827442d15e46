#include "mosk/engine/kanso_engine.h"

#include "kanso_core.h"

namespace mosk {

EngineInfo engineInfo()
{
    char name[256] = {};
    char version[256] = {};
    yakinikukarubidon(name, sizeof name, version, sizeof version);
    name[sizeof name - 1] = '\0';
    version[sizeof version - 1] = '\0';
    return EngineInfo{name, version};
}

} // namespace mosk
