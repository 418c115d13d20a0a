#include "PresetViewController.h"

#include "KeyringReadiness.h"
#include "PresetImages.h"
#include "QRVFFmpegStreamingEngine.h"
#include "QRVRegularExpressionUtilities.h"
#include "QRVStreamingPreset.h"
#include "QRVStreamingPresetController.h"
#include "ui_PresetViewController.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <limits>

const char* const hostFieldPattern = "^(([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9\\-]*[a-zA-Z0-9])\\.)*([A-Za-z0-9]|"
                                     "[A-Za-z0-9][A-Za-z0-9\\-]*[A-Za-z0-9])$";
const char* const applicationFieldPattern = "^[0-9A-Za-z\\/_:.-]+$";
const char* const streamKeyFieldPattern = "^[a-zA-Z0-9-&=\\/:_?]*$";

namespace {

const QString kCustomTitle = QStringLiteral("Custom");
const QString kSameAsSourceTitle = QStringLiteral("Same as source");
const QString kSizeSeparator = QStringLiteral(" x ");

// The frame rates and sample rates the editors offer; tags are rate x 100 and Hz.
const std::pair<const char*, int> kFrameRates[] = {
    {"Same as source", 0}, {"23.976", 2398}, {"24", 2400}, {"25", 2500},    {"29.97", 2997},
    {"30", 3000},          {"48", 4800},     {"50", 5000}, {"59.94", 5994}, {"60", 6000},
};
const std::pair<const char*, int> kSampleRates[] = {
    {"Same as source", 0},
    {"32 kHz", 32000},
    {"44.1 kHz", 44100},
    {"48 kHz", 48000},
};

void selectItemWithTag(QComboBox* popUp, int tag) {
    const int index = popUp->findData(tag);
    if (index >= 0) {
        popUp->setCurrentIndex(index);
    }
}

// A size piece: a decimal integer, else 0.
long long sizePiece(const QString& text) {
    bool ok = false;
    const long long value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

// The editor's own rows and the shared rows are two forms; one label width lines them up.
void alignFormLabels(QWidget* view) {
    QList<QWidget*> labels;
    int width = 0;
    for (QFormLayout* form : view->findChildren<QFormLayout*>()) {
        for (int row = 0; row < form->rowCount(); ++row) {
            if (QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole); item && item->widget()) {
                labels.append(item->widget());
                width = std::max(width, item->widget()->sizeHint().width());
            }
        }
    }
    for (QWidget* label : labels) {
        label->setMinimumWidth(width);
    }
}

} // namespace

bool fieldMatchesPattern(const QString& text, const char* pattern) {
    // The shared matcher finds a match anywhere; anchoring keeps "key\n" from passing a "$".
    QString error;
    return QRVRegularExpressionUtilities::regexMatchString(
        text, QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)), &error);
}

QString nextDefaultPresetName() {
    QSet<QString> taken;
    for (const auto& listed : QRVStreamingPresetController::sharedController()->presets()) {
        taken.insert(QString::fromStdString(listed->name()));
    }
    for (qint64 number = 1;; ++number) {
        const QString candidate = QStringLiteral("Streaming Preset %1").arg(number);
        if (!taken.contains(candidate)) {
            return candidate;
        }
    }
}

void selectResolutionItem(QComboBox* popUp, const std::shared_ptr<QRVStreamingPreset>& preset) {
    if (!preset || !popUp) {
        return;
    }
    const uint64_t width = preset->videoWidth();
    const uint64_t height = preset->videoHeight();
    if (width == 0 && height == 0) {
        popUp->setCurrentIndex(popUp->findText(kSameAsSourceTitle));
        return;
    }
    for (int i = 0; i < popUp->count(); ++i) {
        const QStringList pieces = popUp->itemText(i).split(kSizeSeparator);
        if (pieces.size() != 2) {
            continue;
        }
        const long long w = sizePiece(pieces[0]);
        const long long h = sizePiece(pieces[1]);
        if (w >= 0 && h >= 0 && uint64_t(w) == width && uint64_t(h) == height) {
            popUp->setCurrentIndex(i);
            return;
        }
    }
    popUp->setCurrentIndex(popUp->findText(kCustomTitle));
}

