// Our CRC-32 and base64 side by side with the references the library is measured against:
// zlib's crc32 and OpenSSL's EVP_EncodeBlock / EVP_DecodeBlock, on the same bytes in one run.
// Results are compared before anything is timed; a mismatch ends the run with an error.
#include "QRVUtilities.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

// 256 MiB for CRC-32 and 64 MiB for base64, as shifts of 1 MiB.
constexpr size_t crcSize = size_t{256} << 20;
constexpr size_t base64Size = size_t{64} << 20;

// Deterministic, so every run hashes and encodes the same bytes. Each xor-shift step yields 64
// bits stored low byte first into eight bytes. A final partial group takes only the bytes still
// needed.
qrv::Bytes pseudoRandom(size_t n) {
    qrv::Bytes b(n);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < n; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        for (size_t k = 0; k < 8 && i + k < n; ++k) {
            b[i + k] = static_cast<uint8_t>(x >> (8 * k));
        }
    }
    return b;
}

// Function-local statics are built once, on first use in resultsAgree, so generating the data
// falls outside every timing.
const qrv::Bytes& crcData() {
    static const qrv::Bytes data = pseudoRandom(crcSize);
    return data;
}
const qrv::Bytes& base64Data() {
    static const qrv::Bytes data = pseudoRandom(base64Size);
    return data;
}
// The text comes from our encoder; resultsAgree checks it against EVP's encoding before it serves
// as decoder input.
const std::string& base64Text() {
    static const std::string text = qrv::CopyBase64EncodedData(base64Data());
    return text;
}

// zlib's crc32 takes its length as uInt, so the data is fed in pieces of at most 1 GiB; 256 MiB
// goes in one call. crc32(0, Z_NULL, 0) supplies the starting value.
uint32_t zlibCrc(const qrv::Bytes& d) {
    uLong crc = ::crc32(0, Z_NULL, 0);
    for (size_t at = 0; at < d.size(); at += 1u << 30) {
        const size_t n = std::min<size_t>(d.size() - at, 1u << 30);
        crc = ::crc32(crc, d.data() + at, static_cast<uInt>(n));
    }
    return static_cast<uint32_t>(crc);
}

// Reserves 4 characters per 3 bytes, rounded up, plus one for the NUL that EVP_EncodeBlock writes.
// For 64 MiB, (67,108,864 + 2) / 3 = 22,369,622 groups, which gives 89,478,488 characters plus
// one. The resize then drops the NUL.
std::string evpEncode(const qrv::Bytes& d) {
    std::string out(4 * ((d.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), d.data(), static_cast<int>(d.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

qrv::Bytes evpDecode(const std::string& text) {
    // Three bytes per four characters; a negative result from EVP_DecodeBlock means invalid input
    // and gives an empty result.
    qrv::Bytes out(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) {
        return {};
    }
    out.resize(static_cast<size_t>(n));
    // EVP_DecodeBlock keeps the padding as zero bytes: one per trailing "=".
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) {
        out.pop_back();
    }
    return out;
}

void Crc32_Qrv(benchmark::State& state) {
    const auto& d = crcData();
    for (auto _ : state) {
        benchmark::DoNotOptimize(qrv::crc32(0, d.data(), d.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}

void Crc32_Zlib(benchmark::State& state) {
    const auto& d = crcData();
    for (auto _ : state) {
        benchmark::DoNotOptimize(zlibCrc(d));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}

void Base64Encode_Qrv(benchmark::State& state) {
    const auto& d = base64Data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(qrv::CopyBase64EncodedData(d));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}

void Base64Encode_EVP(benchmark::State& state) {
    const auto& d = base64Data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(evpEncode(d));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}

void Base64Decode_Qrv(benchmark::State& state) {
    const auto& t = base64Text();
    for (auto _ : state) {
        benchmark::DoNotOptimize(qrv::CopyBase64DecodedData(t));
    }
    // Decoding counts the decoded size rather than the text length, so its MB/s compares directly
    // with encoding.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * base64Size));
}

void Base64Decode_EVP(benchmark::State& state) {
    const auto& t = base64Text();
    for (auto _ : state) {
        benchmark::DoNotOptimize(evpDecode(t));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * base64Size));
}

BENCHMARK(Crc32_Qrv)->Unit(benchmark::kMillisecond);
BENCHMARK(Crc32_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Encode_Qrv)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Encode_EVP)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Decode_Qrv)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Decode_EVP)->Unit(benchmark::kMillisecond);

// Checks that our CRC equals zlib's, that our encoding equals EVP's, and that both decoders
// restore the original bytes. The output is printed either way.
bool resultsAgree() {
    bool ok = true;
    const uint32_t ours = qrv::crc32(0, crcData().data(), crcData().size());
    const uint32_t zlib = zlibCrc(crcData());
    std::printf("crc32 of 256 MiB: ours %08x, zlib %08x\n", ours, zlib);
    ok &= ours == zlib;
    const bool encodeEqual = base64Text() == evpEncode(base64Data());
    const auto decoded = qrv::CopyBase64DecodedData(base64Text());
    const bool decodeEqual = decoded && *decoded == base64Data() && evpDecode(base64Text()) == base64Data();
    std::printf("base64 of 64 MiB: encodings %s, decodings %s\n", encodeEqual ? "equal" : "DIFFER",
                decodeEqual ? "equal" : "DIFFER");
    return ok && encodeEqual && decodeEqual;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // A mismatch ends the run with status 1 before any benchmark runs, so a wrong implementation
    // is never timed.
    if (!resultsAgree()) {
        std::fprintf(stderr, "results differ from the reference: nothing timed\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
