// SPDX-License-Identifier: MIT
#include "common/ini/ini_file.h"

#include "common/platform/files.h"

#include <cassert>
#include <utility>

namespace common {

namespace {

// Only space and tab count as blanks. Other control characters stay part of names and values.
constexpr const char* kBlanks = " \t";

// An all-blank string gives "". For example, "  a b \t" gives "a b".
std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// Folds ASCII letters only and ignores the locale, so UTF-8 bytes compare exactly.
char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Both sides already trimmed.
bool sameName(const std::string& a, const std::string& b)
{
    // Folding never changes the length, so strings of different lengths can never match.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

bool hasLineBreak(const std::string& s)
{
    return s.find_first_of("\r\n") != std::string::npos;
}

// Names that would read back as something else once written.
bool isValidSectionName(const std::string& section)
{
    // A ']' would end the header early when the file is read back. An empty name is allowed and is
    // written as "[]".
    return section.find(']') == std::string::npos && !hasLineBreak(section);
}

// The key is checked after trimming. A leading '[' would read back as a header, a leading ';' as a
// comment, and an '=' would split the key.
bool isValidKeyName(const std::string& key)
{
    const std::string name = trimmed(key);
    return !name.empty() && name.front() != '[' && name.front() != ';'
        && name.find('=') == std::string::npos && !hasLineBreak(name);
}

// A value may hold '=' or ';' because parse splits a line at its first '=' only.
bool isValidValue(const std::string& value)
{
    return !hasLineBreak(value);
}

// Returns -1 for a non-hex character; parseIniInteger also rejects a-f in decimal.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// For example, "files: cannot rename x" becomes "settings: cannot rename x".
Result<void> settingsError(const Error& error)
{
    // The file helpers name their own unit; these errors belong to the settings.
    static const std::string kFilesUnit = "files: ";
    std::string message = error.message;
    if (message.compare(0, kFilesUnit.size(), kFilesUnit) == 0)
        message.erase(0, kFilesUnit.size());
    return makeError(error.code, "settings: " + message);
}

Result<void> writeDocument(const std::string& path, const IniDocument& doc)
{
    // An empty path is the one settingsFilePath gives when there is no config folder.
    if (path.empty())
        return makeError(ErrorCode::IoError, kNoSettingsFolder);
    const std::string text = doc.text();
    // The whole document is rewritten on every write, never just the changed line.
    Result<void> written = writeFileAtomically(path, text.data(), text.size());
    if (!written)
        return settingsError(written.error());
    return {};
}

// These are the same checks IniDocument::writeString makes. Doing them first returns
// InvalidArgument to the caller instead of reaching its assert.
Result<void> checkNames(const std::string& path, const std::string& section,
                        const std::string& key, const std::string& value)
{
    if (!isValidSectionName(section))
        return makeError(ErrorCode::InvalidArgument,
                         "settings: invalid section name \"" + section + "\" for " + path);
    if (!isValidKeyName(key))
        return makeError(ErrorCode::InvalidArgument,
                         "settings: invalid key name \"" + key + "\" for " + path);
    if (!isValidValue(value))
        return makeError(ErrorCode::InvalidArgument,
                         "settings: line break in the value of " + key + " for " + path);
    return {};
}

// A missing or unreadable file reads as empty; one past kMaxSettingsBytes
// too, and refused names why.
IniDocument loadDocument(const std::string& path, std::optional<Error>& refused)
{
    // Only a too-large file sets refused. Every other read failure gives an empty document without
    // an error.
    auto bytes = readRegularFile(path, kMaxSettingsBytes);
    if (!bytes) {
        if (bytes.error().code == ErrorCode::TooLarge)
            refused = makeError(ErrorCode::TooLarge, "settings: " + path + " is larger than " +
                                                         std::to_string(kMaxSettingsBytes >> 20) +
                                                         " MB; it is not read and not written");
        return {};
    }
    // The bytes are copied into a string for parse.
    return IniDocument::parse(std::string(bytes->begin(), bytes->end()));
}

} // namespace

// Examples: "-2147483648" passes the 0x80000000 limit and gives INT_MIN. "$FFFFFFFF" gives -1,
// "-$1" gives -1, and "2147483648" fails.
bool parseIniInteger(const std::string& text, std::int32_t& out)
{
    const std::string s = trimmed(text);
    std::size_t pos = 0;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        negative = s[pos] == '-';
        ++pos;
    }

    bool hex = false;
    if (pos < s.size() && s[pos] == '$') {
        hex = true;
        pos += 1;
    } else if (pos + 1 < s.size() && s[pos] == '0' && (s[pos + 1] == 'x' || s[pos + 1] == 'X')) {
        hex = true;
        pos += 2;
    }
    // An empty text, or a sign or prefix with no digits after it, fails here.
    if (pos >= s.size())
        return false;