void setFieldValidity(QWidget* field, bool valid) {
    if (!field) {
        return;
    }
    field->setProperty("fieldInvalid", !valid);
    field->setStyleSheet(valid ? QString()
                               : QStringLiteral("QLineEdit { border: 2px solid red; border-radius: 2px; }"));
}

void fillProfileLevelPopUp(int32_t codec, QComboBox* popUp) {
    popUp->clear();
    if (codec != 0) {
        return;
    }
    static const char* const kTitles[] = {
        "H264_Baseline_1_3",   "H264_Baseline_3_0", "H264_Baseline_3_1",       "H264_Baseline_3_2",
        "H264_Baseline_4_0",   "H264_Baseline_4_1", "H264_Baseline_4_2",       "H264_Baseline_5_0",
        "H264_Baseline_5_1",   "H264_Baseline_5_2", "H264_Baseline_AutoLevel", "H264_Main_3_0",
        "H264_Main_3_1",       "H264_Main_3_2",     "H264_Main_4_0",           "H264_Main_4_1",
        "H264_Main_4_2",       "H264_Main_5_0",     "H264_Main_5_1",           "H264_Main_5_2",
        "H264_Main_AutoLevel", "H264_Extended_5_0", "H264_Extended_AutoLevel", "H264_High_3_0",
        "H264_High_3_1",       "H264_High_3_2",     "H264_High_4_0",           "H264_High_4_1",
        "H264_High_4_2",       "H264_High_5_0",     "H264_High_5_1",           "H264_High_5_2",
        "H264_High_AutoLevel",
    };
    for (const char* title : kTitles) {
        popUp->addItem(QString::fromLatin1(title));
    }
}

void selectItemWithTitle(QComboBox* popUp, const QString& name) {
    for (int i = 0; i < popUp->count(); ++i) {
        if (popUp->itemText(i) == name) {
            popUp->setCurrentIndex(i);
            return;
        }
    }
}

void showProfileLevel(QComboBox* popUp, const std::shared_ptr<QRVStreamingPreset>& preset) {
    fillProfileLevelPopUp(0, popUp);
    if (preset) {
        selectItemWithTitle(popUp, QString::fromStdString(preset->videoEncoderProfileName()));
    }
}

void setDefaultProfileLevel(QComboBox* popUp, QRVStreamingPreset& preset) {
    if (preset.videoCodec() == 0) {
        preset.setVideoEncoderProfileName("H264_Main_AutoLevel");
    }
    selectItemWithTitle(popUp, QString::fromStdString(preset.videoEncoderProfileName()));
}

void takeProfileLevel(const QComboBox* popUp, const std::shared_ptr<QRVStreamingPreset>& preset) {
    if (preset) {
        preset->setVideoEncoderProfileName(popUp->currentText().toStdString());
    }
}

uint64_t unsignedDecimalValue(const QString& text) {
    if (text.isEmpty()) {
        return 0;
    }
    uint64_t value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') {
            return 0;
        }
        const uint64_t digit = uint64_t(c.unicode() - u'0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            return 0;
        }
        value = value * 10 + digit;
    }
    return value;
}

bool isValidCustomVideoSize(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    uint64_t value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
        value = value * 10 + uint64_t(c.unicode() - u'0');
        if (value > maximumCustomVideoSize) {
            return false;
        }
    }
    return true;
}

QString invalidCustomVideoSizeText() {
    return QStringLiteral("The custom width and height must each be a whole number of pixels from 0 to %1 "
                          "(0 keeps the size of the source).")
        .arg(maximumCustomVideoSize);
}

int frameRateTag(double framerate) {
    return int(std::llround(framerate * 100.0));
}

QString bitrateQualityString(uint64_t kbps) {
    const uint64_t rounded = (kbps + 5) / 10 * 10;
    return QStringLiteral("Bitrate:  %1 kbps").arg(QLocale().toString(qulonglong(rounded)));
}

