/*
 * Writes crash reports as plain text files, one per notify() call or per exception that reached
 * std::terminate, after the configuration's on-send blocks have had the chance to veto each.
 * start(BugsnagConfiguration) stores the configuration and makes the first started reporter the
 * process-wide terminate handler through an atomic pointer; the destructor restores the earlier
 * handler only if this reporter still holds that slot. Breadcrumbs pile up under the recursive
 * mutex and go into every report, with the delegate's attachments when the services include
 * "Crashes". writeReport holds the mutex throughout and saves each report atomically under a file
 * name unique in the folder.
 */
#include "LocalCrashReporter.h"

#include "Folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QSysInfo>

#include <atomic>
#include <cstdio>
#include <exception>
#include <typeinfo>

#include <cxxabi.h>

namespace {

// At most one reporter at a time is the terminate handler; the handler it replaced is kept here to
// be chained and restored.
std::atomic<LocalCrashReporter*> terminateReporter{nullptr};
std::terminate_handler previousTerminateHandler = nullptr;

QString demangled(const char* name) {
    int status = 0;
    // __cxa_demangle allocates the text with malloc and sets status 0 on success; otherwise the
    // raw name is used.
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString result = QString::fromUtf8(status == 0 && text ? text : name);
    std::free(text);
    return result;
}

QString indented(const QString& text) {
    QString out = text;
    // Turns \r into \n and indents every following line by four spaces, so "a\nb" becomes "a\n
    // b", kept under its label; \r\n therefore adds an empty indented line.
    out.replace(u'\r', u'\n');
    out.replace(QStringLiteral("\n"), QStringLiteral("\n    "));
    return out;
}

} // namespace

LocalCrashReporter::LocalCrashReporter(QString bundleName, QString folder)
    : bundleName_(std::move(bundleName)),
      folder_(folder.isEmpty() ? defaultReportsFolder() : std::move(folder)) {}

LocalCrashReporter::~LocalCrashReporter() {
    LocalCrashReporter* self = this;
    // Clears the slot only if this reporter holds it; another reporter's handler is left in place.
    if (terminateReporter.compare_exchange_strong(self, nullptr)) {
        std::set_terminate(previousTerminateHandler);
    }
}

QString LocalCrashReporter::defaultReportsFolder() {
    return QString::fromStdString(qrv::folders::join(qrv::folders::logsDir(), "DiagnosticReports"));
}

void LocalCrashReporter::start(BugsnagConfiguration configuration) {
    {
        std::lock_guard lock(mutex_);
        configuration_ = std::move(configuration);
        started_ = true;
    }
    LocalCrashReporter* none = nullptr;
    // Only a start that finds the slot empty installs the handler, so a second start or a second
    // reporter does not chain onto itself.
    if (terminateReporter.compare_exchange_strong(none, this)) {
        previousTerminateHandler = std::set_terminate(&LocalCrashReporter::onTerminate);
    }
}

bool LocalCrashReporter::isStarted() const {
    std::lock_guard lock(mutex_);
    return started_;
}

void LocalCrashReporter::notify(const QString& errorClass, const QString& message) {
    writeReport(errorClass, message);
}

void LocalCrashReporter::leaveBreadcrumb(const QString& text, const QVariantMap& metadata, int type) {
    // Example: text "Opened", type 2 and metadata {path: "/x"} give "[type 2] Opened path=/x".
    QString line = QStringLiteral("[type %1] %2").arg(type).arg(text);
    for (auto it = metadata.begin(); it != metadata.end(); ++it) {
        line += QStringLiteral(" %1=%2").arg(it.key(), it.value().toString());
    }
    std::lock_guard lock(mutex_);
    breadcrumbs_ << line;
}

// Stores the secret and services only; started_ is left unchanged.
void LocalCrashReporter::start(const QString& appSecret, const QStringList& services) {
    std::lock_guard lock(mutex_);
    appSecret_ = appSecret;
    services_ = services;
}

