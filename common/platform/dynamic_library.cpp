#include "common/platform/dynamic_library.h"

#include <dlfcn.h>

namespace common {

void DynamicLibrary::Closer::operator()(void* handle) const
{
    ::dlclose(handle);
}

Result<DynamicLibrary> DynamicLibrary::open(const std::string& path)
{
    // RTLD_LOCAL: plug-ins export the same names and must not see each other's.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return makeError(ErrorCode::IoError, std::string("dl: ") + (why ? why : path + ": cannot load"));
    }
    return DynamicLibrary(handle, path);
}

void* DynamicLibrary::symbol(const char* name) const
{
    if (!m_handle)
        return nullptr;
    return ::dlsym(m_handle.get(), name);
}

} // namespace common
