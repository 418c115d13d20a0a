#pragma once

#include "EditPresetDelegate.h"
#include "QRVDestinationButtonControl.h"
#include <QPushButton>

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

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
    const std::shared_ptr<QRVStreamingPreset>& preset() const { return preset_; }
    void setPreset(std::shared_ptr<QRVStreamingPreset> preset);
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
};
