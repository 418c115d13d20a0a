#pragma once

// Small helpers of the utility suites: temporary folders, files, hex and running the
// reference tools (openssl, sha1sum) whose output the results must equal.

#include "Bytes.h"
#include "support/ShellCommand.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace qrv::testing {

using qrvtest::TempDir;

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}
inline std::string hex(const Bytes& b) {
    return hex(b.data(), b.size());
}

// Standard output of a shell command; the test fails when the command does.
inline std::string run(const std::string& command) {
    auto result = qrvtest::runShell(command);
    EXPECT_EQ(result.status, 0) << command;
    return result.output;
}

// Bytes that follow no pattern a cipher or checksum could hide a fault behind.
inline Bytes pseudoRandomBytes(size_t n, uint32_t seed = 12345) {
    Bytes b(n);
    uint32_t x = seed;
    for (auto& v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

} // namespace qrv::testing
