#pragma once

#include <QDialog>

#include <memory>

class DraggableApplicationImageView;
class QLabel;
namespace Ui {
class FullDiskAccess;
}

// The guide window ("FullDiskAccess"): how to grant the program full disk access, with the
// program's icon to drag into the system's list. After each drag the permission is checked
// again and the result announced.
class FullDiskAccessWindowController : public QDialog {
    Q_OBJECT
public:
    static constexpr int defaultRecheckDelayMs = 10000;

    explicit FullDiskAccessWindowController(QWidget* parent = nullptr);
    ~FullDiskAccessWindowController() override;

    static QString applicationName();

    // Runs the window modally; closing it answers 1.
    int runModal();

    QLabel* messageTextField() const;
    DraggableApplicationImageView* applicationIconImageView() const;

    void setRecheckDelay(int milliseconds) { recheckDelayMs_ = milliseconds; }
    // Schedules the check that follows a drag; dropped when this window object is gone.
    void scheduleRecheck();
    // Announces the probe's answer: success closes the window, failure keeps it for another try.
    void recheckFullDiskAccess();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void windowDidLoad();

    std::unique_ptr<Ui::FullDiskAccess> ui_;
    int recheckDelayMs_ = defaultRecheckDelayMs;
};
