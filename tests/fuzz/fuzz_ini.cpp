// SPDX-License-Identifier: MIT
// Feeds arbitrary text to the INI store, as a damaged mosk.ini or
// SifterPNG2.ini would be read. Every key of every section is read; the
// text written back must parse to the same values and write back unchanged.
// Then one key is overwritten: it reads back as written, before and after
// another round trip, and every other key keeps its value.

#include "common/ini/ini_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Entry {
    std::string section;
    std::string key;
    std::string value;
};

// Enough keys to reach every kind of line without making long inputs slow.
constexpr std::size_t kMaxEntries = 256;

std::vector<Entry> entries(const common::IniDocument& doc)
{
    std::vector<Entry> out;
    for (const std::string& section : doc.sections()) {
        check(doc.hasSection(section));
        for (const std::string& key : doc.keys(section)) {
            check(doc.hasKey(section, key));
            Entry e{section, key, doc.readString(section, key, "\x01")};
            check(e.value.size() <= common::IniDocument::kMaxValueLength);
            std::int32_t parsed = 0;
            const bool isInteger = common::parseIniInteger(e.value, parsed);
            check(doc.readInteger(section, key, 7) == (isInteger ? parsed : 7));
            check(doc.readBool(section, key, false) == (isInteger && parsed != 0));
            out.push_back(std::move(e));
            if (out.size() == kMaxEntries)
                return out;
        }
    }
    return out;
}

void checkSameValues(const common::IniDocument& doc, const std::vector<Entry>& expected)
{
    for (const Entry& e : expected)
        check(doc.readString(e.section, e.key, "\x01") == e.value);
}

// Names compare without regard to ASCII case (both already trimmed).
bool sameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool sameKey(const Entry& a, const Entry& b)
{
    return sameName(a.section, b.section) && sameName(a.key, b.key);
}

// Names the writers accept: no line break anywhere (a parsed key or section
// name holds no '=', ']' or line feed, and never starts a comment).
bool writable(const Entry& e)
{
    return e.section.find('\r') == std::string::npos && e.key.find('\r') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const common::IniDocument doc = common::IniDocument::parse(text);
    const std::vector<Entry> before = entries(doc);

    const std::string written = doc.text();
    const common::IniDocument again = common::IniDocument::parse(written);
    checkSameValues(again, before);
    check(again.sections() == doc.sections());
    check(again.text() == written);

    // The key picked by the input's length, or a new one.
    common::IniDocument changed = again;
    const std::size_t pick = before.empty() ? 0 : size % (before.size() + 1);
    const Entry target = pick < before.size() ? before[pick] : Entry{"view_setting", "width", {}};
    if (!writable(target))
        return 0;
    changed.writeInteger(target.section, target.key, -2147483647);
    check(changed.readInteger(target.section, target.key, 0) == -2147483647);
    const common::IniDocument reread = common::IniDocument::parse(changed.text());
    check(reread.readInteger(target.section, target.key, 0) == -2147483647);
    for (std::size_t i = 0; i < before.size(); ++i)
        if (!sameKey(before[i], target)) {
            check(changed.readString(before[i].section, before[i].key, "\x01") == before[i].value);
            check(reread.readString(before[i].section, before[i].key, "\x01") == before[i].value);
        }
    return 0;
}
