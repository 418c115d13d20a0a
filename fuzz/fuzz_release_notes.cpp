// Release-notes answers from the network: any bytes must parse without a crash, and whatever is
// offered must be strictly later than the running version.
#include "ReleaseNotes.h"
#include "VersionValue.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    static const char* const running[] = {"3.2.1", "3.2.1b2", "0", "99999999999.9.9", "4.0b1"};
    const auto& current = VersionValue::parse(QString::fromLatin1(running[data[0] % 5]));
    const int systemVersion = (data[0] & 0x80) ? 1015 : 1500;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    const auto offer = ReleaseNotes::chooseUpgrade(body, current, systemVersion);
    if (offer) {
        if (body.size() > ReleaseNotes::maximumBodySize || !offer->text || offer->text->isEmpty()) {
            std::abort();
        }
        if (VersionValue::later(current, *offer).sameNumbers(current) ||
            !VersionValue::later(*offer, current).sameNumbers(*offer)) {
            std::abort();
        }
        if (!current.isBeta && offer->text->toLower().contains(u'b')) {
            std::abort();
        }
    }
    return 0;
}
