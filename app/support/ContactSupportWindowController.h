#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "ContactSupportEnvironment.h"
#include "MainView.h"

class QuorvelServices;
class UserDefaults;

// The contact-support window: "Contact Quorvel Support", fixed at the root view's size (on a
// screen too small for it, shorter and scrolling its content), its position kept under
// "ContactSupportWindowFrameAutosave", floating above other windows while
// the program is active and no dialog of another window is up, at the normal level otherwise.
// It is no window's transient, so its sheets block it alone. The controller owns the window.
class ContactSupportWindowController : public QObject {
    Q_OBJECT
public:
    static const QString frameAutosaveName;

    // Made through ContactSupportWindowControllerObjCBridge.
    ContactSupportWindowController(std::unique_ptr<QWidget> window, MainView* root);
    ~ContactSupportWindowController() override;

    QWidget* window() const { return window_.get(); }
    MainView* mainView() const { return root_; }
    // Shows the window, or brings it forward when it is already shown, restored when minimized.
    void showWindow();

private:
    std::unique_ptr<QWidget> window_;
    QPointer<MainView> root_;
};

// The factory through which the application object makes the contact-support window.
class ContactSupportWindowControllerObjCBridge {
public:
    // A new controller with a new window (not shown) on the start screen, its frame kept in the
    // services' defaults and its screens fed from them. Never fails.
    static std::unique_ptr<ContactSupportWindowController>
    makeContactSupportWindowController(const QuorvelServices& services);
    // Same, with the screens' environment given.
    static std::unique_ptr<ContactSupportWindowController>
    makeContactSupportWindowController(UserDefaults& defaults, ContactSupportEnvironment environment);
};
