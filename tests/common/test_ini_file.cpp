// SPDX-License-Identifier: MIT
#include "common/ini/ini_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using common::IniDocument;
using common::IniFile;
using common::MemIniFile;

namespace {

constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

// parseIniInteger

struct IntegerCase {
    const char* text;
    bool ok;
    std::int32_t value;
};

std::ostream& operator<<(std::ostream& os, const IntegerCase& c)
{
    return os << '"' << c.text << '"';
}

class ParseIniIntegerTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(ParseIniIntegerTest, ParsesOrRejects)
{
    const IntegerCase& c = GetParam();
    // Seeded with 12345 so that an accepted parse has to overwrite it. A rejected parse is not
    // checked for leaving it unchanged.
    std::int32_t value = 12345;
    // ASSERT ends the case when accept or reject is wrong, so no value is ever compared for an
    // input that should have failed.
    ASSERT_EQ(common::parseIniInteger(c.text, value), c.ok);
    if (c.ok) {
        EXPECT_EQ(value, c.value);
    }
}

// Decimal inputs accept a sign, leading zeros and blanks around the number. Anything past the
// int32 range on either side fails: 2147483648 is one past kIntMax, and -2147483649 is one below
// kIntMin.
INSTANTIATE_TEST_SUITE_P(
    Decimal, ParseIniIntegerTest,
    testing::Values(IntegerCase{"0", true, 0}, IntegerCase{"42", true, 42}, IntegerCase{"+7", true, 7},
                    IntegerCase{"-13", true, -13}, IntegerCase{"-0", true, 0}, IntegerCase{"007", true, 7},
                    IntegerCase{"  12  ", true, 12}, IntegerCase{"\t-5\t", true, -5},
                    IntegerCase{"2147483647", true, kIntMax}, IntegerCase{"-2147483648", true, kIntMin},
                    IntegerCase{"2147483648", false, 0}, IntegerCase{"-2147483649", false, 0},
                    IntegerCase{"4294967295", false, 0}, IntegerCase{"99999999999999999999999", false, 0}));

// Hex takes a '$', 0x or 0X prefix, with any sign placed before it. Unlike decimal, hex accepts
// any value that fits in 32 bits and reads it as a bit pattern: $80000000 gives kIntMin and
// $FFFFFFFF gives -1. Nine significant digits ($100000000) fail. Leading zeros do not count
// towards the width.
INSTANTIATE_TEST_SUITE_P(
    Hex, ParseIniIntegerTest,
    testing::Values(IntegerCase{"$ff", true, 255}, IntegerCase{"$7FFFFFFF", true, kIntMax},
                    IntegerCase{"$80000000", true, kIntMin}, IntegerCase{"$FFFFFFFF", true, -1},
                    IntegerCase{"$0000000000000001", true, 1}, IntegerCase{"$100000000", false, 0},
                    IntegerCase{"-$10", true, -16}, IntegerCase{"+$10", true, 16}, IntegerCase{"0x1A", true, 26},
                    IntegerCase{"0X1a", true, 26}, IntegerCase{" -0x10 ", true, -16},
                    IntegerCase{"0xFFFFFFFF", true, -1}, IntegerCase{"0x100000000", false, 0}));

// These must be rejected: empty or blank text, a sign or prefix with no digits after it, trailing
// letters, an inner space, two signs, a sign after '$', a decimal point, and an exponent.
INSTANTIATE_TEST_SUITE_P(
    Junk, ParseIniIntegerTest,
    testing::Values(IntegerCase{"", false, 0}, IntegerCase{"   ", false, 0}, IntegerCase{"-", false, 0},
                    IntegerCase{"$", false, 0}, IntegerCase{"0x", false, 0}, IntegerCase{"12a", false, 0},
                    IntegerCase{"ab", false, 0}, IntegerCase{"1 2", false, 0}, IntegerCase{"1.5", false, 0},
                    IntegerCase{"+-1", false, 0}, IntegerCase{"--1", false, 0}, IntegerCase{"$G", false, 0},
                    IntegerCase{"0x 1", false, 0}, IntegerCase{"$-1", false, 0}, IntegerCase{"x10", false, 0},
                    IntegerCase{"1e3", false, 0}));

// Reading

const char* const kReadText =
    "; settings for the viewer\r\n"
    "orphan=outside\r\n"
    "[General]\r\n"
    "  Name = Pavona  \r\n"
    "quoted=\"  spaced  \"\r\n"
    "single='x'\r\n"
    "mismatched=\"abc'\r\n"
    "inner=\"a\"b\"\r\n"
    "lonequote=\"\r\n"
    "empty=\r\n"
    "blank=   \r\n"
    "emptyquotes=\"\"\r\n"
    "dup=first\r\n"
    "DUP=second\r\n"
    "equals=a=b\r\n"
    "; commented=yes\r\n"
    "junk line\r\n"
    "[ Other Section ] trailing junk\r\n"
    "key=other\r\n"
    "[general]\r\n"
    "late=never\r\n"
    "[Numbers]\r\n"
    "dec=42\r\n"
    "hex=$10\r\n"
    "neg= -7 \r\n"
    "quotedint=\"12\"\r\n"
    "word=yes\r\n"
    "two=2\r\n"
    "minus=-1\r\n"
    "zero=0\r\n"
    "big=2147483648\r\n"
    "none=\r\n";

// Parses kReadText once per test. The text mixes CRLF line ends, comments, odd spacing, quotes,
// duplicate keys and sections, and junk lines, and each of these is probed by a case below.
class IniReadTest : public testing::Test {
protected:
    IniDocument m_doc = IniDocument::parse(kReadText);
};

TEST_F(IniReadTest, ReadString)
{
    // Each case gives the section and key exactly as passed to readString, and the result expected
    // when "<default>" is the fallback.
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"General", "Name", "Pavona"},
        {"GENERAL", "nAmE", "Pavona"},
        {"  general ", " name\t", "Pavona"},
        {"General", "quoted", "  spaced  "},
        {"General", "single", "x"},
        {"General", "mismatched", "\"abc'"},
        {"General", "inner", "a\"b"},
        {"General", "lonequote", "\""},
        {"General", "empty", ""},
        {"General", "blank", ""},
        {"General", "emptyquotes", ""},
        {"General", "dup", "first"},
        {"General", "equals", "a=b"},
        {"General", "commented", "<default>"},
        {"General", "junk line", "<default>"},
        {"General", "late", "<default>"},  // in the second [general], which is never looked at
        {"other section", "KEY", "other"},
        {"Missing", "Name", "<default>"},
        {"General", "missing", "<default>"},
        {"", "orphan", "<default>"},
        {"General", "orphan", "<default>"},
    };
    // The lookup ignores case and blanks around both names. It trims the value and removes one
    // matching pair of outer quotes, so inner="a"b" gives a"b, but a mismatched or lone quote is
    // kept. The first duplicate key wins. A value splits at the first '=' only. Comments, lines
    // without '=', keys before the first section and any repeated section header are never
    // consulted.
    for (const auto& c : cases) {
        // Puts the section and key into every failure message raised during this iteration.
        SCOPED_TRACE(std::string(c.section) + " / " + c.key);
        EXPECT_EQ(m_doc.readString(c.section, c.key, "<default>"), c.expected);
    }
}

