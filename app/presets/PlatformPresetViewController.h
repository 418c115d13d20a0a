#pragma once

#include "PresetViewController.h"
#include <QCheckBox>

// What the YouTube, Facebook and Twitch editors share: a fixed ingest URL, the primary or backup
// server where the platform has one, and the stream key, checked while it is typed.
class PlatformPresetViewController : public PresetViewController {
    Q_OBJECT
public:
    bool hasValidFields() override;

    void serverPopUpButtonValueChanged();
    // A user edit of a text field; only the stream-key field is checked.
    void controlTextDidChange(QLineEdit* field);

    bool doesStreamKeyMatchRegex() const { return doesStreamKeyMatchRegex_; }
    QComboBox* serverPopUpButton() const { return serverPopUpButton_; }
    QLineEdit* streamKeyTextField() const { return streamKeyTextField_; }
    QCheckBox* showStreamKeyCheckBox() const { return showStreamKeyCheckBox_; }

protected:
    explicit PlatformPresetViewController(QWidget* parent = nullptr);

    // Lays out the editor's interface (server pop-up if any, stream-key field) into the container.
    void loadPlatformView(QWidget* container, QWidget* view);
    void viewDidLoad() override;
    // URL, destination and primary server of a new preset; the base's defaults follow.
    void setPlatformDefaults(const std::string& url, const std::string& destination);

private:
    bool doesStreamKeyMatchRegex_ = true;
    QPointer<QComboBox> serverPopUpButton_;
    QPointer<QLineEdit> streamKeyTextField_;
    QPointer<QCheckBox> showStreamKeyCheckBox_;
};
