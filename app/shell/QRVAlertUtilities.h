#pragma once

#include "AlertPresenter.h"
#include "Error.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Modal alerts with a list of button titles, and error values of the program's own domain.
// The alerts must be run on the main thread.
class QRVAlertUtilities {
public:
    static int runWarningAlertPanelWithTitle(const QString& title, const QString& message,
                                             const QStringList& buttonTitles);
    static int runInformationalAlertPanelWithTitle(const QString& title, const QString& message,
                                                   const QStringList& buttonTitles);
    static int runCriticalAlertPanelWithTitle(const QString& title, const QString& message,
                                              const QStringList& buttonTitles);
    // Answers 1000 for the first button, 1001 for the second and so on.
    static int runAlertPanelWithStyle(AlertStyle style, const QString& title, const QString& message,
                                      const QStringList& buttonTitles);

    // The presenter every alert goes through; a MessageBoxAlertPresenter until one is set.
    static std::shared_ptr<AlertPresenter> presenter();
    // Installs a presenter (nullptr restores the message boxes); returns the previous one.
    static std::shared_ptr<AlertPresenter> setPresenter(std::shared_ptr<AlertPresenter> presenter);

    // "<CFBundleIdentifier>.ErrorDomain" of the running program.
    static QString errorDomain();
    static qrv::Error errorWithCode(int code, const std::optional<QString>& localizedErrorDescription,
                                    const std::optional<QString>& localizedFailureReason);
    static qrv::Error errorWithCodeAndDescription(int code, const QString& localizedErrorDescription);
    static qrv::Error errorWithCodeAndFailureReason(int code, const QString& localizedFailureReason);
};
