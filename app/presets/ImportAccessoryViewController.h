#pragma once

#include "AccessoryViewError.h"

#include <QPointer>
#include <QWidget>

#include <optional>

#include <QLineEdit>

// The password accessory of the import panel. It recomputes its pending error at every edit;
// the panel refuses the confirmation while one is pending.
class ImportAccessoryViewController : public QWidget {
    Q_OBJECT
public:
    explicit ImportAccessoryViewController(QWidget* parent = nullptr);

    QLineEdit* passwordTextField() const { return passwordTextField_; }
    std::optional<AccessoryViewError> error() const { return error_; }

    virtual void updatePendingError();

protected:
    // For a subclass that lays out its own fields; it connects them with connectField().
    struct NoLayout {};
    ImportAccessoryViewController(QWidget* parent, NoLayout);

    void setPasswordTextField(QLineEdit* field);
    void connectField(QLineEdit* field);
    void setError(std::optional<AccessoryViewError> error) { error_ = error; }

private:
    QPointer<QLineEdit> passwordTextField_;
    std::optional<AccessoryViewError> error_ = AccessoryViewError::emptyFields;
};
