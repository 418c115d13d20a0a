#pragma once

#include "EditPresetDelegate.h"
#include "Error.h"
#include "KeychainBackend.h"
#include "QRVDestinationButtonControl.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PresetViewController;
class QRVStreamingPreset;

// The tiles of a list of views, depth-first in child order; a tile is not searched further.
QList<QRVDestinationButtonControl*> allDestinationButtons(const QList<QWidget*>& views);

// The file-name part of a preset name is acceptable: not empty, no "/" or NUL, not "." or
// "..", and short enough that name + ".plist" fits a file name.
bool isValidPresetName(const QString& name);
// What makes a name unusable as a preset's file name, told to the user; empty for a good name.
QString presetNameProblem(const QString& name);

// The sheet in which a preset is created or a working copy of one is edited. A row of
// destination tiles picks the editor; Apply checks the editor's fields and hands the working
// copy to the delegate, Cancel hands nothing. The sheet never saves a preset.
class EditPresetViewController : public QDialog, public QRVDestinationButtonControlDelegate {
    Q_OBJECT
public:
    explicit EditPresetViewController(QWidget* parent = nullptr);
    ~EditPresetViewController() override;

    // The preset to edit, or none for a new one; each assignment makes a fresh working copy.
    // secretsReadError: why the preset's stored secrets could not all be read when it was opened
    // (QRVStreamingPreset::loadSecrets()); the sheet then says so, and the secrets it could not
    // read stay in the keyring untouched.
    const std::shared_ptr<QRVStreamingPreset>& preset() const { return preset_; }
    void setPreset(std::shared_ptr<QRVStreamingPreset> preset,
                   std::optional<qrv::Error> secretsReadError = std::nullopt);
    const std::shared_ptr<QRVStreamingPreset>& editedPreset() const { return editedPreset_; }

    EditPresetDelegate* delegate() const { return delegate_; }
    void setDelegate(EditPresetDelegate* delegate) { delegate_ = delegate; }

    // The names of the listed presets, asked at Apply so that a name is not given twice (the
    // preset being edited is left out by identity).
    using ListedPresets = std::function<std::vector<std::shared_ptr<QRVStreamingPreset>>()>;
    void setListedPresets(ListedPresets listed) { listedPresets_ = std::move(listed); }

    // Presents the sheet window-modally over its parent.
    void open() override;

    void destinationButtonClicked(QRVDestinationButtonControl* tile) override;
    void applyButtonPushed();
    void cancelButtonPushed();
    void showPresetViewController(const QString& destination);

    PresetViewController* presetViewController() const { return presetViewController_; }
    QRVDestinationButtonControl* selectedDestinationItemView() const { return selectedDestinationItemView_; }
    QWidget* containerView() const { return containerView_; }
    QPushButton* applyButton() const { return applyButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    // The line that tells what the sheet shows is not all the preset held (a file that could not
    // be read, secrets the keyring did not give); hidden when there is nothing to tell.
    QLabel* noteLabel() const { return noteLabel_; }
    QRVDestinationButtonControl* destinationButton(const QString& identifier) const;

    // Esc and the window's close button take the Cancel path.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The first control Tab reaches in the sheet as it shows now.
    QWidget* firstTabStop() const;
    void viewWillAppear();
    void finishApplying();
    void showApplyArea(bool shown);
    void runWarning(const QString& informativeText);
    void deselectSelectedTile();
    // The note for the preset given to this showing: its file, then its secrets.
    void refreshNote();
    // What the keyring answered when the preset's secrets were read (success when they were).
    qrv::keychain::Result keyringAnswer() const;
    // How the note names the secrets that could not be read, as far as the editor shows them.
    QStringList unreadSecretNames() const;
    // Whether the secret field of that keyring account text could not be read at the opening.
    bool isSecretUnread(const char* account) const;
    // Grows the sheet to show a new editor whole where the screen has room, and keeps the
    // sheet, Apply and Cancel included, inside the screen.
    void growToContent();

    std::shared_ptr<QRVStreamingPreset> preset_;
    std::shared_ptr<QRVStreamingPreset> editedPreset_;
    EditPresetDelegate* delegate_ = nullptr;
    ListedPresets listedPresets_;
    QPointer<PresetViewController> presetViewController_;
    QPointer<QRVDestinationButtonControl> selectedDestinationItemView_;
    QPointer<QWidget> containerView_;
    QPointer<QPushButton> applyButton_;
    QPointer<QPushButton> cancelButton_;
    QPointer<QLabel> noteLabel_;
    // The stored secrets of the preset that could not be read when it was opened, and why.
    std::vector<std::string> unreadSecrets_;
    std::optional<qrv::Error> secretsReadError_;
};
