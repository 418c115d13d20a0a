#include "ImportAccessoryViewController.h"

#include "ui_ImportAccessoryView.h"

#include <QLineEdit>

ImportAccessoryViewController::ImportAccessoryViewController(QWidget* parent) : QWidget(parent) {
    Ui::ImportAccessoryView ui;
    ui.setupUi(this);
    setPasswordTextField(ui.passwordTextField);
    connectField(ui.passwordTextField);
}

ImportAccessoryViewController::ImportAccessoryViewController(QWidget* parent, NoLayout) : QWidget(parent) {}

void ImportAccessoryViewController::setPasswordTextField(QLineEdit* field) {
    passwordTextField_ = field;
}

void ImportAccessoryViewController::connectField(QLineEdit* field) {
    connect(field, &QLineEdit::textEdited, this, [this] { updatePendingError(); });
}

void ImportAccessoryViewController::updatePendingError() {
    // Spaces are characters: a password of one blank is a password.
    const bool empty = !passwordTextField_ || passwordTextField_->text().isEmpty();
    error_ = empty ? std::optional(AccessoryViewError::emptyFields) : std::nullopt;
}
