/*
 * Keeps one process-wide alert presenter behind a mutex and sends every styled alert through it.
 * It also builds qrv::Error values in a domain derived from the main bundle's identifier. The
 * three run…AlertPanel wrappers differ only in the style they pass to runAlertPanelWithStyle, and
 * the error builders all end in errorWithCode.
 */
#include "QRVAlertUtilities.h"

#include "Bundle.h"

#include <mutex>

namespace {

std::mutex presenterMutex;
// A function-local static is constructed on first use; every access below holds presenterMutex.
std::shared_ptr<AlertPresenter>& installedPresenter() {
    static std::shared_ptr<AlertPresenter> p;
    return p;
}

} // namespace

std::shared_ptr<AlertPresenter> QRVAlertUtilities::presenter() {
    std::lock_guard lock(presenterMutex);
    auto& p = installedPresenter();
    // An empty slot, at start or after setPresenter(nullptr), gets a new MessageBoxAlertPresenter,
    // not any earlier one.
    if (!p) {
        p = std::make_shared<MessageBoxAlertPresenter>();
    }
    // Returning a copy keeps the presenter alive for the caller's whole modal run even if
    // setPresenter replaces it meanwhile.
    return p;
}

std::shared_ptr<AlertPresenter> QRVAlertUtilities::setPresenter(std::shared_ptr<AlertPresenter> presenter) {
    std::lock_guard lock(presenterMutex);
    // The previous value is null if no alert has run and no presenter was set yet.
    auto previous = std::move(installedPresenter());
    installedPresenter() = std::move(presenter);
    return previous;
}

int QRVAlertUtilities::runWarningAlertPanelWithTitle(const QString& title, const QString& message,
                                                     const QStringList& buttonTitles) {
    return runAlertPanelWithStyle(AlertStyle::Warning, title, message, buttonTitles);
}

int QRVAlertUtilities::runInformationalAlertPanelWithTitle(const QString& title, const QString& message,
                                                           const QStringList& buttonTitles) {
    return runAlertPanelWithStyle(AlertStyle::Informational, title, message, buttonTitles);
}

int QRVAlertUtilities::runCriticalAlertPanelWithTitle(const QString& title, const QString& message,
                                                      const QStringList& buttonTitles) {
    return runAlertPanelWithStyle(AlertStyle::Critical, title, message, buttonTitles);
}

int QRVAlertUtilities::runAlertPanelWithStyle(AlertStyle style, const QString& title, const QString& message,
                                              const QStringList& buttonTitles) {
    // The last AlertRequest field is left value-initialised.
    return presenter()->runModal(AlertRequest{style, title, message, buttonTitles, {}});
}

QString QRVAlertUtilities::errorDomain() {
    return Bundle::mainBundle().bundleIdentifier() + QStringLiteral(".ErrorDomain");
}

qrv::Error QRVAlertUtilities::errorWithCode(int code, const std::optional<QString>& localizedErrorDescription,
                                            const std::optional<QString>& localizedFailureReason) {
    qrv::Error error;
    error.domain = errorDomain().toStdString();
    error.code = code;
    // Absent parts stay at qrv::Error's defaults rather than becoming empty strings.
    if (localizedErrorDescription) {
        error.description = localizedErrorDescription->toStdString();
    }
    if (localizedFailureReason) {
        error.failureReason = localizedFailureReason->toStdString();
    }
    return error;
}

qrv::Error QRVAlertUtilities::errorWithCodeAndDescription(int code,
                                                          const QString& localizedErrorDescription) {
    return errorWithCode(code, localizedErrorDescription, std::nullopt);
}

qrv::Error QRVAlertUtilities::errorWithCodeAndFailureReason(int code, const QString& localizedFailureReason) {
    return errorWithCode(code, std::nullopt, localizedFailureReason);
}
