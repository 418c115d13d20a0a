#include "CustomPresetViewController.h"

#include "QRVStreamingPreset.h"
#include "Url.h"
#include "ui_CustomPresetViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>

#include <iostream>

namespace {

const QString kDefaultPort = QStringLiteral("1935");

// "+1935" and "-1" read as numbers; blanks, letters or a value beyond 64 bits do not.
std::optional<long long> decimalInteger(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const int start = (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    if (start == text.size()) {
        return std::nullopt;
    }
    for (int i = start; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    const long long value = text.toLongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

bool isValidPort(const QString& text) {
    if (text.startsWith(u'-')) {
        return false;
    }
    const auto value = decimalInteger(text);
    return value && *value >= 1 && *value <= 65535;
}

std::optional<std::string> textOrNothing(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional(text.toStdString());
}

QString qtext(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QString();
}

} // namespace

CustomPresetViewController::CustomPresetViewController(QWidget* parent) : PresetViewController(parent) {}

void CustomPresetViewController::loadDestinationView(QWidget* container) {
    auto* view = new QWidget(container);
    Ui::CustomPresetView ui;
    ui.setupUi(view);
    container->layout()->addWidget(view);
    logInView_ = ui.logInView;
    requiresAuthenticationCheckBox_ = ui.requiresAuthenticationCheckBox;
    profileLevelPopUpButton_ = ui.profileLevelPopUpButton;
    loginTextField_ = ui.loginTextField;
    passwordSecureTextField_ = ui.passwordSecureTextField;
    passwordTextField_ = ui.passwordTextField;
    showCharactersCheckBox_ = ui.showCharactersCheckBox;
    protocolPopUpButton_ = ui.protocolPopUpButton;
    hostTextField_ = ui.hostTextField;
    applicationTextField_ = ui.applicationTextField;
    portTextField_ = ui.portTextField;
    streamKeyTextField_ = ui.streamKeyTextField;
    showStreamKeyCheckBox_ = ui.showStreamKeyCheckBox;

    protocolPopUpButton_->addItem(QStringLiteral("RTMP"), int(QRVStreamingProtocolRTMP));
    protocolPopUpButton_->addItem(QStringLiteral("RTMPS"), int(QRVStreamingProtocolRTMPS));
    protocolPopUpButton_->addItem(QStringLiteral("RTSP/UDP"), int(QRVStreamingProtocolRTSP));
    protocolPopUpButton_->addItem(QStringLiteral("RTSP/TCP"), int(QRVStreamingProtocolRTSP));
    portTextField_->setText(kDefaultPort);

    connect(protocolPopUpButton_, &QComboBox::activated, this, [this] { protocolPopUpButtonPushed(); });
    connect(requiresAuthenticationCheckBox_, &QCheckBox::clicked, this,
            [this] { requiresAuthenticationCheckBoxValueChanged(); });
    connect(showCharactersCheckBox_, &QCheckBox::clicked, this, [this] { showCharactersCheckBoxPushed(); });
    connect(profileLevelPopUpButton_, &QComboBox::activated, this,
            [this] { profilePopUpButtonValueChanged(); });
    connect(showStreamKeyCheckBox_, &QCheckBox::toggled, this, [this](bool shown) {
        streamKeyTextField_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    // The stream key, login and password fields write their preset field first; the URL split
    // of a pasted address then runs over what was written.
    connect(streamKeyTextField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (preset()) {
            preset()->setStreamKey(textOrNothing(text));
        }
    });
    connect(loginTextField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (preset()) {
            preset()->setAuthLogin(text.toStdString());
        }
    });
    for (QLineEdit* field : {passwordSecureTextField_.data(), passwordTextField_.data()}) {
        connect(field, &QLineEdit::textEdited, this, [this, field](const QString& text) {
            if (preset()) {
                preset()->setAuthPassword(text.toStdString());
            }
            QLineEdit* twin = field == passwordTextField_ ? passwordSecureTextField_ : passwordTextField_;
            twin->setText(text);
        });
    }
    for (QLineEdit* field : {hostTextField_.data(), applicationTextField_.data(), streamKeyTextField_.data(),
                             portTextField_.data()}) {
        connect(field, &QLineEdit::textEdited, this, [this, field] { controlTextDidChange(field); });
    }
    connectConnectionTestControls(view);
}

void CustomPresetViewController::viewDidLoad() {
    PresetViewController::viewDidLoad();
    const auto& edited = preset();
    showProfileLevel(profileLevelPopUpButton_, edited);

    QString protocolTitle = QStringLiteral("RTMP");
    if (edited) {
        const QRVStreamingProtocol protocol = edited->protocol();
        const std::string transport = edited->transportProtocol();
        if (protocol == QRVStreamingProtocolRTSP && !transport.empty()) {
            protocolTitle = QStringLiteral("RTSP/") + QString::fromStdString(transport).toUpper();
        } else if (protocol == QRVStreamingProtocolRTMPS) {
            protocolTitle = QStringLiteral("RTMPS");
        }
    }
    selectItemWithTitle(protocolPopUpButton_, protocolTitle);

    const std::optional<qrv::Url> url = edited ? edited->url() : std::nullopt;
    if (edited) {
        if (const auto application = edited->applicationName()) {
            applicationTextField_->setText(QString::fromStdString(*application).replace("%3F", "?"));
        }
    }
    portTextField_->setText(url && url->port() ? QString::number(*url->port()) : kDefaultPort);
    if (url && url->host()) {
        hostTextField_->setText(QString::fromStdString(*url->host()));
    }
    showSecretsFromPreset();
    refreshLoginView(false);
}

void CustomPresetViewController::showSecretsFromPreset() {
    const auto& edited = preset();
    if (!edited) {
        return;
    }
    loginTextField_->setText(qtext(edited->authLogin()));
    // A secret that could not be read is not asked for again: its field says so.
    if (isSecretUnread(QRVKeychainAccountStreamKey)) {
        showUnreadSecretField(streamKeyTextField_);
        showStreamKeyCheckBox_->setEnabled(false);
    } else {
        streamKeyTextField_->setText(qtext(edited->streamKey()));
    }
    if (isSecretUnread(QRVKeychainAccountPassword)) {
        showUnreadSecretField(passwordSecureTextField_);
        showUnreadSecretField(passwordTextField_);
        showCharactersCheckBox_->setEnabled(false);
    } else {
        const QString password = qtext(edited->authPassword());
        passwordSecureTextField_->setText(password);
        passwordTextField_->setText(password);
    }
}

void CustomPresetViewController::setDefaultValues() {
    PresetViewController::setDefaultValues();
    const auto& edited = preset();
    if (!edited) {
        return;
    }
    edited->setDestination("custom");
    setDefaultProfileLevel(profileLevelPopUpButton_, *edited);
    edited->setTransportProtocol("tcp");
    refreshLoginView(false);
}

void CustomPresetViewController::composePresetURL() {
    const auto& edited = preset();
    if (!edited) {
        return;
    }
    if (protocolPopUpButton_->currentIndex() < 0) {
        edited->setUrl(std::nullopt);
        return;
    }
    qrv::UrlComponents components;
    components.scheme =
        QRVStreamingPreset::protocolStringFromStreamingProtocol(protocolPopUpButton_->currentData().toInt());
    components.host = hostTextField_->text().toStdString();
    // A port outside 1-65535 makes no URL; such a URL goes without port (the field is marked).
    if (const auto port = decimalInteger(portTextField_->text()); port && *port >= 1 && *port <= 65535) {
        components.port = int(*port);
    }
    // A "?" of the application is text of the path, never the start of a query.
    const std::string application = applicationTextField_->text().replace("?", "%3F").toStdString();
    components.path = "/" + qrv::percentEncode(application, "/:@!$&'()*+,;=");
    edited->setUrl(components.url());
}

void CustomPresetViewController::protocolPopUpButtonPushed() {
    applyProtocolSelection(protocolPopUpButton_);
}

void CustomPresetViewController::applyProtocolSelection(QComboBox* popUp) {
    const auto& edited = preset();
    if (!edited) {
        return;
    }
    const QString title = popUp->currentText();
    if (title == u"RTSP/UDP") {
        edited->setProtocol(QRVStreamingProtocolRTSP);
        edited->setTransportProtocol("udp");
    } else if (title == u"RTSP/TCP") {
        edited->setProtocol(QRVStreamingProtocolRTSP);
        edited->setTransportProtocol("tcp");
    } else if (title == u"RTMPS") {
        edited->setProtocol(QRVStreamingProtocolRTMPS);
        edited->setTransportProtocol("udp");
    } else {
        edited->setProtocol(QRVStreamingProtocolRTMP);
        edited->setTransportProtocol("udp");
    }
}

void CustomPresetViewController::requiresAuthenticationCheckBoxValueChanged() {
    refreshLoginView(true);
}

void CustomPresetViewController::refreshLoginView(bool fromUser) {
    const auto& edited = preset();
    const bool passwordUnread = isSecretUnread(QRVKeychainAccountPassword);
    if (!fromUser) {
        const bool hasCredentials =
            edited && (edited->authLogin() || (!passwordUnread && edited->authPassword()));
        requiresAuthenticationCheckBox_->setChecked(hasCredentials);
    }
    if (requiresAuthenticationCheckBox_->isChecked()) {
        logInView_->show();
        return;
    }
    logInView_->hide();
    // A password that could not be read is dropped only by the user's own choice.
    if (edited && (fromUser || !passwordUnread)) {
        edited->setAuthLogin(std::nullopt);
        edited->setAuthPassword(std::nullopt);
    }
    loginTextField_->clear();
    passwordSecureTextField_->clear();
    passwordTextField_->clear();
}

void CustomPresetViewController::showCharactersCheckBoxPushed() {
    const bool plainShown = !passwordTextField_->isHidden();
    passwordTextField_->setVisible(!plainShown);
    passwordSecureTextField_->setVisible(plainShown);
}

void CustomPresetViewController::profilePopUpButtonValueChanged() {
    takeProfileLevel(profileLevelPopUpButton_, preset());
}

void CustomPresetViewController::controlTextDidChange(QLineEdit* field) {
    const QString text = field->text();
    if (text.isEmpty()) {
        return;
    }
    // Only a whole address is spread over the fields; a relative text such as "live/sub" stays
    // the field's own text and is checked against the field's pattern.
    const auto url = qrv::Url::parse(QString(text).replace("?", "%3F").toStdString());
    if (!url || !url->scheme() || !url->host() || url->host()->empty()) {
        checkFieldPattern(field);
        return;
    }
    splitTypedURL(*url);
    refreshLoginView(false);
    checkAllFieldPatterns();
    composePresetURL();
}

void CustomPresetViewController::splitTypedURL(const qrv::Url& url) {
    const auto& edited = preset();
    hostTextField_->setText(QString::fromStdString(*url.host()));
    if (url.port()) {
        portTextField_->setText(QString::number(*url.port()));
    }
    const std::string scheme = url.scheme().value_or("");
    if (scheme == "rtmp") {
        selectItemWithTitle(protocolPopUpButton_, QStringLiteral("RTMP"));
    } else if (scheme == "rtmps") {
        selectItemWithTitle(protocolPopUpButton_, QStringLiteral("RTMPS"));
    } else if (scheme == "rtsp") {
        selectItemWithTitle(protocolPopUpButton_, QStringLiteral("RTSP/UDP"));
    }
    const std::vector<std::string> components = url.pathComponents();
    if (components.size() >= 2) {
        applicationTextField_->setText(QString::fromStdString(components[1]));
    }
    if (!edited) {
        return;
    }
    // Only the fields the address fills change: a secret it leaves out is not asked for.
    if (components.size() >= 3) {
        edited->setStreamKey(components[2]);
        streamKeyTextField_->setText(QString::fromStdString(components[2]));
    }
    if (url.user()) {
        const std::string login = qrv::percentDecode(*url.user());
        edited->setAuthLogin(login);
        loginTextField_->setText(QString::fromStdString(login));
    }
    if (url.password()) {
        const QString password = QString::fromStdString(qrv::percentDecode(*url.password()));
        edited->setAuthPassword(password.toStdString());
        passwordSecureTextField_->setText(password);
        passwordTextField_->setText(password);
    }
}

void CustomPresetViewController::checkFieldPattern(QLineEdit* field) {
    bool valid = true;
    if (field == hostTextField_) {
        valid = doesHostMatchRegex_ = fieldMatchesPattern(field->text(), hostFieldPattern);
        if (!valid) {
            std::cout << "Error: Address field doesn't match regex" << std::endl;
        }
    } else if (field == applicationTextField_) {
        valid = doesApplicationMatchRegex_ = fieldMatchesPattern(field->text(), applicationFieldPattern);
        if (!valid) {
            std::cout << "Error: Application field doesn't match regex" << std::endl;
        }
    } else if (field == streamKeyTextField_) {
        valid = doesStreamKeyMatchRegex_ = fieldMatchesPattern(field->text(), streamKeyFieldPattern);
        if (!valid) {
            std::cout << "Error: Stream Key field doesn't match regex" << std::endl;
        }
    } else if (field == portTextField_) {
        valid = doesPortMatchRange_ = isValidPort(field->text());
        if (!valid) {
            std::cout << "Error: Could not parse port field" << std::endl;
        }
    }
    setFieldValidity(field, valid);
    if (valid) {
        composePresetURL();
    }
}

void CustomPresetViewController::checkAllFieldPatterns() {
    doesHostMatchRegex_ = fieldMatchesPattern(hostTextField_->text(), hostFieldPattern);
    doesApplicationMatchRegex_ = fieldMatchesPattern(applicationTextField_->text(), applicationFieldPattern);
    doesStreamKeyMatchRegex_ = fieldMatchesPattern(streamKeyTextField_->text(), streamKeyFieldPattern);
    doesPortMatchRange_ = isValidPort(portTextField_->text());
    setFieldValidity(hostTextField_, doesHostMatchRegex_);
    setFieldValidity(applicationTextField_, doesApplicationMatchRegex_);
    setFieldValidity(streamKeyTextField_, doesStreamKeyMatchRegex_);
    setFieldValidity(portTextField_, doesPortMatchRange_);
}

bool CustomPresetViewController::hasValidFields() {
    if (portTextField_->text().isEmpty() || hostTextField_->text().isEmpty() ||
        applicationTextField_->text().isEmpty()) {
        return false;
    }
    if (!doesHostMatchRegex_ || !doesApplicationMatchRegex_ || !doesStreamKeyMatchRegex_) {
        return false;
    }
    if (!doesPortMatchRange_ || !isValidPort(portTextField_->text())) {
        return false;
    }
    return preset() && preset()->url().has_value();
}
