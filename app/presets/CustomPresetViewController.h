#pragma once

#include "PresetViewController.h"
#include <QCheckBox>

namespace qrv {
class Url;
}

// The editor of a server the user gives: protocol, host, port, application and stream key, with
// an optional login. A full URL typed or pasted into one of its fields is spread over them.
class CustomPresetViewController : public PresetViewController {
    Q_OBJECT
public:
    explicit CustomPresetViewController(QWidget* parent = nullptr);

    bool hasValidFields() override;
    void setDefaultValues() override;

    void protocolPopUpButtonPushed();
    void requiresAuthenticationCheckBoxValueChanged();
    void showCharactersCheckBoxPushed();
    void profilePopUpButtonValueChanged();
    // A user edit of the host, application, port or stream-key field.
    void controlTextDidChange(QLineEdit* field);

    void composePresetURL();

    bool doesHostMatchRegex() const { return doesHostMatchRegex_; }
    bool doesApplicationMatchRegex() const { return doesApplicationMatchRegex_; }
    bool doesStreamKeyMatchRegex() const { return doesStreamKeyMatchRegex_; }
    bool doesPortMatchRange() const { return doesPortMatchRange_; }

    QComboBox* protocolPopUpButton() const { return protocolPopUpButton_; }
    QLineEdit* hostTextField() const { return hostTextField_; }
    QLineEdit* portTextField() const { return portTextField_; }
    QLineEdit* applicationTextField() const { return applicationTextField_; }
    QLineEdit* streamKeyTextField() const { return streamKeyTextField_; }
    QCheckBox* showStreamKeyCheckBox() const { return showStreamKeyCheckBox_; }
    QCheckBox* requiresAuthenticationCheckBox() const { return requiresAuthenticationCheckBox_; }
    QWidget* logInView() const { return logInView_; }
    QLineEdit* loginTextField() const { return loginTextField_; }
    QLineEdit* passwordSecureTextField() const { return passwordSecureTextField_; }
    QLineEdit* passwordTextField() const { return passwordTextField_; }
    QComboBox* profileLevelPopUpButton() const { return profileLevelPopUpButton_; }

protected:
    void loadDestinationView(QWidget* container) override;
    void viewDidLoad() override;

private:
    void applyProtocolSelection(QComboBox* popUp);
    void refreshLoginView(bool fromUser);
    void splitTypedURL(const qrv::Url& url);
    // The pattern check of one field's text; composes the URL when it passes.
    void checkFieldPattern(QLineEdit* field);
    void checkAllFieldPatterns();
    void showSecretsFromPreset();

    bool doesStreamKeyMatchRegex_ = true;
    bool doesHostMatchRegex_ = true;
    bool doesApplicationMatchRegex_ = true;
    bool doesPortMatchRange_ = true;

    QPointer<QWidget> logInView_;
    QPointer<QCheckBox> requiresAuthenticationCheckBox_;
    QPointer<QComboBox> profileLevelPopUpButton_;
    QPointer<QLineEdit> loginTextField_;
    QPointer<QLineEdit> passwordSecureTextField_;
    QPointer<QLineEdit> passwordTextField_;
    QPointer<QCheckBox> showCharactersCheckBox_;
    QPointer<QComboBox> protocolPopUpButton_;
    QPointer<QLineEdit> hostTextField_;
    QPointer<QLineEdit> applicationTextField_;
    QPointer<QLineEdit> portTextField_;
    QPointer<QLineEdit> streamKeyTextField_;
    QPointer<QCheckBox> showStreamKeyCheckBox_;
};
