#include "KeyringReadiness.h"

#include "QRVLogController.h"
#include "UnansweredServiceScope.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include <glib.h>

#include <algorithm>
#include <vector>

namespace {

constexpr qlonglong kErrorLevel = 0;
// How often the GLib context is looked at where Qt's loop does not run it.
constexpr int kGlibDriveIntervalMs = 20;

std::vector<KeyringReadiness*>& liveObjects() {
    static std::vector<KeyringReadiness*> objects;
    return objects;
}

void cancelEveryStep() {
    const auto objects = liveObjects();
    for (KeyringReadiness* readiness : objects) {
        readiness->cancel();
    }
}

} // namespace

KeyringReadiness::KeyringReadiness(QWidget* window, QObject* parent) : QObject(parent), window_(window) {
    liveObjects().push_back(this);
    // Quit, and the session's end which takes the same path, takes the prompts with it.
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [] { cancelEveryStep(); });
    }
}

KeyringReadiness::~KeyringReadiness() {
    // The window may be going too: its owner gives it back its input before (see cancel()).
    window_ = nullptr;
    cancel();
    auto& objects = liveObjects();
    objects.erase(std::remove(objects.begin(), objects.end(), this), objects.end());
}

KeyringReadiness::Step KeyringReadiness::makeReady() {
    return [](Handler done) { return qrv::keychain::makeDefaultCollectionReady(std::move(done)); };
}

KeyringReadiness::Step KeyringReadiness::reauthenticate() {
    return [](Handler done) { return qrv::keychain::reauthenticateDefaultCollection(std::move(done)); };
}

bool KeyringReadiness::eventLoopRunsGlib() {
    static const bool runsGlib = [] {
        const auto* dispatcher = QAbstractEventDispatcher::instance();
        const bool glib = dispatcher && dispatcher->inherits("QEventDispatcherGlib");
        if (!glib) {
            QRVLogController::sharedLogController().logMessage(
                QStringLiteral("Keyring: Error: the event loop does not run GLib's main context (%1); "
                               "the keyring's answers are fetched by a timer")
                    .arg(dispatcher ? QString::fromLatin1(dispatcher->metaObject()->className())
                                    : QStringLiteral("no event dispatcher")),
                kErrorLevel, false);
        }
        return glib;
    }();
    return runsGlib;
}

int KeyringReadiness::pendingCount() {
    const auto& objects = liveObjects();
    return int(std::count_if(objects.begin(), objects.end(),
                             [](const KeyringReadiness* readiness) { return readiness->isPending(); }));
}

bool KeyringReadiness::whenReady(QObject* receiver, Action action) {
    return run(makeReady(), receiver, std::move(action));
}

bool KeyringReadiness::run(const Step& step, QObject* receiver, Action action) {
    if (busy_) {
        return false;
    }
    busy_ = true;
    const quint64 generation = ++generation_;
    setWindowTakesInput(false);
    QPointer<KeyringReadiness> self(this);
    QPointer<QObject> target(receiver);
    // The answer may come inside step() itself: the action always runs from the event loop, after
    // the caller has returned.
    auto answered = [self, target, generation, action](const Result& result) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, target, generation, action, result] {
                if (!self || self->generation_ != generation || !self->busy_) {
                    return;
                }
                self->finish();
                if (target) {
                    self->runAction(action, result);
                }
            },
            Qt::QueuedConnection);
    };
    auto started = step(std::move(answered));
    if (!self || generation_ != generation) {
        return true;
    }
    if (!started) {
        // No step to wait for: the action learns that the keyring could not be reached.
        finish();
        if (target) {
            runAction(action,
                      Result{qrv::keychain::StatusInternalComponent, "The keyring step did not start."});
        }
        return true;
    }
    pending_ = std::move(started);
    driveGlibWhilePending();
    return true;
}

void KeyringReadiness::runAction(const Action& action, const Result& result) {
    QPointer<KeyringReadiness> self(this);
    const auto outer = runningActionAnswer_;
    runningActionAnswer_ = result;
    {
        // A keyring that did not answer the step is not asked again by its action: one bound for
        // the whole action, however many secrets it reads or writes.
        qrv::keychain::UnansweredServiceScope keyringScope(result);
        action(result);
    }
    if (self) {
        runningActionAnswer_ = outer;
    }
}

void KeyringReadiness::finish() {
    busy_ = false;
    ++generation_;
    pending_.reset();
    if (glibDriver_) {
        glibDriver_->stop();
    }
    setWindowTakesInput(true);
}

void KeyringReadiness::cancel() {
    if (!busy_) {
        return;
    }
    auto step = std::move(pending_);
    finish();
    if (step) {
        step->cancel();
    }
}

void KeyringReadiness::setWindowTakesInput(bool takesInput) {
    if (!window_) {
        disabledWindow_ = false;
        return;
    }
    if (!takesInput) {
        // A window disabled by someone else stays as it was found.
        disabledWindow_ = window_->isEnabled();
        if (disabledWindow_) {
            // The window's own focus child: its window may be inactive while a sheet of it
            // closes.
            QWidget* focused = window_->window()->focusWidget();
            focusBefore_ =
                focused && (focused == window_ || window_->isAncestorOf(focused)) ? focused : nullptr;
            window_->setEnabled(false);
        }
        return;
    }
    if (disabledWindow_) {
        window_->setEnabled(true);
        disabledWindow_ = false;
        restoreFocus();
    }
}

// Disabling the window took the keyboard focus away; a keyboard user goes on where they were,
// unless they have put the focus elsewhere meanwhile.
void KeyringReadiness::restoreFocus() {
    QPointer<QWidget> focused = focusBefore_;
    focusBefore_ = nullptr;
    if (!focused || !focused->isVisible() || !focused->isEnabled()) {
        return;
    }
    QWidget* current = focused->window()->focusWidget();
    if (!current || current == focused->window() || !current->isEnabled() || !current->isVisible()) {
        focused->setFocus(Qt::OtherFocusReason);
    }
}

void KeyringReadiness::driveGlibWhilePending() {
    if (eventLoopRunsGlib()) {
        return;
    }
    if (!glibDriver_) {
        glibDriver_ = new QTimer(this);
        glibDriver_->setInterval(kGlibDriveIntervalMs);
        connect(glibDriver_, &QTimer::timeout, this, [] {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        });
    }
    glibDriver_->start();
}
