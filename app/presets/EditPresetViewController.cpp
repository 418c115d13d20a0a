#include "EditPresetViewController.h"

#include "CustomPresetViewController.h"
#include "FacebookPresetViewController.h"
#include "KeyringReadiness.h"
#include "LayoutTabOrder.h"
#include "PresetImages.h"
#include "PresetsArrayController.h"
#include "QRVAlertUtilities.h"
#include "QRVStreamingPreset.h"
#include "SRTPresetViewController.h"
#include "SecretFieldName.h"
#include "TwitchPresetViewController.h"
#include "UnansweredServiceScope.h"
#include "Url.h"
#include "WindowScreenFit.h"
#include "YoutubePresetViewController.h"
#include "ui_EditPresetViewController.h"

#include <QLayout>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>

namespace {

constexpr int kMaximumSheetWidth = 800;

const QString kVerifyValuesTitle = QStringLiteral("Please verify values and make sure it is valid.");

} // namespace

QList<QRVDestinationButtonControl*> allDestinationButtons(const QList<QWidget*>& views) {
    QList<QRVDestinationButtonControl*> result;
    for (QWidget* view : views) {
        if (auto* tile = qobject_cast<QRVDestinationButtonControl*>(view)) {
            result.append(tile);
            continue;
        }
        result.append(allDestinationButtons(childWidgets(view)));
    }
    return result;
}

bool isValidPresetName(const QString& name) {
    return presetNameProblem(name).isEmpty();
}

QString presetNameProblem(const QString& name) {
    const QByteArray bytes = name.toUtf8();
    switch (QRVStreamingPreset::nameProblem(bytes.toStdString())) {
    case QRVStreamingPreset::NameProblem::None:
        return {};
    case QRVStreamingPreset::NameProblem::Empty:
        return name.isEmpty() ? QStringLiteral("The preset name is empty.")
                              : QStringLiteral("The preset name is made of blanks only.");
    case QRVStreamingPreset::NameProblem::FolderName:
        return QStringLiteral("The preset name cannot be \"%1\": it names a folder.").arg(name);
    case QRVStreamingPreset::NameProblem::Slash:
        return QStringLiteral("The preset name cannot hold a \"/\".");
    case QRVStreamingPreset::NameProblem::NulCharacter:
        return QStringLiteral("The preset name cannot hold a NUL character.");
    case QRVStreamingPreset::NameProblem::TooLong:
        return QStringLiteral("The preset name is too long for a file name: at most %1 bytes, it has %2.")
            .arg(QRVStreamingPreset::maximumNameBytes())
            .arg(bytes.size());
    }
    return {};
}

