#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QSlider>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KeyringReadiness;
class QRVStreamingPreset;

// Whole-text patterns of the editors' fields.
extern const char* const hostFieldPattern;
extern const char* const applicationFieldPattern;
extern const char* const streamKeyFieldPattern;

// True when the whole text matches the pattern; a trailing line feed is no match.
bool fieldMatchesPattern(const QString& text, const char* pattern);

// "Streaming Preset N" for the smallest N >= 1 that no preset of the presets folder is named.
QString nextDefaultPresetName();
// Selects "Same as source" for 0 x 0, else the first "W x H" item of the preset's size, else "Custom".
void selectResolutionItem(QComboBox* popUp, const std::shared_ptr<QRVStreamingPreset>& preset);
// Marks a field red while its text is invalid; the property "fieldInvalid" tells the state.
void setFieldValidity(QWidget* field, bool valid);
// The H.264 profile-level titles for codec 0; an empty pop-up for any other codec.
void fillProfileLevelPopUp(int32_t codec, QComboBox* popUp);
// Selects the first item titled name; no such item leaves the selection as it is.
void selectItemWithTitle(QComboBox* popUp, const QString& name);
// The profile-level pop-up of the editors that offer one (custom server, SRT): filled with the
// H.264 titles and showing the preset's profile.
void showProfileLevel(QComboBox* popUp, const std::shared_ptr<QRVStreamingPreset>& preset);
// A new preset's profile in those editors: Main at the automatic level for H.264, shown.
void setDefaultProfileLevel(QComboBox* popUp, QRVStreamingPreset& preset);
// The profile picked in the pop-up becomes the preset's.
void takeProfileLevel(const QComboBox* popUp, const std::shared_ptr<QRVStreamingPreset>& preset);
// Text read as an unsigned decimal integer: 0 for empty text, blanks, signs, letters or overflow.
uint64_t unsignedDecimalValue(const QString& text);
// The largest custom width or height, in pixels, that can be typed (16K).
constexpr uint64_t maximumCustomVideoSize = 16384;
// Whether text is a custom width or height the editors take: decimal digits alone (no sign,
// blank or grouping), 0 to maximumCustomVideoSize; 0 keeps the source's.
bool isValidCustomVideoSize(const QString& text);
// What the sheet tells when a typed size is refused.
QString invalidCustomVideoSizeText();
// The frame-rate pop-up tag of a rate: rate x 100, halves away from zero.
int frameRateTag(double framerate);
// "Bitrate:  N kbps" with N rounded to tens and grouped in the default locale.
QString bitrateQualityString(uint64_t kbps);

// The base of every destination editor: name, resolution, frame rate, quality, sample rate and
// the bitrate they give, the defaults of a new preset and the connection-test display. Editors
// only change the preset they are given; the sheet hands it back and the presets list saves it.
class PresetViewController : public QWidget {
    Q_OBJECT
public:
    explicit PresetViewController(QWidget* parent = nullptr);
    ~PresetViewController() override;

    const std::shared_ptr<QRVStreamingPreset>& preset() const { return preset_; }
    void setPreset(std::shared_ptr<QRVStreamingPreset> preset) { preset_ = std::move(preset); }

    // Builds the controls and brings them in line with the preset, once.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return loaded_; }

    virtual bool hasValidFields();
    // False while a custom width or height typed since the editor opened is not a size the
    // editor takes (the field is marked); a stored size that was not touched is kept as it is.
    bool hasValidSizes() const { return sizesValid_; }
    virtual void setDefaultValues();
    // The stored secrets (keyring account texts, "streamKey", "serverPassword") that could not be
    // read when the editor was opened. Their fields say so and take no input, the editor reads
    // nothing of them, and they stay in the keyring as they are. Set before the view loads.
    void setUnreadSecrets(std::vector<std::string> accounts) { unreadSecrets_ = std::move(accounts); }
    bool isSecretUnread(const std::string& account) const;
    // Every control writes at each edit, so nothing is pending; kept for the sheet's Apply.
    virtual void commitEditing() {}

    QString bitrateQualityStringLabelValue() const;

    // Connection-test display, shared by the editors that can test their server.
    bool isConnectionAvailable() const { return isConnectionAvailable_; }
    bool isConnectionOpen() const { return isConnectionOpen_; }
    void setIsConnectionAvailable(bool value);
    void setIsConnectionOpen(bool value);
    QString statusConnectionLabelString() const;
    QString statusConnectionBallImage() const;
    // Makes the keyring ready (the test reads the stream key), then tests; nothing while a test
    // waits for the keyring. The sheet takes no input meanwhile.
    void testConnectionButtonPushed();
    KeyringReadiness* keyringReadiness() const { return keyring_; }
    // Shows the result of a test as the engine answered it.
    void showServerConnectionState(int32_t state);

    QLineEdit* nameTextField() const { return nameTextField_; }
    QLineEdit* widthTextField() const { return widthTextField_; }
    QLineEdit* heightTextField() const { return heightTextField_; }
    QComboBox* resolutionPopUpButton() const { return resolutionPopUpButton_; }
    QComboBox* frameratePopUpButton() const { return frameratePopUpButton_; }
    QComboBox* sampleratePopUpButton() const { return sampleratePopUpButton_; }
    QSlider* videoQualitySlider() const { return videoQualitySlider_; }
    QLabel* bitrateQualityStringLabel() const { return bitrateQualityStringLabel_; }

    void resolutionPopUpButtonValueChanged();
    void frameratePopUpButtonValueChanged();
    void sampleratePopUpButtonValueChanged();

protected:
    // A hidden editor (its sheet closed) asks the keyring nothing more.
    void hideEvent(QHideEvent* event) override;
    // Lays the editor's own controls into the container above the shared ones.
    virtual void loadDestinationView(QWidget* container);
    virtual void viewDidLoad();

    void applyResolutionSelection(QComboBox* popUp);
    void setSizeFieldsEnabled(bool enabled);
    // Refreshes the labels that follow the preset (bitrate, name).
    void refreshDerivedLabels();
    // Hooks the test button, label, ball and spinner of the editor's own layout.
    void connectConnectionTestControls(QWidget* container);
    // Shows a field of a secret that could not be read: empty, saying so, taking no input.
    static void showUnreadSecretField(QLineEdit* field);

private:
    void refreshStatusDisplay();
    void startConnectionTest();
    void showSizeFields();
    // Marks the width and height fields by what they hold; remembers whether both are valid.
    void checkSizeFields();

    std::shared_ptr<QRVStreamingPreset> preset_;
    bool loaded_ = false;
    bool isConnectionAvailable_ = false;
    bool isConnectionOpen_ = false;
    int pendingTests_ = 0;
    bool sizesValid_ = true;
    std::vector<std::string> unreadSecrets_;
    KeyringReadiness* keyring_ = nullptr;

    QPointer<QLineEdit> nameTextField_;
    QPointer<QLineEdit> widthTextField_;
    QPointer<QLineEdit> heightTextField_;
    QPointer<QComboBox> resolutionPopUpButton_;
    QPointer<QComboBox> frameratePopUpButton_;
    QPointer<QComboBox> sampleratePopUpButton_;
    QPointer<QSlider> videoQualitySlider_;
    QPointer<QLabel> bitrateQualityStringLabel_;
    QPointer<QLabel> statusConnectionLabel_;
    QPointer<QLabel> statusConnectionBall_;
    QPointer<QProgressBar> connectionProgressIndicator_;
};
