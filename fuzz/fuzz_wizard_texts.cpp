// Outside text the wizard window reads or echoes: a typed e-mail address, typed names and
// descriptions, desk texts placed in links and confirmations, and the desktop line of
// user-dirs.dirs. The bytes are split at the first NUL into two texts.
#include "Folders.h"
#include "wizard/SupportRules.h"
#include "wizard/SupportTexts.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Once per process, creates a temporary folder and points XDG_CONFIG_HOME and HOME at it, then
// unsets XDG_DESKTOP_DIR, so desktopDir reads the user-dirs.dirs that this fuzzer writes and not
// the user's own. If mkdtemp fails, it falls back to /tmp. The static initializer runs once, and
// later calls return the same path.
std::string configFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/fuzz-wizard-XXXXXX";
        const char* made = mkdtemp(pattern);
        std::string path = made ? made : "/tmp";
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
        setenv("HOME", path.c_str(), 1);
        unsetenv("XDG_DESKTOP_DIR");
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Splits at the first NUL only: "a\0b\0c" gives first "a" and second "b\0c". With no NUL,
    // second is empty.
    const qsizetype split = bytes.indexOf('\0');
    const QString first = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
    const QString second = QString::fromUtf8(split < 0 ? QByteArray() : bytes.mid(split + 1));

    const auto check = wizard::rules::checkEmailAddress(first);
    // Whatever is typed, the cleaned address must hold no space, tab or newline.
    if (check.cleaned.contains(u' ') || check.cleaned.contains(u'\t') || check.cleaned.contains(u'\n')) {
        std::abort();
    }
    const QUrl base(QStringLiteral("https://desk.example/"));
    const QUrl ticket = wizard::rules::ticketPage(base, first);
    // The ticket page must stay on the desk's host and gain no query or fragment, whatever the
    // typed text.
    if (ticket.host() != base.host() || ticket.hasQuery() || ticket.hasFragment()) {
        std::abort();
    }
    const QString note = wizard::texts::privateNote({{QUrl(second), first}});
    // The note must hold exactly one link even when the typed texts themselves contain "<a ".
    if (note.count(QStringLiteral("<a ")) != 1) {
        std::abort();
    }
    const auto confirmation = wizard::texts::ticketUpdated(first, second, ticket, first);
    if (confirmation.html.count(QStringLiteral("<a ")) != 1) {
        std::abort();
    }
    wizard::texts::ticketFailed(first, base);
    wizard::texts::ticketDescription(first, std::nullopt, second);

    const std::string folder = configFolder();
    // The whole input, NULs included, becomes user-dirs.dirs, and each run overwrites the previous
    // one.
    std::ofstream(folder + "/user-dirs.dirs", std::ios::binary).write(bytes.constData(), bytes.size());
    const std::string desktop = qrv::folders::desktopDir();
    // The desktop folder must always come back as a non-empty absolute path.
    if (desktop.empty() || desktop.front() != '/') {
        std::abort();
    }
    return 0;
}
