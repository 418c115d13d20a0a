#pragma once

#include "PresetViewController.h"

#include <optional>

namespace qrv {
class Url;
}

// An SRT address for the SRT editor: scheme "srt", a port 1-65535 and a host, which only a
// listener ("mode=listener") may leave out.
bool isValidSRTURL(const qrv::Url& url);

// The editor of an SRT destination: the whole address as one URL, the H.264 profile and level,
// and the connection test.
class SRTPresetViewController : public PresetViewController {
    Q_OBJECT
public:
    explicit SRTPresetViewController(QWidget* parent = nullptr);

    bool hasValidFields() override;
    void setDefaultValues() override;

    // A user edit of the URL field.
    void controlTextDidChange(QLineEdit* field);
    void profilePopUpButtonValueChanged();

    QLineEdit* urlTextField() const { return urlTextField_; }
    QComboBox* profileLevelPopUpButton() const { return profileLevelPopUpButton_; }
    QLabel* passphraseWarningLabel() const { return passphraseWarningLabel_; }

protected:
    void loadDestinationView(QWidget* container) override;
    void viewDidLoad() override;

private:
    void refreshPassphraseWarning();

    bool hasValidURL_ = true;
    QPointer<QComboBox> profileLevelPopUpButton_;
    QPointer<QLineEdit> urlTextField_;
    QPointer<QLabel> passphraseWarningLabel_;
};
