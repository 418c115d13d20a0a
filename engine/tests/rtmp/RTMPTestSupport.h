/*
 * Reads a recorded nginx-rtmp server answer by name from fuzz/corpus/rtmp as raw bytes, under
 * QRV_SOURCE_DIR or, when that is unset, the working directory.
 */
#pragma once

#include "Bytes.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

// Server answers recorded once from nginx-rtmp (fuzz/corpus/rtmp/record.py).
inline qrv::Bytes recordedBytes(const std::string& name) {
    const char* source = std::getenv("QRV_SOURCE_DIR");
    const std::string path = std::string(source ? source : ".") + "/fuzz/corpus/rtmp/" + name;
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file throws instead of yielding empty bytes, so a test never runs on
    // no input.
    if (!in) {
        throw std::runtime_error("missing recording " + path);
    }
    return qrv::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