    // Hex may fill all 32 bits; decimal must fit int32 (one more for the minus).
    const std::uint64_t limit = hex ? 0xFFFFFFFFull
        : negative ? 0x80000000ull : 0x7FFFFFFFull;
    const unsigned base = hex ? 16 : 10;
    std::uint64_t magnitude = 0;
    for (; pos < s.size(); ++pos) {
        const int digit = hexDigit(s[pos]);
        if (digit < 0 || static_cast<unsigned>(digit) >= base)
            return false;
        // The limit is checked after every digit, so magnitude stays below 2^36 and the uint64 can
        // never overflow.
        magnitude = magnitude * base + static_cast<unsigned>(digit);
        if (magnitude > limit)
            return false;
    }

    // The sign applies to the 32-bit pattern (two's complement).
    std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
    if (negative)
        bits = 0u - bits;
    out = static_cast<std::int32_t>(bits);
    return true;
}

IniDocument IniDocument::parse(const std::string& text)
{
    IniDocument doc;
    // Every leading byte-order mark goes: text() writes none, so a second
    // one kept here would vanish on the next write and turn the first line
    // into a section header.
    std::size_t pos = 0;
    // pos only moves on a match, so it never passes text.size().
    while (text.compare(pos, 3, "\xEF\xBB\xBF") == 0)
        pos += 3;

    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string raw = text.substr(pos, end - pos);
        // Text that does not end in a newline still gives its last line. A final "\n" adds no
        // empty line, because pos then equals the size.
        pos = end + 1;
        // "\r\r\n" ends a line as "\r\n" does; a carriage return kept at
        // the end of a value would be lost on the next write.
        while (!raw.empty() && raw.back() == '\r')
            raw.pop_back();

        const std::string line = trimmed(raw);
        // Only a line with a ']' becomes a header; "[abc" stays an ordinary line. The name runs to
        // the first ']', and anything after it survives only in raw.
        if (!line.empty() && line.front() == '[') {
            const auto close = line.find(']');
            if (close != std::string::npos) {
                // The header is stored as read, so text() writes it back unchanged.
                doc.m_sections.push_back({trimmed(line.substr(1, close - 1)), raw, {}});
                continue;
            }
        }
        // Lines before any header go in a section with an empty header, which findSection never
        // matches.
        if (doc.m_sections.empty())
            doc.m_sections.push_back({});  // lines before the first section

        Line entry{std::move(raw), {}, {}};
        const auto eq = line.find('=');
        // Comment and bracket lines are never keys. "=x" has an empty key, so it stays a plain
        // line.
        if (!line.empty() && line.front() != ';' && line.front() != '[' && eq != std::string::npos) {
            entry.key = trimmed(line.substr(0, eq));
            if (!entry.key.empty())
                entry.value = entry.raw.substr(entry.raw.find('=') + 1);
        }
        doc.m_sections.back().lines.push_back(std::move(entry));
    }
    return doc;
}

std::string IniDocument::text() const
{
    std::string out;
    for (const Section& section : m_sections) {
        // The pre-section part has no header line. Every line ends in "\n", so a file without a
        // final newline gains one on the next write.
        if (!section.header.empty()) {
            out += section.header;
            out += '\n';
        }
        for (const Line& line : section.lines) {
            out += line.raw;
            out += '\n';
        }
    }
    return out;
}

const IniDocument::Section* IniDocument::findSection(const std::string& name) const
{
    const std::string wanted = trimmed(name);
    // The first section with the name wins, so later duplicates are invisible to reads and writes.
    for (const Section& section : m_sections) {
        if (!section.header.empty() && sameName(section.name, wanted))
            return &section;
    }
    return nullptr;
}

IniDocument::Section* IniDocument::findSection(const std::string& name)
{
    // Casting away const is valid here because this overload is only called on a non-const
    // document.
    return const_cast<Section*>(std::as_const(*this).findSection(name));
}

bool IniDocument::hasSection(const std::string& section) const
{
    return findSection(section) != nullptr;
}

bool IniDocument::hasKey(const std::string& section, const std::string& key) const
{
    const Section* s = findSection(section);
    if (!s)
        return false;
    const std::string wanted = trimmed(key);
    for (const Line& line : s->lines) {
        if (!line.key.empty() && sameName(line.key, wanted))
            return true;
    }
    return false;
}

std::string IniDocument::readString(const std::string& section, const std::string& key,
                                     const std::string& defaultValue) const
{
    const Section* s = findSection(section);
    if (!s)
        return defaultValue;
    const std::string wanted = trimmed(key);
    // The first key with the name wins.
    for (const Line& line : s->lines) {
        if (line.key.empty() || !sameName(line.key, wanted))
            continue;
        std::string value = trimmed(line.value);
        // One pair of matching quotes goes: "'a'" gives a, while "\"a'" is kept whole. Quotes are
        // removed before the cut to kMaxValueLength.
        if (value.size() >= 2 && value.front() == value.back()
            && (value.front() == '"' || value.front() == '\'')) {
            value = value.substr(1, value.size() - 2);
        }
        if (value.size() > kMaxValueLength)
            value.resize(kMaxValueLength);
        return value;
    }
    return defaultValue;
}

