#pragma once

#include "KeyringPrompt.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

// Makes the keyring ready in one asynchronous step before an action that needs secrets, then
// runs the action on the main thread. While the step (and the keyring's own prompt) is under
// way, the action's window takes no input but keeps drawing, and no other keyring action of that
// window starts; the rest of the program (its menu's Quit, other windows) stays live. Quitting
// the program, or destroying this object, cancels the step: the prompt goes, the action never
// runs. Main thread only.
class KeyringReadiness : public QObject {
    Q_OBJECT
public:
    using Result = qrv::keychain::Result;
    using Handler = qrv::keychain::KeyringStepHandler;
    // Starts a keyring step that answers once through the handler, never once cancelled.
    using Step = std::function<std::shared_ptr<qrv::keychain::PendingKeyringStep>(Handler)>;
    using Action = std::function<void(const Result&)>;

    // window: the window whose input waits for the step; none for an action without one.
    explicit KeyringReadiness(QWidget* window, QObject* parent = nullptr);
    ~KeyringReadiness() override;

    // The step for every action that reads or writes secrets: the default collection created
    // or unlocked as needed.
    static Step makeReady();
    // The step an export takes: the user proves again that the keyring is theirs.
    static Step reauthenticate();

    // Runs step, then action with its answer on the main thread's event loop, unless receiver is
    // gone by then. False, and nothing starts, while a step of this object is under way. Where the
    // step found no keyring service, or none that answered, the action's keyring calls fail at
    // once with that answer instead of waiting again.
    bool run(const Step& step, QObject* receiver, Action action);
    // run(makeReady(), ...).
    bool whenReady(QObject* receiver, Action action);

    bool isPending() const { return busy_; }
    // While an action of this object runs: the answer its step gave (the keyring was just made
    // ready, or could not be), so that what the action does next asks no second prompt.
    const std::optional<Result>& runningActionAnswer() const { return runningActionAnswer_; }
    // Ends the step under way without running its action; its window takes input again. Owners
    // call it while their window is whole: destroying this object only ends the step.
    void cancel();

    QWidget* window() const { return window_; }
    void setWindow(QWidget* window) { window_ = window; }

    // Steps under way in the whole program.
    static int pendingCount();
    // Whether the keyring's answers can reach the program: Qt's event loop runs GLib's main
    // context. Logged once when it does not; the steps are then driven by a timer.
    static bool eventLoopRunsGlib();

private:
    void setWindowTakesInput(bool takesInput);
    void restoreFocus();
    void finish();
    void runAction(const Action& action, const Result& result);
    void driveGlibWhilePending();

    QPointer<QWidget> window_;
    bool busy_ = false;
    std::optional<Result> runningActionAnswer_;
    // Whether this object disabled the window (one disabled by others stays so).
    bool disabledWindow_ = false;
    // The widget of the window that had the keyboard focus before it was disabled.
    QPointer<QWidget> focusBefore_;
    std::shared_ptr<qrv::keychain::PendingKeyringStep> pending_;
    // Counts steps, so that an answer queued for an ended step is dropped.
    quint64 generation_ = 0;
    QTimer* glibDriver_ = nullptr;
};