TEST_F(IniReadTest, ReadIntegerAndBool)
{
    const struct {
        const char* key;
        std::int32_t integer;  // with -99 as default
        // True where readInteger must fall back to the default: a word, a value out of range, an
        // empty value, or an absent key.
        bool missingOrInvalid;
    } cases[] = {
        {"dec", 42, false},       {"hex", 16, false},   {"neg", -7, false},
        {"quotedint", 12, false}, {"two", 2, false},    {"minus", -1, false},
        {"zero", 0, false},       {"word", -99, true},  {"big", -99, true},
        {"none", -99, true},      {"absent", -99, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The lowercase "numbers" still finds [Numbers]. The quotes around 12 are removed and the
        // blanks around -7 trimmed before parsing, so both values read as integers.
        EXPECT_EQ(m_doc.readInteger("numbers", c.key, -99), c.integer);
        // readBool is tried with both defaults. A value that parses as an integer gives true when
        // non-zero (2 and -1 included) and false for 0. "yes", an out-of-range number and an empty
        // value all return whatever default was passed.
        for (const bool defaultValue : {false, true}) {
            const bool expected = c.missingOrInvalid ? defaultValue : c.integer != 0;
            EXPECT_EQ(m_doc.readBool("Numbers", c.key, defaultValue), expected) << "default " << defaultValue;
        }
    }
}

// Values longer than 2047 bytes are cut to 2047, whether quoted or not, and the quoted result
// holds no quote character. A value of exactly 2047 bytes comes back whole, which places the cut
// at 2047 and not one byte lower.
TEST(IniRead, LongValuesAreCutAt2047Bytes)
{
    const IniDocument doc = IniDocument::parse("[S]\nlong=" + std::string(3000, 'a') + "\nquoted=\""
                                               + std::string(3000, 'b') + "\"\nexact=" + std::string(2047, 'c')
                                               + "\n");
    EXPECT_EQ(doc.readString("S", "long", ""), std::string(2047, 'a'));
    EXPECT_EQ(doc.readString("S", "quoted", ""), std::string(2047, 'b'));
    EXPECT_EQ(doc.readString("S", "exact", ""), std::string(2047, 'c'));
}

TEST(IniRead, SectionAndKeyListsFollowFirstOccurrence)
{
    // k0 sits before any section, so it creates none. [a] repeats [A] under another case, so
    // sections() lists A once. keys("a") covers only the first [A], in order of first appearance:
    // X folds into x, the commented c is skipped, the empty-valued y is kept, and the z from the
    // later [a] is left out.
    const IniDocument doc = IniDocument::parse("k0=v\n[A]\nx=1\nX=2\n;c=3\ny=\n[B]\n[a]\nz=1\n");
    EXPECT_EQ(doc.sections(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(doc.keys("a"), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(doc.keys("B").empty());
    EXPECT_TRUE(doc.keys("missing").empty());
    EXPECT_TRUE(doc.hasSection("b"));
    // An empty section name matches nothing, even though k0 lives outside every section.
    EXPECT_FALSE(doc.hasSection(""));
    // Key lookup trims and folds case, so " Y " finds y.
    EXPECT_TRUE(doc.hasKey("A", " Y "));
    EXPECT_FALSE(doc.hasKey("A", "z"));
}

// Text round trip

TEST(IniText, KeepsLinesAndNormalisesLineEnds)
{
    const struct {
        const char* name;
        std::string input;
        std::string output;
    } cases[] = {
        {"unchanged", "; c\n  odd = spacing  \n[ A ]  x\n\njunk\n=novalue\n[B\nk=v\n",
         "; c\n  odd = spacing  \n[ A ]  x\n\njunk\n=novalue\n[B\nk=v\n"},
        {"crlf and bom", "\xEF\xBB\xBF[A]\r\nk=v\r\n; c\r\n", "[A]\nk=v\n; c\n"},
        {"carriage returns ending a line", "[A]\r\r\nk=7\r\r\r\n", "[A]\nk=7\n"},
        {"two boms", "\xEF\xBB\xBF\xEF\xBB\xBF[A]\nk=7\n", "[A]\nk=7\n"},
        {"no final newline", "[A]\nk=v", "[A]\nk=v\n"},
        {"empty", "", ""},
    };
    // text() must return every line unchanged apart from four things. Any number of leading
    // byte-order marks are dropped. CRLF, and runs of CR before LF, become a single LF. A missing
    // final newline is added. An empty document stays empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IniDocument::parse(c.input).text(), c.output);
    }
    // The dropped byte-order mark must not stick to the first section name, so [A] is still found.
    const IniDocument bom = IniDocument::parse(cases[1].input);
    EXPECT_EQ(bom.readString("A", "k", ""), "v");
    // Values read the same before and after the text is written back.
    for (const auto& c : {cases[2], cases[3]}) {
        SCOPED_TRACE(c.name);
        // The 7 must read the same from the original CR-laden text and from the rewritten text, so
        // no stray CR may remain in the value either way.
        EXPECT_EQ(IniDocument::parse(c.input).readInteger("A", "k", 0), 7);
        EXPECT_EQ(IniDocument::parse(IniDocument::parse(c.input).text()).readInteger("A", "k", 0), 7);
    }
    // "[B" without its bracket is no section, so k belongs to [ A ].
    EXPECT_EQ(IniDocument::parse(cases[0].input).readString("a", "k", ""), "v");
}

// Writing

TEST(IniWrite, UpdatesFirstMatchInPlaceKeepingSpellingAndOtherLines)
{
    // Writes reach the first matching key inside the first matching section, matching names
    // without regard to case or surrounding blanks. [window]/WIDTH therefore updates Width=640 and
    // leaves the later [window] copy alone. The changed line is rewritten as key=value in the
    // file's own spelling of the key, so "  Left = 10" becomes "Left=20". Comments, junk and blank
    // lines stay where they are.
    IniDocument doc = IniDocument::parse(
        "; top comment\n"
        "[Window]\n"
        "  Left = 10\n"
        "; width in pixels\n"
        "Width=640\n"
        "junk\n"
        "\n"
        "[View]\n"
        "Zoom=1\n"
        "zoom=2\n"
        "[window]\n"
        "Width=1\n");
    doc.writeInteger("window", "WIDTH", 800);
    doc.writeString(" Window ", "left", "20");
    // A false bool is stored as the integer text 0.
    doc.writeBool("VIEW", "ZOOM", false);
    EXPECT_EQ(doc.text(),
              "; top comment\n"
              "[Window]\n"
              "Left=20\n"
              "; width in pixels\n"
              "Width=800\n"
              "junk\n"
              "\n"
              "[View]\n"
              "Zoom=0\n"
              "zoom=2\n"
              "[window]\n"
              "Width=1\n");
}

TEST(IniWrite, AppendsMissingKeysToTheirSectionAndMissingSectionsAtTheEnd)
{
    // orphan lies outside any section, and [A] ends with two blank lines that the appended keys
    // must not cross.
    IniDocument doc = IniDocument::parse("orphan=1\n[A]\nx=1\n\n\n[B]\ny=2\n");
    doc.writeString("a", "new", "v");
    doc.writeBool("B", "flag", true);
    doc.writeBool("C", "off", false);
    doc.writeString("c", " k ", "a value with = and ; \"as given\"");
    doc.writeInteger("A", "n", kIntMin);
    // New keys in an existing section go after its last key line and before its trailing blank
    // lines, in the order written (new, then n). A new section is appended after one blank line,
    // and a later write naming it in other case ("c") joins it. Key names are trimmed (" k "
    // becomes k) and the value is written as given, with '=', ';' and quotes intact.
    EXPECT_EQ(doc.text(),
              "orphan=1\n"
              "[A]\n"
              "x=1\n"
              "new=v\n"
              "n=-2147483648\n"
              "\n"
              "\n"
              "[B]\n"
              "y=2\n"
              "flag=1\n"
              "\n"
              "[C]\n"
              "off=0\n"
              "k=a value with = and ; \"as given\"\n");
    // kIntMin is written in full decimal and reads back through a section and key of different
    // case.
    EXPECT_EQ(doc.readInteger("a", "N", 0), kIntMin);
}

TEST(IniWrite, EmptyDocumentStartsWithItsFirstSection)
{
    // A default-constructed document has no text. The first section is written with no blank line
    // before it, later new sections get one, and "s" joins the existing [S].
    IniDocument doc;
    doc.writeString("S", "k", "v");
    doc.writeInteger("T", "n", -5);
    doc.writeString("s", "k2", "w");
    EXPECT_EQ(doc.text(), "[S]\nk=v\nk2=w\n\n[T]\nn=-5\n");
}

// Files

class IniFileTest : public testing::Test {
protected:
    // Gives each test its own new directory. mkdtemp replaces the XXXXXX in place, which works
    // because std::string::data() is writable.
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "pavona_ini_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }

    // Restores owner permissions on every subdirectory first, because a test may leave one
    // read-only and remove_all could not delete its entries then. All errors go into ec, so
    // cleanup never throws.
    void TearDown() override
    {
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(m_dir, ec)) {
            if (entry.is_directory(ec))
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(m_dir, ec);
    }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    static void writeText(const std::string& file, const std::string& text)
    {
        // Binary mode keeps CR bytes and byte-order marks exactly as given instead of translating
        // line ends.
        std::ofstream(file, std::ios::binary) << text;
    }

    static std::string readText(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        // Reads the whole file byte for byte. A missing file gives an empty string, because the
        // stream simply fails to open.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Lists the names in dir, so a test can check that a write left no other file behind.
    static std::set<std::string> entries(const fs::path& dir)
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path m_dir;
};

TEST_F(IniFileTest, MissingFileReadsDefaultsAndEachWriteReachesTheFile)
{
    // An IniFile over a missing file reads defaults. Each write updates the file at once, and a
    // later write naming "s" joins the first spelling [S].
    const std::string file = path("new.ini");
    IniFile ini(file);
    EXPECT_EQ(ini.readString("S", "k", "def"), "def");
    EXPECT_EQ(ini.readInteger("S", "n", 7), 7);

    ASSERT_TRUE(ini.writeString("S", "k", "v"));
    EXPECT_EQ(readText(file), "[S]\nk=v\n");
    ASSERT_TRUE(ini.writeInteger("s", "n", 3));
    EXPECT_EQ(readText(file), "[S]\nk=v\nn=3\n");
    EXPECT_EQ(ini.readInteger("S", "N", 0), 3);
}

TEST_F(IniFileTest, WriteKeepsCommentsAndOtherKeysOnDisk)
{
    const std::string file = path("viewer.ini");
    // The file starts with a byte-order mark and CRLF lines. After one write the whole file is
    // stored normalised, with LF ends and no mark, while the comment and the other key are kept.
    writeText(file, "\xEF\xBB\xBF; keep me\r\n[S]\r\nk=old\r\nother=1\r\n");
    IniFile ini(file);
    EXPECT_EQ(ini.readString("s", "K", ""), "old");
    ASSERT_TRUE(ini.writeString("s", "K", "new"));
    EXPECT_EQ(readText(file), "; keep me\n[S]\nk=new\nother=1\n");
    // Only the settings file remains in the folder after the write.
    EXPECT_EQ(entries(m_dir), std::set<std::string>{"viewer.ini"});
}

TEST_F(IniFileTest, FailedWriteChangesNeitherDocumentNorLaterWrites)
{
    // A regular file where the folder should be stops every user, root included.
    writeText(path("blocked"), "x");
    // The parent path is a regular file, so creating the settings file fails with "Not a
    // directory".
    const std::string file = path("blocked/settings.ini");
    IniFile ini(file);

    // A failed write returns IoError with a message naming the file and the system's reason. The
    // in-memory document is left without the key or even the section, so a later successful write
    // does not carry "lost" along.
    const common::Result<void> failed = ini.writeString("S", "lost", "1");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, common::ErrorCode::IoError);
    EXPECT_EQ(failed.error().message, "settings: cannot write " + file + ": Not a directory");
    EXPECT_FALSE(ini.document().hasKey("S", "lost"));
    EXPECT_FALSE(ini.document().hasSection("S"));

    // Once the folder really exists the next write succeeds, and the file holds only kept, which
    // confirms the failed key was dropped from memory.
    fs::remove(path("blocked"));
    fs::create_directory(path("blocked"));
    ASSERT_TRUE(ini.writeString("S", "kept", "2"));
    EXPECT_EQ(readText(file), "[S]\nkept=2\n");
}

TEST_F(IniFileTest, WriteIntoReadOnlyFolderLeavesOldFile)
{
    const fs::path folder = m_dir / "locked";
    fs::create_directory(folder);
    const std::string file = (folder / "settings.ini").string();
    const std::string original = "; comment\n[S]\nk=old\n";
    writeText(file, original);
    // 0555 removes write permission for everyone on the folder, so nothing can be created or
    // replaced inside it.
    fs::permissions(folder, static_cast<fs::perms>(0555));
    // If a probe file can still be opened, permission bits are not enforced for this user, and the
    // rest of the test is skipped.
    if (std::ofstream(folder / "probe").is_open())
        GTEST_SKIP() << "running with privileges that ignore permission bits";

    IniFile ini(file);
    // The write fails with Permission denied. The old text stays byte for byte, no other entry
    // appears in the folder, and the value read back is still the old one.
    const common::Result<void> failed = ini.writeString("S", "k", "new");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "settings: cannot write " + file + ": Permission denied");
    EXPECT_EQ(readText(file), original);
    EXPECT_EQ(entries(folder), std::set<std::string>{"settings.ini"});
    EXPECT_EQ(ini.readString("S", "k", ""), "old");
}

TEST_F(IniFileTest, RejectsNamesAndValuesThatWouldNotReadBack)
{
    const std::string file = path("names.ini");
    IniFile ini(file);
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"S", "a=b", "v"}, {"S", "", "v"},  {"S", "  ", "v"},         {"S", ";x", "v"},
        {"S", "[x]", "v"}, {"a]b", "k", "v"}, {"S", "a\nb", "v"}, {"S", "k", "line\nbreak"},
        {"S", "k", "cr\r"},
    };
    // Each case would read back differently from how it was written: '=' in the key, an empty or
    // blank key, a key starting with ';' or '[', ']' in the section name, or a line break or CR in
    // the key or value. Each must fail with InvalidArgument and a message naming the file.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " / " + c.key + " / " + c.value);
        const common::Result<void> result = ini.writeString(c.section, c.key, c.value);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, common::ErrorCode::InvalidArgument);
        EXPECT_NE(result.error().message.find(file), std::string::npos) << result.error().message;
    }
    // Since every write was refused, the file was never created and the document holds no
    // sections.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(ini.document().sections().empty());
}