void LocalCrashReporter::setDelegate(CrashAnalyticsDelegate* delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

QString LocalCrashReporter::lastReportPath() const {
    std::lock_guard lock(mutex_);
    return lastReportPath_;
}

QString LocalCrashReporter::writeReport(const QString& errorClass, const QString& message) {
    // A recursive mutex lets an on-send block or the delegate, on this thread, call back into the
    // reporter without deadlock.
    std::unique_lock lock(mutex_);
    // Metadata starts empty, so any entries in the Metadata section can only come from the on-send
    // blocks.
    CrashReport report{errorClass, message, configuration_.releaseStage, breadcrumbs_, {}};
    for (const auto& block : configuration_.onSendErrorBlocks) {
        // Null blocks are skipped; the first block answering false drops the report, returning ""
        // and writing no file.
        if (block && !block(report)) {
            return {};
        }
    }
    const QList<ErrorAttachment> attachments = delegate_ && services_.contains(QStringLiteral("Crashes"))
                                                   ? delegate_->attachmentsWithCrashes()
                                                   : QList<ErrorAttachment>();

    // The C locale keeps digits and names unlocalized; "t" adds the time-zone abbreviation.
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale c = QLocale::c();
    QString text;
    text += QStringLiteral("Process:         %1\n").arg(bundleName_);
    text += QStringLiteral("Date:            %1\n")
                .arg(c.toString(now, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz t")));
    text += QStringLiteral("OS Version:      %1\n").arg(QSysInfo::prettyProductName());
    text += QStringLiteral("Release Stage:   %1\n").arg(report.releaseStage);
    text += QStringLiteral("Exception Type:  %1\n").arg(report.errorClass);
    text += QStringLiteral("Exception Text:  %1\n").arg(indented(report.message));
    text += QStringLiteral("\nBreadcrumbs:\n");
    for (const auto& crumb : report.breadcrumbs) {
        text += QStringLiteral("    %1\n").arg(crumb);
    }
    text += QStringLiteral("\nMetadata:\n");
    for (auto section = report.metadata.begin(); section != report.metadata.end(); ++section) {
        for (auto it = section->begin(); it != section->end(); ++it) {
            text += QStringLiteral("    %1.%2: %3\n")
                        .arg(section.key(), it.key(), indented(it.value().toString()));
        }
    }
    text += QStringLiteral("\nAttachments:\n");
    for (const auto& attachment : attachments) {
        text += QStringLiteral("    %1: %2\n").arg(attachment.fileName, indented(attachment.text));
    }

    // A folder that cannot be created is reported on stderr, and the report is dropped.
    if (auto error = qrv::folders::ensureDirectory(folder_.toStdString())) {
        std::fprintf(stderr, "%s\n", error->description.c_str());
        return {};
    }
    const QString base = QStringLiteral("%1_%2_%3")
                             .arg(bundleName_, c.toString(now, QStringLiteral("yyyy-MM-dd-HHmmss-zzz")),
                                  QSysInfo::machineHostName());
    QString path = QDir(folder_).filePath(base + QStringLiteral(".crash"));
    // Example: when base.crash exists, base-1.crash is tried, then base-2.crash, until a free name
    // is found.
    for (int n = 1; QFile::exists(path); ++n) {
        path = QDir(folder_).filePath(QStringLiteral("%1-%2.crash").arg(base).arg(n));
    }
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and renames it on commit, so a partial report never
    // appears under the final name.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        std::fprintf(stderr, "Could not write the crash report %s\n", qPrintable(path));
        return {};
    }
    lastReportPath_ = path;
    return path;
}

void LocalCrashReporter::onTerminate() {
    if (auto* reporter = terminateReporter.load()) {
        QString errorClass = QStringLiteral("std::terminate");
        QString message = QStringLiteral("Terminated without an active exception");
        // Rethrowing the exception in flight is the only way to learn its type; without one the
        // default text stays.
        if (auto current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                errorClass = demangled(typeid(e).name());
                message = QString::fromUtf8(e.what());
            } catch (...) {
                errorClass = QStringLiteral("Unknown exception");
                message = QStringLiteral("An exception of an unknown type was not caught");
            }
        }
        reporter->writeReport(errorClass, message);
    }
    if (previousTerminateHandler) {
        previousTerminateHandler();
    }
    // Reached when there is no earlier handler or it returned; a terminate handler must not
    // return.
    std::abort();
}
