// The system report's text parsers read files of /proc, /sys and /etc, and the form fields read
// the hardware report back: any bytes must parse without a crash, and what comes out must stay
// within what the input holds.
#include "SupportDeskFormFields.h"
#include "SystemReport.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const auto values = SystemReport::parseKeyValueText(text);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.key().isEmpty() || it.key().contains(u'\n')) {
            std::abort();
        }
    }
    const auto cpu = SystemReport::parseCpuInfo(text);
    if (cpu.processors < 0 || cpu.processors > text.count('\n') + 1) {
        std::abort();
    }
    if (const auto memory = SystemReport::parseMemTotalKiB(text); memory && *memory <= 0) {
        std::abort();
    }
    if (SystemReport::parseSysfsText(text).contains(QChar(u'\0'))) {
        std::abort();
    }
    SystemReport::parseSoundCards(text);
    for (const auto& mount : SystemReport::parseMounts(text)) {
        if (mount.contains(u'\n')) {
            std::abort();
        }
    }
    SystemReport::uptimeText(text);

    if (const auto tag = SupportDeskFormFields::hardwareTag(text); tag && tag->contains(u' ')) {
        std::abort();
    }
    if (const auto tag = SupportDeskFormFields::operatingSystemTag(QString::fromUtf8(text));
        tag && !tag->startsWith(QStringLiteral("osx_")) && !tag->startsWith(QStringLiteral("macos_"))) {
        std::abort();
    }
    if (SupportDeskFormFields::applicationNameTag(QString::fromUtf8(text)).startsWith(u'_')) {
        std::abort();
    }
    return 0;
}
