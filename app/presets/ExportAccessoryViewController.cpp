#include "ExportAccessoryViewController.h"

#include "ui_ExportAccessoryView.h"

#include <QLineEdit>

ExportAccessoryViewController::ExportAccessoryViewController(QWidget* parent)
    : ImportAccessoryViewController(parent, NoLayout{}) {
    Ui::ExportAccessoryView ui;
    ui.setupUi(this);
    setPasswordTextField(ui.passwordTextField);
    verifyPasswordTextField_ = ui.verifyPasswordTextField;
    connectField(ui.passwordTextField);
    connectField(ui.verifyPasswordTextField);
}

void ExportAccessoryViewController::updatePendingError() {
    const QString password = passwordTextField() ? passwordTextField()->text() : QString();
    const QString verify = verifyPasswordTextField_ ? verifyPasswordTextField_->text() : QString();
    if (password.isEmpty() && verify.isEmpty()) {
        setError(AccessoryViewError::emptyFields);
        return;
    }
    // Canonically equivalent texts are the same password whichever way the keyboard composed
    // them; letter case counts and nothing is trimmed.
    const bool same =
        password.normalized(QString::NormalizationForm_C) == verify.normalized(QString::NormalizationForm_C);
    setError(same && !password.isEmpty() ? std::nullopt
                                         : std::optional(AccessoryViewError::passwordMismatch));
}
