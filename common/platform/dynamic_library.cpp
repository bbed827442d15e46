// SPDX-License-Identifier: MIT
#include "common/platform/dynamic_library.h"

#include "common/platform/files.h"

#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include <dlfcn.h>
#include <elf.h>

namespace common {

// unique_ptr calls this only for a non-null handle, so a default-constructed or moved-from
// DynamicLibrary never reaches dlclose.
void DynamicLibrary::Closer::operator()(void* handle) const
{
    ::dlclose(handle);
}

Result<DynamicLibrary> DynamicLibrary::open(const std::string& path)
{
    // RTLD_LOCAL: plug-ins export the same names and must not see each other's.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror can return null, and the message then falls back to naming the path.
        const char* why = ::dlerror();
        return makeError(ErrorCode::IoError, std::string("dl: ") + (why ? why : path + ": cannot load"));
    }
    // The handle now belongs to the returned object, whose m_handle closes it when the last owner
    // goes.
    return DynamicLibrary(handle, path);
}

namespace {

template <class T>
bool readAt(const std::vector<std::uint8_t>& bytes, std::uint64_t offset, T& out)
{
    // The first test comes before the subtraction so it cannot wrap: with 64 bytes, offset 60 and
    // an 8-byte T, 64 - 60 = 4 < 8 and nothing is read.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        return false;
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

} // namespace

bool DynamicLibrary::exportsAll(const std::string& path, std::initializer_list<const char*> names)
{
    // Plug-ins are small; a file past 256 MiB is not one.
    const Result<std::vector<std::uint8_t>> read = readRegularFile(path, std::uint64_t(256) << 20);
    if (!read)
        return false;
    const std::vector<std::uint8_t>& bytes = *read;
    Elf64_Ehdr header{};
    // Only 64-bit shared objects pass, and only with section headers of Elf64_Shdr's size, since
    // the offsets below assume that stride.
    if (!readAt(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_type != ET_DYN ||
        header.e_shentsize != sizeof(Elf64_Shdr))
        return false;

    std::set<std::string_view> wanted(names.begin(), names.end());
    // The loop stops once every name is found; an empty names list yields true for any file that
    // passed the header checks.
    for (std::uint16_t i = 0; i < header.e_shnum && !wanted.empty(); ++i) {
        Elf64_Shdr section{};
        if (!readAt(bytes, header.e_shoff + std::uint64_t(i) * sizeof(Elf64_Shdr), section))
            return false;
        if (section.sh_type != SHT_DYNSYM || section.sh_entsize != sizeof(Elf64_Sym))
            continue;
        Elf64_Shdr strings{};
        // sh_link gives the string table of this symbol table, and that table must lie wholly
        // inside the file.
        if (!readAt(bytes, header.e_shoff + std::uint64_t(section.sh_link) * sizeof(Elf64_Shdr), strings) ||
            strings.sh_offset > bytes.size() || bytes.size() - strings.sh_offset < strings.sh_size)
            return false;
        for (std::uint64_t k = 0; k < section.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym symbol{};
            if (!readAt(bytes, section.sh_offset + k * sizeof(Elf64_Sym), symbol))
                return false;
            // Defined here and visible: not an import of the same name.
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= strings.sh_size ||
                ELF64_ST_BIND(symbol.st_info) == STB_LOCAL)
                continue;
            const char* start = reinterpret_cast<const char*>(bytes.data() + strings.sh_offset + symbol.st_name);
            // strnlen is bounded by the rest of the string table, so an unterminated last name is
            // cut there and not read past.
            const std::size_t limit = std::size_t(strings.sh_size - symbol.st_name);
            // Erasing a defined name that is not wanted changes nothing, and duplicates in names
            // were already merged by the set.
            wanted.erase(std::string_view(start, ::strnlen(start, limit)));
        }
    }
    return wanted.empty();
}

void* DynamicLibrary::symbol(const char* name) const
{
    // When nothing is loaded, dlsym is never called.
    if (!m_handle)
        return nullptr;
    return ::dlsym(m_handle.get(), name);
}

} // namespace common
