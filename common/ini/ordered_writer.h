// SPDX-License-Identifier: MIT
#pragma once
// Writing a run of keys of one section in a fixed order, stopping at the
// first key that cannot be written (the settings writers' common pattern).

#include "common/ini/ini_file.h"

#include <cstdint>
#include <string>

namespace common {

class OrderedIniWriter {
public:
    explicit OrderedIniWriter(IniFile& ini, const char* section) : m_ini(ini), m_section(section) {}
    void integer(const char* key, std::int32_t v) { run([&] { return m_ini.writeInteger(m_section, key, v); }); }
    void boolean(const std::string& key, bool v) { run([&] { return m_ini.writeBool(m_section, key, v); }); }
    void integer(const std::string& key, std::int32_t v) { run([&] { return m_ini.writeInteger(m_section, key, v); }); }
    void string(const char* key, const std::string& v) { run([&] { return m_ini.writeString(m_section, key, v); }); }
    Result<void> result() const { return m_result; }

private:
    template <class F>
    void run(F write)
    {
        if (m_result.ok())
            m_result = write();
    }
    IniFile& m_ini;
    const char* m_section;
    Result<void> m_result;
};

} // namespace common
