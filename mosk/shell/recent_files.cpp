// SPDX-License-Identifier: MIT
#include "mosk/shell/recent_files.h"

#include <algorithm>
#include <vector>

namespace mosk {

namespace {
constexpr const char* kSection = "lately_filename";
// Keys run in reverse order: entry 9, the newest, is stored under "file0", and entry 0 under
// "file9".
std::string keyFor(int i) { return "file" + std::to_string(RecentFiles::kCount - 1 - i); }
} // namespace

void RecentFiles::addNewest(const std::string& name)
{
    // Rotating left by one moves the oldest entry to the end, where the new name overwrites it.
    // For example, a,b,…,j becomes b,…,j,name.
    std::rotate(m_entries.begin(), m_entries.begin() + 1, m_entries.end());
    m_entries[kCount - 1] = name;
}

void RecentFiles::moveToNewest(const std::string& name)
{
    std::vector<std::string> list(m_entries.begin(), m_entries.end());
    list.push_back(name);
    // The search covers only the ten old entries, never the appended name. Whichever entry is
    // erased, the list returns to ten entries.
    auto same = std::find(list.begin(), list.begin() + kCount, name);
    list.erase(same != list.begin() + kCount ? same : list.begin());
    std::copy(list.begin(), list.end(), m_entries.begin());
}

std::string RecentFiles::menuCaption(int k) const
{
    // Item k shows entry 9-k, so item 0 is the newest entry.
    return "&" + std::to_string(k) + " " + m_entries.at(kCount - 1 - k);
}

std::optional<std::string> RecentFiles::fileNameFromCaption(const std::string& caption)
{
    if (caption.size() <= 5)
        return std::nullopt;
    // Drops the three characters "&k ", which holds only for a single-digit k.
    return caption.substr(3);
}

RecentFiles RecentFiles::read(const common::IniFile& ini)
{
    RecentFiles r;
    for (int i = 0; i < kCount; ++i)
        r.m_entries[i] = ini.readString(kSection, keyFor(i), "");
    return r;
}

common::Result<void> RecentFiles::write(common::IniFile& ini) const
{
    for (int i = 0; i < kCount; ++i) {
        auto written = ini.writeString(kSection, keyFor(i), m_entries[i]);
        if (!written)
            return written;
    }
    return {};
}

} // namespace mosk
