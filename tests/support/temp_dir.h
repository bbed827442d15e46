// SPDX-License-Identifier: MIT
#pragma once
// A temporary folder removed with everything in it at the end of a test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace testsupport {

// Each object makes a new uniquely named folder: mkdtemp replaces the XXXXXX in the writable
// string in place. Copying is deleted, so one folder is never removed by two destructors.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pavona-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The folder with a trailing '/'.
    std::string dir() const { return m_path.string() + "/"; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

    // Creates or truncates name and writes text as raw bytes.
    void write(const std::string& name, const std::string& text) const
    {
        std::ofstream out(m_path / name, std::ios::binary);
        out << text;
    }
    // A missing or unreadable file gives an empty string.
    std::string read(const std::string& name) const
    {
        std::ifstream in(m_path / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path m_path;
};

} // namespace testsupport
