#pragma once

#include "ImportAccessoryViewController.h"

// The password accessory of the export panel: a password typed twice.
class ExportAccessoryViewController : public ImportAccessoryViewController {
    Q_OBJECT
public:
    explicit ExportAccessoryViewController(QWidget* parent = nullptr);

    QLineEdit* verifyPasswordTextField() const { return verifyPasswordTextField_; }

    void updatePendingError() override;

private:
    QPointer<QLineEdit> verifyPasswordTextField_;
};
