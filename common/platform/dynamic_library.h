// SPDX-License-Identifier: MIT
#pragma once
// A shared object loaded with dlopen and closed when the last owner goes.

#include "common/result.h"

#include <bit>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace common {

class DynamicLibrary {
public:
    // Loads the file with every symbol bound at once and kept private to it.
    // A path without '/' is searched for the way dlopen searches. The error
    // text is dlerror()'s ("dl: <path>: cannot open shared object file: ...").
    static Result<DynamicLibrary> open(const std::string& path);

    // Whether the file is a 64-bit ELF shared object whose dynamic symbol
    // table defines every one of names, told from the file alone: nothing
    // of it runs, so a folder of other libraries can be looked through
    // without loading them.
    static bool exportsAll(const std::string& path, std::initializer_list<const char*> names);

    DynamicLibrary() = default;  // nothing loaded

    bool isLoaded() const { return m_handle != nullptr; }
    const std::string& path() const { return m_path; }

    // The address of an exported symbol, or nullptr when there is none (or
    // nothing is loaded).
    void* symbol(const char* name) const;

    // The same for a function: F is a function pointer type, e.g.
    // `auto f = lib.function<int (*)(int)>("f");`. The caller vouches for
    // the type.
    template <class F>
    F function(const char* name) const
    {
        static_assert(std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>);
        static_assert(sizeof(F) == sizeof(void*));
        return std::bit_cast<F>(symbol(name));
    }

private:
    struct Closer {
        void operator()(void* handle) const;
    };

    DynamicLibrary(void* handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}

    std::unique_ptr<void, Closer> m_handle;
    std::string m_path;
};

} // namespace common