PresetViewController::PresetViewController(QWidget* parent)
    : QWidget(parent), keyring_(new KeyringReadiness(nullptr, this)) {}

PresetViewController::~PresetViewController() {
    keyring_->cancel();
}

void PresetViewController::loadViewIfNeeded() {
    if (loaded_) {
        return;
    }
    loaded_ = true;
    Ui::PresetView ui;
    ui.setupUi(this);
    nameTextField_ = ui.nameTextField;
    widthTextField_ = ui.widthTextField;
    heightTextField_ = ui.heightTextField;
    resolutionPopUpButton_ = ui.resolutionPopUpButton;
    frameratePopUpButton_ = ui.frameratePopUpButton;
    sampleratePopUpButton_ = ui.sampleratePopUpButton;
    videoQualitySlider_ = ui.videoQualitySlider;
    bitrateQualityStringLabel_ = ui.bitrateQualityStringLabel;
    for (const auto& [title, tag] : kFrameRates) {
        frameratePopUpButton_->addItem(QString::fromLatin1(title), tag);
    }
    for (const auto& [title, tag] : kSampleRates) {
        sampleratePopUpButton_->addItem(QString::fromLatin1(title), tag);
    }
    loadDestinationView(ui.destinationContainer);
    alignFormLabels(this);

    connect(resolutionPopUpButton_, &QComboBox::activated, this,
            [this] { resolutionPopUpButtonValueChanged(); });
    connect(frameratePopUpButton_, &QComboBox::activated, this,
            [this] { frameratePopUpButtonValueChanged(); });
    connect(sampleratePopUpButton_, &QComboBox::activated, this,
            [this] { sampleratePopUpButtonValueChanged(); });
    auto customSizeEdited = [this] {
        if (resolutionPopUpButton_->currentText() == kCustomTitle) {
            applyResolutionSelection(resolutionPopUpButton_);
        }
    };
    connect(widthTextField_, &QLineEdit::textEdited, this, customSizeEdited);
    connect(heightTextField_, &QLineEdit::textEdited, this, customSizeEdited);
    connect(videoQualitySlider_, &QSlider::valueChanged, this, [this](int value) {
        if (preset_) {
            preset_->setVideoQualityIndex(uint64_t(value));
        }
        refreshDerivedLabels();
    });
    connect(nameTextField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (preset_) {
            preset_->setName(text.toStdString());
        }
    });
    viewDidLoad();
}

void PresetViewController::loadDestinationView(QWidget*) {}

void PresetViewController::viewDidLoad() {
    if (preset_) {
        selectItemWithTag(frameratePopUpButton_, frameRateTag(preset_->videoFramerate()));
    }
    selectResolutionItem(resolutionPopUpButton_, preset_);
    setSizeFieldsEnabled(resolutionPopUpButton_->currentText() == kCustomTitle);
    if (preset_) {
        selectItemWithTag(sampleratePopUpButton_, int(preset_->audioSamplerate()));
        nameTextField_->setText(QString::fromStdString(preset_->name()));
        const QSignalBlocker blocker(videoQualitySlider_);
        videoQualitySlider_->setValue(int(std::min<uint64_t>(preset_->videoQualityIndex(), 4)));
    }
    showSizeFields();
    refreshDerivedLabels();
}

bool PresetViewController::hasValidFields() {
    return false;
}

bool PresetViewController::isSecretUnread(const std::string& account) const {
    return std::find(unreadSecrets_.begin(), unreadSecrets_.end(), account) != unreadSecrets_.end();
}

void PresetViewController::showUnreadSecretField(QLineEdit* field) {
    field->clear();
    field->setPlaceholderText(QStringLiteral("Could not be read from the keyring"));
    field->setEnabled(false);
}