EditPresetViewController::EditPresetViewController(QWidget* parent) : QDialog(parent) {
    Ui::EditPresetView ui;
    ui.setupUi(this);
    containerView_ = ui.containerView;
    applyButton_ = ui.applyButton;
    cancelButton_ = ui.cancelButton;
    noteLabel_ = ui.noteLabel;
    setWindowModality(Qt::WindowModal);
    // Without a window beneath it the sheet keeps to this width or narrower.
    setMaximumWidth(kMaximumSheetWidth);
    presetViewController_ = new PresetViewController(this);
    presetViewController_->hide();
    connect(applyButton_, &QPushButton::clicked, this, [this] { applyButtonPushed(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelButtonPushed(); });
    orderTabStopsAsLaidOut(this);
    // On a small screen the tiles and the editor scroll; Apply and Cancel stay in view.
    WindowScreenFit::keepInside(this);
}

EditPresetViewController::~EditPresetViewController() {
    // A connection test waiting for the keyring gives the sheet its input back while it is whole.
    if (presetViewController_) {
        presetViewController_->keyringReadiness()->cancel();
    }
}

void EditPresetViewController::setPreset(std::shared_ptr<QRVStreamingPreset> preset,
                                         std::optional<qrv::Error> secretsReadError) {
    preset_ = std::move(preset);
    unreadSecrets_ = preset_ && secretsReadError ? preset_->unreadSecrets() : std::vector<std::string>{};
    secretsReadError_ = unreadSecrets_.empty() ? std::nullopt : std::move(secretsReadError);
    {
        // The copy reads the preset's secrets: a keyring that did not answer them is not waited
        // for again.
        const qrv::keychain::UnansweredServiceScope keyringScope(keyringAnswer());
        editedPreset_ = preset_ ? preset_->copy() : nullptr;
    }
    if (!editedPreset_ || !secretsReadError_) {
        return;
    }
    // A secret the preset read as absent is absent in the working copy too, rather than asked of
    // the keyring again while the sheet is up.
    if (!isSecretUnread(QRVKeychainAccountStreamKey) && !preset_->streamKey()) {
        editedPreset_->setStreamKey(std::nullopt);
    }
    if (!isSecretUnread(QRVKeychainAccountPassword) && !preset_->authPassword()) {
        editedPreset_->setAuthPassword(std::nullopt);
    }
}

bool EditPresetViewController::isSecretUnread(const char* account) const {
    return std::find(unreadSecrets_.begin(), unreadSecrets_.end(), account) != unreadSecrets_.end();
}

qrv::keychain::Result EditPresetViewController::keyringAnswer() const {
    if (!secretsReadError_) {
        return {};
    }
    return {secretsReadError_->code, secretsReadError_->description};
}

QStringList EditPresetViewController::unreadSecretNames() const {
    QStringList names;
    if (!preset_ || !secretsReadError_) {
        return names;
    }
    // The platform and SRT editors have no server password to speak of.
    const std::string destination = preset_->destination();
    const bool hasServerLogin = destination != "youtube" && destination != "facebook" &&
                                destination != "twitch" && destination != "srt";
    for (const auto& account : unreadSecrets_) {
        if (account != QRVKeychainAccountPassword || hasServerLogin) {
            names << secretFieldName(account);
        }
    }
    return names;
}

void EditPresetViewController::refreshNote() {
    QStringList lines;
    if (const auto loadError = preset_ ? preset_->loadError() : std::nullopt) {
        lines << QStringLiteral("The file of this preset could not be read (%1): what is shown are default "
                                "values, not the file's.")
                         .arg(QString::fromStdString(loadError->description)) +
                     (preset_->isOwnedByAnotherUser()
                          ? QStringLiteral(" The file is left as it is.")
                          : QStringLiteral(" Apply replaces the file with what is shown here."));
    }
    if (preset_ && preset_->isOwnedByAnotherUser() && !preset_->loadError()) {
        lines << QString::fromStdString(preset_->anotherUsersFileError().description) +
                     QStringLiteral(" Its secrets are not read from your keyring, and Apply cannot save it.");
    }
    if (const auto why = preset_ ? preset_->whyOthersMayHaveChangedItsFile() : std::nullopt;
        why && !preset_->loadError()) {
        lines << QString::fromStdString(*why) +
                     QStringLiteral(
                         " Its secrets are not read from your keyring. Check its server and type its key: "
                         "Apply saves it as a fresh file of yours alone.");
    }
    if (const QStringList names = unreadSecretNames(); !names.isEmpty()) {
        QString reason =
            secretsReadError_->description.empty()
                ? QStringLiteral("The keyring answered with error %1").arg(secretsReadError_->code)
                : QString::fromStdString(secretsReadError_->description);
        if (!reason.endsWith(u'.')) {
            reason += u'.';
        }
        const bool one = names.size() == 1;
        lines << QStringLiteral(
                     "The %1 of this preset could not be read from the keyring. %2 Apply leaves %3 "
                     "in the keyring as %4; to change %5, open the preset again once the keyring "
                     "answers.")
                     .arg(names.join(QStringLiteral(" and ")), reason,
                          one ? QStringLiteral("it") : QStringLiteral("them"),
                          one ? QStringLiteral("it is") : QStringLiteral("they are"),
                          one ? QStringLiteral("it") : QStringLiteral("them"));
    }
    noteLabel_->setText(lines.join(u'\n'));
    noteLabel_->setVisible(!lines.isEmpty());
}

void EditPresetViewController::open() {
    setWindowModality(Qt::WindowModal);
    QDialog::open();
    // Each opening starts where a keyboard user starts, at the sheet's first control, not where
    // the last editing ended.
    if (QWidget* first = firstTabStop()) {
        first->setFocus(Qt::TabFocusReason);
    }
}

QWidget* EditPresetViewController::firstTabStop() const {
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this)) {
            return w;
        }
    }
    return nullptr;
}

