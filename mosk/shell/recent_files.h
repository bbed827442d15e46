// SPDX-License-Identifier: MIT
#pragma once
// The list of recently opened files: exactly ten entries, index 0 the oldest
// and index 9 the newest; empty strings are allowed.

#include "common/ini/ini_file.h"
#include "common/result.h"

#include <array>
#include <optional>
#include <string>

namespace mosk {

class RecentFiles {
public:
    static constexpr int kCount = 10;
    using Entries = std::array<std::string, kCount>;

    const Entries& entries() const { return m_entries; }
    const std::string& entry(int i) const { return m_entries.at(i); }
    const std::string& newest() const { return m_entries[kCount - 1]; }

    // Appends name as the newest entry and drops the oldest; a name already
    // in the list stays where it is too.
    void addNewest(const std::string& name);
    // Appends name as the newest entry, then removes the first of the older
    // ten entries equal to it (exact comparison); the oldest goes when none is.
    void moveToNewest(const std::string& name);

    // Caption of menu item k (0..9): "&k " + entry 9-k, so item 0 is the newest.
    std::string menuCaption(int k) const;
    // The file name a menu caption stands for, or nothing when the caption
    // is 5 characters or shorter.
    static std::optional<std::string> fileNameFromCaption(const std::string& caption);

    // Section lately_filename: key file(9-i) holds entry i.
    static RecentFiles read(const common::IniFile& ini);
    common::Result<void> write(common::IniFile& ini) const;

private:
    Entries m_entries;
};

} // namespace mosk
