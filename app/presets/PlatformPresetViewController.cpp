#include "PlatformPresetViewController.h"

#include "QRVStreamingPreset.h"
#include "Url.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>

#include <iostream>

PlatformPresetViewController::PlatformPresetViewController(QWidget* parent) : PresetViewController(parent) {}

void PlatformPresetViewController::loadPlatformView(QWidget* container, QWidget* view) {
    container->layout()->addWidget(view);
    serverPopUpButton_ = view->findChild<QComboBox*>(QStringLiteral("serverPopUpButton"));
    streamKeyTextField_ = view->findChild<QLineEdit*>(QStringLiteral("streamKeyTextField"));
    showStreamKeyCheckBox_ = view->findChild<QCheckBox*>(QStringLiteral("showStreamKeyCheckBox"));
    // A platform with one ingest server has no server choice.
    if (serverPopUpButton_) {
        serverPopUpButton_->addItem(QStringLiteral("Primary server"), 0);
        serverPopUpButton_->addItem(QStringLiteral("Backup server"), 1);
        connect(serverPopUpButton_, &QComboBox::activated, this, [this] { serverPopUpButtonValueChanged(); });
    }
    connect(showStreamKeyCheckBox_, &QCheckBox::toggled, this, [this](bool shown) {
        streamKeyTextField_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    connect(streamKeyTextField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (preset()) {
            preset()->setStreamKey(text.isEmpty() ? std::nullopt : std::optional(text.toStdString()));
        }
        controlTextDidChange(streamKeyTextField_);
    });
}

void PlatformPresetViewController::viewDidLoad() {
    PresetViewController::viewDidLoad();
    if (isSecretUnread(QRVKeychainAccountStreamKey)) {
        showUnreadSecretField(streamKeyTextField_);
        showStreamKeyCheckBox_->setEnabled(false);
        return;
    }
    if (preset()) {
        streamKeyTextField_->setText(QString::fromStdString(preset()->streamKey().value_or("")));
    }
}

void PlatformPresetViewController::setPlatformDefaults(const std::string& url,
                                                       const std::string& destination) {
    if (!preset()) {
        return;
    }
    preset()->setUrl(qrv::Url::parse(url));
    preset()->setDestination(destination);
    preset()->setUseBackupServer(false);
}

void PlatformPresetViewController::serverPopUpButtonValueChanged() {
    if (!preset() || !serverPopUpButton_ || serverPopUpButton_->currentIndex() < 0) {
        return;
    }
    preset()->setUseBackupServer(serverPopUpButton_->currentData().toInt() == 1);
}

void PlatformPresetViewController::controlTextDidChange(QLineEdit* field) {
    if (field != streamKeyTextField_) {
        return;
    }
    doesStreamKeyMatchRegex_ = fieldMatchesPattern(streamKeyTextField_->text(), streamKeyFieldPattern);
    setFieldValidity(streamKeyTextField_, doesStreamKeyMatchRegex_);
    if (!doesStreamKeyMatchRegex_) {
        std::cout << "Error: Stream Key field doesn't match regex" << std::endl;
    }
}

bool PlatformPresetViewController::hasValidFields() {
    // A stored key that could not be read is kept as it is: it is no missing key.
    if (isSecretUnread(QRVKeychainAccountStreamKey)) {
        return true;
    }
    return !streamKeyTextField_->text().isEmpty() && doesStreamKeyMatchRegex_;
}