void PresetViewController::setDefaultValues() {
    if (!preset_) {
        return;
    }
    if (preset_->name().empty()) {
        preset_->setName(nextDefaultPresetName().toStdString());
    }
    preset_->setVideoWidth(0);
    preset_->setVideoHeight(0);
    preset_->setVideoFramerate(0.0);
    preset_->setVideoQualityIndex(2);
    preset_->setVideoCodecName("H.264");
    preset_->setVideoEncoderProfileName("H264_Main_AutoLevel");
    preset_->setAudioCodecName("AAC");
    preset_->setAudioBitrate(128);
    preset_->setAudioSamplerate(0);
    preset_->setAudioChannelsNumber(2);
    if (!loaded_) {
        return;
    }
    selectItemWithTag(frameratePopUpButton_, frameRateTag(preset_->videoFramerate()));
    selectResolutionItem(resolutionPopUpButton_, preset_);
    selectItemWithTag(sampleratePopUpButton_, int(preset_->audioSamplerate()));
    nameTextField_->setText(QString::fromStdString(preset_->name()));
    {
        const QSignalBlocker blocker(videoQualitySlider_);
        videoQualitySlider_->setValue(int(preset_->videoQualityIndex()));
    }
    refreshDerivedLabels();
}

void PresetViewController::resolutionPopUpButtonValueChanged() {
    applyResolutionSelection(resolutionPopUpButton_);
}

void PresetViewController::frameratePopUpButtonValueChanged() {
    if (preset_) {
        preset_->setVideoFramerate(frameratePopUpButton_->currentData().toInt() / 100.0);
    }
    refreshDerivedLabels();
}

void PresetViewController::sampleratePopUpButtonValueChanged() {
    if (preset_) {
        preset_->setAudioSamplerate(uint64_t(std::max(0, sampleratePopUpButton_->currentData().toInt())));
    }
}

void PresetViewController::applyResolutionSelection(QComboBox* popUp) {
    const QString title = popUp->currentText();
    if (preset_) {
        if (title == kCustomTitle) {
            preset_->setVideoWidth(unsignedDecimalValue(widthTextField_->text()));
            preset_->setVideoHeight(unsignedDecimalValue(heightTextField_->text()));
        } else if (title == kSameAsSourceTitle) {
            preset_->setVideoWidth(0);
            preset_->setVideoHeight(0);
        } else {
            const QStringList pieces = title.split(kSizeSeparator);
            preset_->setVideoWidth(unsignedDecimalValue(pieces.value(0)));
            preset_->setVideoHeight(unsignedDecimalValue(pieces.value(1)));
        }
    }
    setSizeFieldsEnabled(title == kCustomTitle);
    if (title == kCustomTitle) {
        // A size chosen or typed by the user is taken only within bounds that every road reads
        // back as it was written.
        checkSizeFields();
    } else {
        showSizeFields();
        sizesValid_ = true;
        setFieldValidity(widthTextField_, true);
        setFieldValidity(heightTextField_, true);
    }
    refreshDerivedLabels();
}

void PresetViewController::checkSizeFields() {
    const bool widthValid = isValidCustomVideoSize(widthTextField_->text());
    const bool heightValid = isValidCustomVideoSize(heightTextField_->text());
    setFieldValidity(widthTextField_, widthValid);
    setFieldValidity(heightTextField_, heightValid);
    sizesValid_ = widthValid && heightValid;
}

void PresetViewController::setSizeFieldsEnabled(bool enabled) {
    widthTextField_->setEnabled(enabled);
    heightTextField_->setEnabled(enabled);
}

void PresetViewController::showSizeFields() {
    if (!preset_) {
        return;
    }
    widthTextField_->setText(QString::number(preset_->videoWidth()));
    heightTextField_->setText(QString::number(preset_->videoHeight()));
}

QString PresetViewController::bitrateQualityStringLabelValue() const {
    if (!preset_) {
        return {};
    }
    const qrv::Range range = QRVStreamingPreset::bitrateRangeForFramerate(
        preset_->videoFramerate(), preset_->videoWidth(), preset_->videoHeight());
    return bitrateQualityString(
        QRVStreamingPreset::bitrateForBitrateRange(range, preset_->videoQualityIndex()));
}

void PresetViewController::refreshDerivedLabels() {
    if (bitrateQualityStringLabel_) {
        bitrateQualityStringLabel_->setText(bitrateQualityStringLabelValue());
    }
}