QRVDestinationButtonControl* EditPresetViewController::destinationButton(const QString& identifier) const {
    for (QRVDestinationButtonControl* tile : allDestinationButtons(childWidgets(this))) {
        if (tile->identifier() == identifier) {
            return tile;
        }
    }
    return nullptr;
}

void EditPresetViewController::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        viewWillAppear();
    }
}

void EditPresetViewController::showApplyArea(bool shown) {
    containerView_->setVisible(shown);
    applyButton_->setVisible(shown);
}

void EditPresetViewController::viewWillAppear() {
    const QString destination =
        editedPreset_ ? QString::fromStdString(editedPreset_->destination()) : QString();
    showApplyArea(!destination.isEmpty());
    refreshNote();
    // A tile left selected by a showing that ended otherwise than by Apply or Cancel is cleared.
    deselectSelectedTile();
    // Tab enters the row of tiles at the chosen one, or at the first while none is chosen.
    const QList<QRVDestinationButtonControl*> tiles = allDestinationButtons(childWidgets(this));
    if (!tiles.isEmpty()) {
        tiles.first()->becomeTabStop();
    }
    for (QRVDestinationButtonControl* tile : tiles) {
        tile->setDelegate(this);
        if (tile->isSelected()) {
            tile->deselect();
        }
        if (!tile->identifier().isEmpty() && tile->identifier() == destination) {
            selectedDestinationItemView_ = tile;
            tile->select();
        }
    }
    showPresetViewController(destination);
}

void EditPresetViewController::destinationButtonClicked(QRVDestinationButtonControl* tile) {
    if (selectedDestinationItemView_ && selectedDestinationItemView_->labelText() == tile->labelText()) {
        return;
    }
    if (containerView_->isHidden()) {
        showApplyArea(true);
    }
    deselectSelectedTile();
    selectedDestinationItemView_ = tile;
    tile->select();
    if (editedPreset_) {
        editedPreset_->setDestination(tile->identifier().toStdString());
    }
    showPresetViewController(tile->labelText().toLower());
}

void EditPresetViewController::showPresetViewController(const QString& destination) {
    bool isNewPreset = false;
    if (!editedPreset_ && !destination.isEmpty()) {
        editedPreset_ = std::make_shared<QRVStreamingPreset>();
        isNewPreset = true;
    }
    // The replaced editor goes at once; a connection test it started finds it gone and its
    // answer is dropped.
    for (QWidget* view : childWidgets(containerView_)) {
        containerView_->layout()->removeWidget(view);
        delete view;
    }
    if (destination.isEmpty()) {
        // Apply always has an editor to ask, even with an empty container.
        if (!presetViewController_) {
            presetViewController_ = new PresetViewController(this);
            presetViewController_->hide();
        }
        return;
    }
    PresetViewController* editor = nullptr;
    if (destination == u"youtube") {
        editor = new YoutubePresetViewController;
    } else if (destination == u"facebook") {
        editor = new FacebookPresetViewController;
    } else if (destination == u"twitch") {
        editor = new TwitchPresetViewController;
    } else if (destination == u"srt") {
        editor = new SRTPresetViewController;
    } else {
        editor = new CustomPresetViewController;
    }
    if (presetViewController_ && presetViewController_->parent() == this) {
        delete presetViewController_;
    }
    presetViewController_ = editor;
    editor->setPreset(editedPreset_);
    editor->setUnreadSecrets(unreadSecrets_);
    applyButton_->setEnabled(true);
    editor->loadViewIfNeeded();
    containerView_->layout()->addWidget(editor);
    if (isNewPreset) {
        editor->setDefaultValues();
    }
    orderTabStopsAsLaidOut(this);
    growToContent();
}

