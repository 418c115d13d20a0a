#pragma once

#include "Error.h"

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

// Alert styles as the alert helpers number them.
enum class AlertStyle { Warning = 0, Informational = 1, Critical = 2 };

// The first button of an alert answers 1000, the second 1001 and so on.
constexpr int AlertFirstButtonReturn = 1000;

struct AlertRequest {
    AlertStyle style = AlertStyle::Warning;
    QString title;
    QString message;
    QStringList buttonTitles;
    // Below the message: a text the user may need to copy, such as an address to open
    // themselves. Shown whole and selectable with the keyboard; it takes the focus.
    QString selectableText;
};

// Where the shell's alerts and error reports are shown. The program uses message boxes; a
// slice that must show them elsewhere (a sheet, a test) installs its own presenter.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Runs the alert modally on the main thread and answers 1000 + the index of the clicked
    // button (1000 for the single default button of an alert without titles).
    virtual int runModal(const AlertRequest& request) = 0;
    // Reports an error to the user: description as the text, failure reason below it.
    virtual void presentError(const qrv::Error& error) = 0;
};

// The program's presenter: application-modal QMessageBox windows.
class MessageBoxAlertPresenter final : public AlertPresenter {
public:
    int runModal(const AlertRequest& request) override;
    void presentError(const qrv::Error& error) override;
};
