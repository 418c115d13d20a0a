#pragma once

#include "SupportAddresses.h"
#include "SupportEnumerations.h"

#include <QMap>
#include <QUrl>
#include <QWidget>

#include <optional>

class CustomButton;
class QLabel;

// The incident flow's last screen: what to do next, the logs' link or location to copy, and the
// road's action. On the contact road a new ticket opens the desk's new-request page by itself,
// once, the first time the screen is shown; the collect road reveals the saved archive.
class NextStepsView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        SupportOption supportOption = SupportOption::contactSupport;
        std::optional<ContactSupportOption> ticketAction;
        std::optional<QMap<QString, QString>> userZendeskProfile;
        std::optional<QUrl> logsURL;
    };

    NextStepsView(Inputs inputs, SupportAddresses addresses, QWidget* parent = nullptr);

    void openCreateTicketForm();
    void openUpdateTicketPage();
    void revealInFinder();
    void autoTriggerIfNeeded();

    const Inputs& inputs() const { return inputs_; }
    bool autoTriggered() const { return autoTriggered_; }
    QString iconName() const;
    QString title() const;
    // The road's messages as shown, top to bottom (the copied path or link not included).
    QStringList messages() const { return messages_; }
    // The action button, none without a ticket action on the contact road.
    CustomButton* actionButton() const { return actionButton_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addMessage(const QString& markdown);
    void addCopyRow(const QString& text, bool selectableText);
    void buildMessages();

    Inputs inputs_;
    SupportAddresses addresses_;
    bool autoTriggered_ = false;
    QStringList messages_;
    QWidget* messageGroup_;
    CustomButton* actionButton_ = nullptr;
};