void EditPresetViewController::growToContent() {
    if (!isVisible()) {
        return;
    }
    resize(size().expandedTo(sizeHint()));
    if (WindowScreenFit* fit = WindowScreenFit::of(this)) {
        fit->fit();
    }
}

void EditPresetViewController::runWarning(const QString& informativeText) {
    QRVAlertUtilities::runWarningAlertPanelWithTitle(kVerifyValuesTitle, informativeText,
                                                     {QStringLiteral("OK")});
}

void EditPresetViewController::applyButtonPushed() {
    presetViewController_->commitEditing();
    if (!editedPreset_) {
        return;
    }
    if (!presetViewController_->hasValidFields()) {
        runWarning(QStringLiteral("All the fields are not fullfilled"));
        return;
    }
    if (!presetViewController_->hasValidSizes()) {
        runWarning(invalidCustomVideoSizeText());
        return;
    }
    // The name is the preset's file name: it must make one, and not another preset's.
    const QString name = QString::fromStdString(editedPreset_->name());
    if (const QString problem = presetNameProblem(name); !problem.isEmpty()) {
        runWarning(problem);
        return;
    }
    if (listedPresets_) {
        std::vector<std::shared_ptr<QRVStreamingPreset>> others;
        for (auto& listed : listedPresets_()) {
            if (listed != preset_) {
                others.push_back(listed);
            }
        }
        if (firstPreset(name, others)) {
            runWarning(QStringLiteral("Another preset has already the same name."));
            return;
        }
    }
    // The icon of the chosen tile; without a tile the preset simply goes without icon.
    std::optional<qrv::Bytes> iconData;
    if (selectedDestinationItemView_ && !selectedDestinationItemView_->identifier().isEmpty()) {
        const QByteArray tiff = tiffRepresentation(
            presetImageNamed(selectedDestinationItemView_->identifier() + QStringLiteral("_GREY")));
        if (!tiff.isEmpty()) {
            iconData = qrv::Bytes(tiff.begin(), tiff.end());
        }
    }
    editedPreset_->setDestinationIconData(iconData);
    if (qobject_cast<CustomPresetViewController*>(presetViewController_)) {
        const auto url = editedPreset_->url();
        // A stored key that could not be read is not asked for again; it was taken when stored.
        const std::string key = isSecretUnread(QRVKeychainAccountStreamKey)
                                    ? std::string()
                                    : editedPreset_->streamKey().value_or("");
        const std::string text = (url ? url->absoluteString() : std::string()) + "/" + key;
        if (!qrv::Url::parse(text)) {
            runWarning(QStringLiteral("Could not create a valid URL"));
            return;
        }
    }
    finishApplying();
}

void EditPresetViewController::finishApplying() {
    std::shared_ptr<QRVStreamingPreset> applied = editedPreset_;
    {
        // The next working copy asks nothing of a keyring that did not answer this one.
        const qrv::keychain::UnansweredServiceScope keyringScope(keyringAnswer());
        setPreset(applied);
    }
    deselectSelectedTile();
    // The sheet is gone before the presets list stores the preset and reports what it must.
    QDialog::done(QDialog::Accepted);
    if (delegate_) {
        delegate_->didApplyPreset(applied);
    }
}

void EditPresetViewController::cancelButtonPushed() {
    if (delegate_) {
        delegate_->didCancelPresetEditing();
    }
    deselectSelectedTile();
    QDialog::reject();
}

void EditPresetViewController::reject() {
    cancelButtonPushed();
}

void EditPresetViewController::deselectSelectedTile() {
    if (selectedDestinationItemView_) {
        selectedDestinationItemView_->deselect();
    }
    selectedDestinationItemView_ = nullptr;
}
