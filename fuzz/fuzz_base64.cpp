// Base64 text reaches the library from scrambled and exported texts: decoding never over-reads,
// and what decodes encodes and decodes to the same bytes.
#include "QRVUtilities.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto bytes = qrv::CopyBase64DecodedData(text);
    if (bytes && qrv::CopyBase64DecodedData(qrv::CopyBase64EncodedData(*bytes)) != bytes) {
        std::abort();
    }
    qrv::CreateStringFromBase64EncodedAndCryptedString(text);
    qrv::CreateDictionaryFromBase64EncodedAndCryptedString(text);
    return 0;
}
