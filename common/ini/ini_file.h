// SPDX-License-Identifier: MIT
#pragma once
// INI files with the semantics of the Windows private-profile functions:
// section and key names compare case-insensitively, a missing file, section
// or key yields the caller's default, string values are cut at 2047
// characters, integers may be written as decimal, "$hex" or "0xhex", and a
// boolean is any integer other than 0. Every file write goes to a temporary
// file in the same folder that is then renamed over the target, so an
// interrupted program never leaves a half-written file.

#include "common/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace common {

// The parsed text of an INI file; keeps the order of sections, keys and
// unrelated lines (comments, blank lines) when written back.
class IniDocument {
public:
    static constexpr std::size_t kMaxValueLength = 2047;

    // Parses INI text (LF or CRLF line ends, optional UTF-8 byte-order mark).
    static IniDocument parse(const std::string& text);
    std::string text() const;  // LF line ends

    bool hasSection(const std::string& section) const;
    bool hasKey(const std::string& section, const std::string& key) const;
    // The value as the profile functions return it: surrounding blanks
    // trimmed, one pair of enclosing double or single quotes removed, cut at
    // kMaxValueLength characters (bytes of UTF-8).
    std::string readString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    std::int32_t readInteger(const std::string& section, const std::string& key,
                             std::int32_t defaultValue) const;
    bool readBool(const std::string& section, const std::string& key, bool defaultValue) const;

    // Sets a value, appending the section and key when they are missing. The
    // value is stored as given (not quoted). Names IniFile rejects are
    // ignored here (and assert in debug builds).
    void writeString(const std::string& section, const std::string& key, const std::string& value);
    void writeInteger(const std::string& section, const std::string& key, std::int32_t value);
    void writeBool(const std::string& section, const std::string& key, bool value);

    std::vector<std::string> sections() const;
    std::vector<std::string> keys(const std::string& section) const;

private:
    struct Line {
        std::string raw;      // the line as read, for comments and blanks
        std::string key;      // empty for non key lines
        std::string value;
    };
    struct Section {
        std::string name;
        std::string header;   // the "[name]" line as read; empty for the lines before the first section
        std::vector<Line> lines;
    };
    Section* findSection(const std::string& name);
    const Section* findSection(const std::string& name) const;
    std::vector<Section> m_sections;
};

// Parses an integer as the settings readers do: optional blanks, optional
// sign, then decimal digits, "$" + hex digits or "0x" + hex digits, optional
// trailing blanks. Decimal values outside int32 fail; hex values may use all
// 32 bits as an unsigned pattern ("$FFFFFFFF" is -1). Returns false on failure.
bool parseIniInteger(const std::string& text, std::int32_t& out);

// Largest settings file read: a bigger one reads as empty, and is never
// written over (loadError says why).
inline constexpr std::uint64_t kMaxSettingsBytes = std::uint64_t(1) << 20;

// Why settings with no file (an empty path: the user has no home folder) are
// not written.
inline constexpr const char* kNoSettingsFolder =
    "settings: not saved: there is no folder for them (HOME is not set and the user has no home folder; "
    "set HOME or XDG_CONFIG_HOME)";

// A settings file used like the profile functions: every read looks at the
// file as loaded at construction, every write is stored in the file at once.
class IniFile {
public:
    explicit IniFile(std::string path);  // a missing or unreadable file reads as empty

    const std::string& path() const { return m_path; }
    // Set when the file was too large to read; every write then fails with it.
    const std::optional<Error>& loadError() const { return m_refused; }
    const IniDocument& document() const { return m_doc; }

    std::string readString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const
    { return m_doc.readString(section, key, defaultValue); }
    std::int32_t readInteger(const std::string& section, const std::string& key,
                             std::int32_t defaultValue) const
    { return m_doc.readInteger(section, key, defaultValue); }
    bool readBool(const std::string& section, const std::string& key, bool defaultValue) const
    { return m_doc.readBool(section, key, defaultValue); }

    // Each write updates the file on disk (atomically); an error leaves the
    // file and the document as they were. Key names must not contain '=' or
    // start with '[' or ';', section names must not contain ']', and nothing
    // may contain a line break (InvalidArgument).
    Result<void> writeString(const std::string& section, const std::string& key, const std::string& value);
    Result<void> writeInteger(const std::string& section, const std::string& key, std::int32_t value);
    Result<void> writeBool(const std::string& section, const std::string& key, bool value);

private:
    std::string m_path;
    std::optional<Error> m_refused;
    IniDocument m_doc;
};

// The whole-file form: load once, change in memory, write the whole file
// back with updateFile().
class MemIniFile {
public:
    explicit MemIniFile(std::string path);
    IniDocument& document() { return m_doc; }
    const IniDocument& document() const { return m_doc; }
    Result<void> updateFile() const;
    const std::optional<Error>& loadError() const { return m_refused; }

private:
    std::string m_path;
    std::optional<Error> m_refused;
    IniDocument m_doc;
};

} // namespace common