TEST_F(IniFileTest, ManyKeysSurviveAFreshLoad)
{
    const std::string file = path("many.ini");
    const std::int32_t integers[] = {0, 1, -1, 42, kIntMax, kIntMin, 1000000};
    // Text that differs per section, key and round, so a value left over from round 0 cannot pass
    // as round 1.
    auto textFor = [](int s, int k, int round) {
        return "value " + std::to_string(s) + "." + std::to_string(k) + " round " + std::to_string(round);
    };
    {
        // The IniFile is scoped so that it is gone before a second object loads the file fresh.
        IniFile ini(file);
        // Two rounds over 4 sections of 21 keys each. The second round overwrites every key, so
        // the reload must see only round-1 values and still exactly 21 keys per section.
        for (int round = 0; round < 2; ++round) {
            for (int s = 0; s < 4; ++s) {
                const std::string section = "Section" + std::to_string(s);
                for (int k = 0; k < 21; ++k) {
                    const std::string key = "Key" + std::to_string(k);
                    common::Result<void> result;
                    // k % 3 picks the type: keys 0, 3, 6… hold strings, 1, 4, 7… integers, and 2,
                    // 5, 8… bools.
                    switch (k % 3) {
                    case 0: result = ini.writeString(section, key, textFor(s, k, round)); break;
                    // The index cycles through the 7 integers, which include both int32 limits.
                    case 1: result = ini.writeInteger(section, key, integers[(k + s + round) % 7]); break;
                    default: result = ini.writeBool(section, key, (k + s + round) % 2 == 0); break;
                    }
                    ASSERT_TRUE(result) << result.error().message;
                }
            }
        }
    }

    const IniFile fresh(file);
    EXPECT_EQ(fresh.document().sections().size(), 4u);
    for (int s = 0; s < 4; ++s) {
        // Section and key names are read back in other case to check case-insensitive lookup after
        // a reload.
        const std::string section = "SECTION" + std::to_string(s);
        EXPECT_EQ(fresh.document().keys(section).size(), 21u);
        for (int k = 0; k < 21; ++k) {
            const std::string key = "key" + std::to_string(k);
            SCOPED_TRACE(section + " / " + key);
            switch (k % 3) {
            case 0: EXPECT_EQ(fresh.readString(section, key, ""), textFor(s, k, 1)); break;
            case 1: EXPECT_EQ(fresh.readInteger(section, key, 12345), integers[(k + s + 1) % 7]); break;
            // The default passed is always the opposite of the round-1 value, so a missing key
            // cannot pass by falling back. For example, with k=2 and s=0 the default is true and
            // the expected value is false.
            default: EXPECT_EQ(fresh.readBool(section, key, (k + s) % 2 == 0), (k + s + 1) % 2 == 0); break;
            }
        }
    }
}

