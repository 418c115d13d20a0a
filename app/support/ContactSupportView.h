#pragma once

#include "Error.h"
#include "SupportAddresses.h"
#include "SupportEnumerations.h"

#include <QWidget>

#include <functional>
#include <optional>

class CustomButton;
class QLabel;
class SupportDeskCheck;

// The contact-support window's start screen: a greeting, the self-help links and three roads:
// the help centre (after the desk answered), contacting support (after a resource warning and the
// desk's answer) and collecting logs locally (after the warning, offline too). It leaves for the
// incident form only by writing the bindings MainView hands it.
class ContactSupportView : public QWidget {
    Q_OBJECT
public:
    struct Bindings {
        std::function<SupportViewState()> viewState;
        std::function<void(SupportViewState)> setViewState;
        std::function<void(SupportOption)> setSelectedOption;
    };

    ContactSupportView(SupportAddresses addresses, Bindings bindings, QWidget* parent = nullptr);

    // Completes once, on the main thread, unless this screen is gone or no longer shown.
    void
    checkSupportDeskStatus(std::function<void(bool reachable, std::optional<qrv::Error> error)> completion);
    // The resource warning as a sheet; nothing at all when the window is not on screen.
    void showWarningAlert(std::function<void(bool confirmed)> completion);

    void openHelpCenter();
    void startContactSupport();
    void collectLogsLocally();

    SupportDeskCheck* deskCheck() const { return deskCheck_; }
    QLabel* guidanceLabel() const { return guidance_; }
    const SupportAddresses& addresses() const { return addresses_; }

    static QString guidanceMarkdown(const SupportAddresses& addresses);

private:
    bool isShownScreen() const;
    void enterIncidentForm(SupportOption option);

    SupportAddresses addresses_;
    Bindings bindings_;
    SupportDeskCheck* deskCheck_;
    QLabel* guidance_;
};