void PresetViewController::setIsConnectionAvailable(bool value) {
    isConnectionAvailable_ = value;
    refreshStatusDisplay();
}

void PresetViewController::setIsConnectionOpen(bool value) {
    isConnectionOpen_ = value;
    refreshStatusDisplay();
}

QString PresetViewController::statusConnectionLabelString() const {
    if (!isConnectionAvailable_) {
        return QStringLiteral("Could not reach server");
    }
    return isConnectionOpen_ ? QStringLiteral("Connection test successfull")
                             : QStringLiteral("Server reached but could not connect");
}

QString PresetViewController::statusConnectionBallImage() const {
    if (!isConnectionAvailable_) {
        return QStringLiteral("NSStatusUnavailable");
    }
    return isConnectionOpen_ ? QStringLiteral("NSStatusAvailable")
                             : QStringLiteral("NSStatusPartiallyAvailable");
}

void PresetViewController::refreshStatusDisplay() {
    if (statusConnectionLabel_) {
        statusConnectionLabel_->setText(statusConnectionLabelString());
    }
    if (statusConnectionBall_) {
        const QString name = statusConnectionBallImage();
        statusConnectionBall_->setProperty("statusImageName", name);
        statusConnectionBall_->setPixmap(QPixmap::fromImage(presetImageNamed(name)));
    }
}

void PresetViewController::connectConnectionTestControls(QWidget* container) {
    statusConnectionLabel_ = container->findChild<QLabel*>(QStringLiteral("statusConnectionLabel"));
    statusConnectionBall_ = container->findChild<QLabel*>(QStringLiteral("statusConnectionBall"));
    connectionProgressIndicator_ =
        container->findChild<QProgressBar*>(QStringLiteral("connectionProgressIndicator"));
    if (auto* button = container->findChild<QPushButton*>(QStringLiteral("testConnectionButton"))) {
        connect(button, &QPushButton::clicked, this, [this] { testConnectionButtonPushed(); });
    }
    refreshStatusDisplay();
}

void PresetViewController::testConnectionButtonPushed() {
    if (!preset_) {
        return;
    }
    // A copy of another user's preset has only what its file held: its test reads nothing of
    // this user's keyring, so the keyring's prompt is not brought up for it.
    if (!preset_->readsThisUsersKeyring()) {
        startConnectionTest();
        return;
    }
    keyring_->setWindow(window());
    keyring_->whenReady(this, [this](const KeyringReadiness::Result&) { startConnectionTest(); });
}

void PresetViewController::hideEvent(QHideEvent* event) {
    keyring_->cancel();
    QWidget::hideEvent(event);
}

void PresetViewController::startConnectionTest() {
    if (!preset_) {
        return;
    }
    statusConnectionLabel_->hide();
    statusConnectionBall_->hide();
    connectionProgressIndicator_->show();
    ++pendingTests_;
    // The answer comes on the engine's queue, or at once on this thread; either way it is
    // handed to the main thread and dropped when this editor is gone by then.
    QPointer<PresetViewController> editor(this);
    QRVFFmpegStreamingEngine::getServerConnectionStateWithStreamingPreset(preset_, [editor](int32_t state) {
        QMetaObject::invokeMethod(
            qApp,
            [editor, state] {
                if (editor) {
                    editor->showServerConnectionState(state);
                }
            },
            Qt::QueuedConnection);
    });
}

void PresetViewController::showServerConnectionState(int32_t state) {
    // A refusal still shows a server answering at that address.
    isConnectionAvailable_ =
        state == QRVBaseStreamingEngine::ServerConnected || state == QRVBaseStreamingEngine::ServerRefused;
    isConnectionOpen_ = state == QRVBaseStreamingEngine::ServerConnected;
    refreshStatusDisplay();
    pendingTests_ = std::max(0, pendingTests_ - 1);
    statusConnectionLabel_->show();
    statusConnectionBall_->show();
    if (pendingTests_ == 0) {
        connectionProgressIndicator_->hide();
    }
}