std::int32_t IniDocument::readInteger(const std::string& section, const std::string& key,
                                      std::int32_t defaultValue) const
{
    std::int32_t value = 0;
    // A missing key reads as "", which fails to parse, so the default is used; unparsable text
    // such as "yes" also gives the default.
    if (!parseIniInteger(readString(section, key, ""), value))
        return defaultValue;
    return value;
}

bool IniDocument::readBool(const std::string& section, const std::string& key, bool defaultValue) const
{
    // "2" reads as true, and "yes" gives the default.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniDocument::writeString(const std::string& section, const std::string& key, const std::string& value)
{
    const bool valid = isValidSectionName(section) && isValidKeyName(key) && isValidValue(value);
    assert(valid);
    // In release builds an invalid call does nothing.
    if (!valid)
        return;

    const std::string keyName = trimmed(key);
    Section* s = findSection(section);
    if (!s) {
        // Separate the new section from the text before it by a blank line.
        if (!m_sections.empty()) {
            Section& last = m_sections.back();
            // An empty last section counts as ending blank only when it is the headerless part.
            // For example, "a=1" before any section gets a blank line before the new "[S]".
            const bool endsBlank = last.lines.empty()
                ? last.header.empty()
                : trimmed(last.lines.back().raw).empty();
            if (!endsBlank)
                last.lines.push_back({});
        }
        const std::string name = trimmed(section);
        // New headers are always written as "[name]", with the name trimmed.
        m_sections.push_back({name, "[" + name + "]", {}});
        s = &m_sections.back();
    }

    for (Line& line : s->lines) {
        if (!line.key.empty() && sameName(line.key, keyName)) {
            // The first matching line is rewritten as "key=value". Its old spacing is lost, and
            // the key keeps the spelling it was read with.
            line.value = value;
            line.raw = line.key + "=" + value;
            return;
        }
    }

    // New keys go after the last non-blank line of the section.
    auto at = s->lines.end();
    // Trailing blank lines stay after the new key. With lines "a=1" and "", the key goes between
    // them, so the gap before the next section remains.
    while (at != s->lines.begin() && trimmed(std::prev(at)->raw).empty())
        --at;
    s->lines.insert(at, Line{keyName + "=" + value, keyName, value});
}

void IniDocument::writeInteger(const std::string& section, const std::string& key, std::int32_t value)
{
    writeString(section, key, std::to_string(value));
}

void IniDocument::writeBool(const std::string& section, const std::string& key, bool value)
{
    writeString(section, key, value ? "1" : "0");
}

std::vector<std::string> IniDocument::sections() const
{
    std::vector<std::string> names;
    for (const Section& section : m_sections) {
        // Comparing against findSection lists each name once, in the spelling of its first
        // section.
        if (!section.header.empty() && findSection(section.name) == &section)
            names.push_back(section.name);
    }
    return names;
}

std::vector<std::string> IniDocument::keys(const std::string& section) const
{
    std::vector<std::string> names;
    const Section* s = findSection(section);
    if (!s)
        return names;
    for (const Line& line : s->lines) {
        if (line.key.empty())
            continue;
        // Duplicate keys are listed once, in the spelling of their first line.
        bool seen = false;
        for (const std::string& name : names)
            seen = seen || sameName(name, line.key);
        if (!seen)
            names.push_back(line.key);
    }
    return names;
}

// m_refused is declared before m_doc, so it is constructed by the time loadDocument writes into
// it.
IniFile::IniFile(std::string path) : m_path(std::move(path)), m_doc(loadDocument(m_path, m_refused))
{
}

Result<void> IniFile::writeString(const std::string& section, const std::string& key, const std::string& value)
{
    if (Result<void> checked = checkNames(m_path, section, key, value); !checked)
        return checked;
    // A file that was refused is not replaced by the few keys written now.
    if (m_refused)
        return *m_refused;
    // Change a copy so a failed write leaves the document as the file is.
    IniDocument changed = m_doc;
    // The names passed checkNames, so the document's writeString takes no early return.
    changed.writeString(section, key, value);
    if (Result<void> written = writeDocument(m_path, changed); !written)
        return written;
    // The document changes only after the file was written.
    m_doc = std::move(changed);
    return {};
}

Result<void> IniFile::writeInteger(const std::string& section, const std::string& key, std::int32_t value)
{
    return writeString(section, key, std::to_string(value));
}

Result<void> IniFile::writeBool(const std::string& section, const std::string& key, bool value)
{
    return writeString(section, key, value ? "1" : "0");
}

// Loads like IniFile, including the refusal of a too-large file.
MemIniFile::MemIniFile(std::string path) : m_path(std::move(path)), m_doc(loadDocument(m_path, m_refused))
{
}

Result<void> MemIniFile::updateFile() const
{
    if (m_refused)
        return *m_refused;
    // Writes the whole document, whether it changed or not.
    return writeDocument(m_path, m_doc);
}

} // namespace common