TEST_F(IniFileTest, MemIniFileWritesOnlyOnUpdateAndKeepsUnrelatedLines)
{
    const std::string file = path("mem.ini");
    const std::string original = "; header\n[A]\nkeep=1\nchange=old\n; note\n[B]\nother=x\n";
    writeText(file, original);

    // MemIniFile keeps the document in memory. Writes through document() leave the file untouched
    // until updateFile is called.
    MemIniFile mem(file);
    EXPECT_EQ(mem.document().readString("a", "change", ""), "old");
    mem.document().writeString("a", "CHANGE", "new");
    mem.document().writeInteger("C", "n", 7);
    EXPECT_EQ(readText(file), original);

    ASSERT_TRUE(mem.updateFile());
    // updateFile changes the value on its own line, keeps the comments, and appends [C] after one
    // blank line. A fresh IniFile then reads the new values.
    EXPECT_EQ(readText(file), "; header\n[A]\nkeep=1\nchange=new\n; note\n[B]\nother=x\n\n[C]\nn=7\n");
    const IniFile fresh(file);
    EXPECT_EQ(fresh.readString("A", "keep", ""), "1");
    EXPECT_EQ(fresh.readString("A", "change", ""), "new");
    EXPECT_EQ(fresh.readInteger("C", "n", 0), 7);
}

