#pragma once

#include "ContactSupportEnvironment.h"
#include "SupportEnumerations.h"

#include <QPointer>
#include <QWidget>

class ContactSupportView;
#include "IncidentInfoView.h"
class QLabel;
class QStackedWidget;

// The root view of the contact-support window: the maker's logo above the current screen,
// exactly 460 × 570. It owns which screen is shown and the road chosen on the start screen; the
// screens change them through the callbacks it hands them. Each entry into the incident form
// makes a fresh form; leaving it discards the form and whatever it held. Each screen shown gives
// the focus to its first control. The window's close keys (Ctrl+W) close it as the window
// manager's close does, cancelling a run; Escape closes it while no run is under way.
class MainView : public QWidget {
    Q_OBJECT
public:
    static constexpr int viewWidth = 460;
    static constexpr int viewHeight = 570;
    static constexpr int transitionMs = 200;

    explicit MainView(ContactSupportEnvironment environment, QWidget* parent = nullptr);

    SupportViewState supportViewState() const { return state_; }
    void setSupportViewState(SupportViewState state);
    SupportOption supportOption() const { return option_; }
    void setSupportOption(SupportOption option) { option_ = option; }

    QStackedWidget* screens() const { return screens_; }
    QLabel* logo() const { return logo_; }
    ContactSupportView* contactSupportView() const { return contactSupportView_; }
    IncidentInfoView* incidentInfoView() const { return incidentInfoView_; }
    const ContactSupportEnvironment& environment() const { return environment_; }

private:
    void fadeIn(QWidget* screen);
    void addWindowKeys();

    ContactSupportEnvironment environment_;
    SupportViewState state_ = SupportViewState::contactSupport;
    SupportOption option_ = SupportOption::contactSupport;
    QLabel* logo_;
    QStackedWidget* screens_;
    ContactSupportView* contactSupportView_;
    QPointer<IncidentInfoView> incidentInfoView_;
};
