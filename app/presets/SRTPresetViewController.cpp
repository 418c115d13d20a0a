#include "SRTPresetViewController.h"

#include "QRVStreamingPreset.h"
#include "Url.h"
#include "ui_SRTPresetViewController.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>

namespace {

bool queryHasParameter(const qrv::Url& url, const std::string& name, const std::string& value = {}) {
    if (!url.query()) {
        return false;
    }
    const QStringList pairs = QString::fromStdString(*url.query()).split(u'&');
    for (const QString& pair : pairs) {
        const QString key = pair.section(u'=', 0, 0);
        const QString val = pair.section(u'=', 1);
        if (key == QString::fromStdString(name) && (value.empty() || val == QString::fromStdString(value))) {
            return true;
        }
    }
    return false;
}

} // namespace

bool isValidSRTURL(const qrv::Url& url) {
    if (url.scheme() != "srt" || !url.port() || *url.port() < 1 || *url.port() > 65535) {
        return false;
    }
    const bool hasHost = url.host() && !url.host()->empty();
    return hasHost || queryHasParameter(url, "mode", "listener");
}

SRTPresetViewController::SRTPresetViewController(QWidget* parent) : PresetViewController(parent) {}

void SRTPresetViewController::loadDestinationView(QWidget* container) {
    auto* view = new QWidget(container);
    Ui::SRTPresetView ui;
    ui.setupUi(view);
    container->layout()->addWidget(view);
    profileLevelPopUpButton_ = ui.profileLevelPopUpButton;
    urlTextField_ = ui.urlTextField;
    passphraseWarningLabel_ = ui.passphraseWarningLabel;
    connect(urlTextField_, &QLineEdit::textEdited, this, [this] { controlTextDidChange(urlTextField_); });
    connect(profileLevelPopUpButton_, &QComboBox::activated, this,
            [this] { profilePopUpButtonValueChanged(); });
    connectConnectionTestControls(view);
}

void SRTPresetViewController::viewDidLoad() {
    PresetViewController::viewDidLoad();
    const auto& edited = preset();
    showProfileLevel(profileLevelPopUpButton_, edited);
    const auto url = edited ? edited->url() : std::nullopt;
    urlTextField_->setText(url ? QString::fromStdString(url->absoluteString()) : QString());
    refreshPassphraseWarning();
}

void SRTPresetViewController::setDefaultValues() {
    PresetViewController::setDefaultValues();
    const auto& edited = preset();
    if (!edited) {
        return;
    }
    edited->setDestination("srt");
    setDefaultProfileLevel(profileLevelPopUpButton_, *edited);
    edited->setUrl(std::nullopt);
}

void SRTPresetViewController::controlTextDidChange(QLineEdit* field) {
    if (field != urlTextField_) {
        return;
    }
    const auto& edited = preset();
    if (edited) {
        auto url = qrv::Url::parse(urlTextField_->text().toStdString());
        edited->setUrl(url && isValidSRTURL(*url) ? url : std::nullopt);
    }
    hasValidURL_ = edited && edited->url().has_value();
    setFieldValidity(urlTextField_, hasValidURL_);
    refreshPassphraseWarning();
}

void SRTPresetViewController::refreshPassphraseWarning() {
    // The preset file is machine-wide and the URL is kept in it as typed.
    const auto url = qrv::Url::parse(urlTextField_->text().toStdString());
    passphraseWarningLabel_->setVisible(url && queryHasParameter(*url, "passphrase"));
}

void SRTPresetViewController::profilePopUpButtonValueChanged() {
    takeProfileLevel(profileLevelPopUpButton_, preset());
}

bool SRTPresetViewController::hasValidFields() {
    const auto& edited = preset();
    if (urlTextField_->text().isEmpty() || !hasValidURL_ || !edited) {
        return false;
    }
    const auto url = edited->url();
    return url && isValidSRTURL(*url);
}