TEST_F(IniFileTest, MemIniFileUpdateReportsFailure)
{
    writeText(path("blocked"), "x");
    const std::string file = path("blocked/mem.ini");
    MemIniFile mem(file);
    mem.document().writeString("S", "k", "v");
    const common::Result<void> result = mem.updateFile();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, common::ErrorCode::IoError);
    // updateFile reports the same IoError text as a failed IniFile write.
    EXPECT_EQ(result.error().message, "settings: cannot write " + file + ": Not a directory");
}

} // namespace

namespace {

// A settings file past 1 MB is not read (defaults) and never written over
// by either form; one just below the limit is read as usual.
TEST_F(IniFileTest, AFileTooLargeForSettingsIsRefusedAndLeftAlone)
{
    const std::string file = path("huge.ini");
    // The file is 8 bytes of header, kMaxSettingsBytes of filler and a newline, so it exceeds the
    // limit by 9 bytes.
    const std::string big = "[S]\nk=v\n" + std::string(common::kMaxSettingsBytes, ';') + "\n";
    writeText(file, big);
    IniFile ini(file);
    // The size error is recorded in loadError instead of failing construction, and reads then
    // return their defaults.
    ASSERT_TRUE(ini.loadError().has_value());
    EXPECT_NE(ini.loadError()->message.find("huge.ini is larger than 1 MB"), std::string::npos);
    EXPECT_EQ(ini.readString("S", "k", "default"), "default");
    // Writes are refused as well, so the oversized file is never replaced.
    EXPECT_FALSE(ini.writeString("S", "k", "w"));
    const common::MemIniFile mem(file);
    ASSERT_TRUE(mem.loadError().has_value());
    // MemIniFile also refuses to update, and the file's bytes are unchanged afterwards.
    EXPECT_FALSE(mem.updateFile());
    EXPECT_EQ(readText(file), big);

    // 8 + (kMaxSettingsBytes - 20) + 1 bytes is 11 under the limit, so this file loads normally.
    writeText(file, "[S]\nk=v\n" + std::string(common::kMaxSettingsBytes - 20, ';') + "\n");
    const IniFile fits(file);
    EXPECT_FALSE(fits.loadError().has_value());
    EXPECT_EQ(fits.readString("S", "k", "default"), "v");
}

} // namespace
