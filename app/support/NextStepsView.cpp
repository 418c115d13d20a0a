/*
 * Builds the last screen from its inputs once, in the constructor: an icon and a title chosen by
 * road, then a column of messages, copy rows and one action button. Messages are link-aware labels
 * whose links open through the desktop hand-off; copy rows carry a copy button and, for a path,
 * the selectable text. The button opens the new-request page or the requests page, or reveals the
 * logs. The first show can open the new-request page by itself.
 */
#include "NextStepsView.h"

#include "CopyButton.h"
#include "CustomButton.h"
#include "DesktopHandOff.h"
#include "FileManagerReveal.h"
#include "LinkTextLabel.h"
#include "SupportTexts.h"
#include "SystemSymbol.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QString logsLinkText(const std::optional<QUrl>& url) {
    // An absent URL gives an empty string, which buildMessages reads as no uploaded link.
    return url ? url->toString(QUrl::FullyEncoded) : QString();
}

} // namespace

NextStepsView::NextStepsView(Inputs inputs, SupportAddresses addresses, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), addresses_(std::move(addresses)) {
    setObjectName(QStringLiteral("NextStepsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(35);
    column->addStretch(1);

    const bool collect = inputs_.supportOption == SupportOption::collectLogs;
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(SystemSymbol::pixmap(iconName(), QSize(60, 60),
                                         collect ? QColor(0x28, 0xa7, 0x45) : QColor(0x0a, 0x84, 0xff),
                                         devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);

    auto* titleLabel = new QLabel(title(), this);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setTextFormat(Qt::PlainText);
    QFont titleFont = titleLabel->font();
    // 1.6 times the inherited size, so a 10 pt base becomes 16 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    titleLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(titleLabel);

    messageGroup_ = new QWidget(this);
    messageGroup_->setObjectName(QStringLiteral("messages"));
    auto* messages = new QVBoxLayout(messageGroup_);
    messages->setContentsMargins(0, 0, 0, 0);
    messages->setSpacing(10);
    column->addWidget(messageGroup_);
    buildMessages();
    column->addStretch(1);
}

QString NextStepsView::iconName() const {
    return inputs_.supportOption == SupportOption::collectLogs
               ? QStringLiteral("checkmark.circle.fill")
               : QStringLiteral("square.and.pencil.circle.fill");
}

QString NextStepsView::title() const {
    return inputs_.supportOption == SupportOption::collectLogs ? QStringLiteral("Logs Collected")
                                                               : QStringLiteral("You’re Almost Done!");
}

void NextStepsView::addMessage(const QString& markdown) {
    // Only a message with a link is a stop of the keyboard.
    auto* label = new LinkTextLabel(messageGroup_);
    label->setMarkdown(markdown);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    font.setPointSize(11);
    label->setFont(font);
    // The label itself never opens links; each activation goes to openWebLink.
    connect(label, &QLabel::linkActivated, this, &DesktopHandOff::openWebLink);
    messageGroup_->layout()->addWidget(label);
    // The markdown is recorded as given, and messages() returns this list.
    messages_ << markdown;
}

void NextStepsView::addCopyRow(const QString& text, bool selectableText) {
    // A path is also shown as selectable text; a link appears only through its copy button.
    if (selectableText) {
        auto* path = new QLabel(messageGroup_);
        path->setObjectName(QStringLiteral("path"));
        path->setTextFormat(Qt::PlainText);
        path->setText(text);
        path->setWordWrap(true);
        path->setAlignment(Qt::AlignCenter);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        path->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
        messageGroup_->layout()->addWidget(path);
    }
    auto* copy = new CopyButton(text, messageGroup_);
    // The layout is the QVBoxLayout made in the constructor, so the cast holds.
    static_cast<QVBoxLayout*>(messageGroup_->layout())->addWidget(copy, 0, Qt::AlignHCenter);
}

void NextStepsView::buildMessages() {
    const QString reveal =
        tr("Click the button below to reveal them in Finder. To send them to Quorvel Support, upload the "
           "file "
           "to a file-sharing service and share the link with us. You can also use our [Upload Service](%1).")
            .arg(addresses_.makerPage(QStringLiteral("/support/upload-files")).toString(QUrl::FullyEncoded));
    // Each call replaces actionButton_. Each road adds at most one button, placed after the
    // message group and before the bottom stretch.
    auto addButton = [this](const QString& symbol, const QString& text, std::function<void()> action) {
        actionButton_ = new CustomButton(symbol, 14, text, {220, 40, false}, std::move(action), this);
        static_cast<QVBoxLayout*>(layout())->addWidget(actionButton_, 0, Qt::AlignHCenter);
    };
    const QString link = logsLinkText(inputs_.logsURL);
    if (inputs_.supportOption == SupportOption::collectLogs) {
        // Only a local file URL gives a path; otherwise the saved-at message and its copy row are
        // left out.
        const QString path = inputs_.logsURL ? inputs_.logsURL->toLocalFile() : QString();
        if (!path.isEmpty()) {
            addMessage(tr("Your logs have been saved at:"));
            addCopyRow(path, true);
        }
        addMessage(reveal);
        addButton(QStringLiteral("folder"), tr("Reveal in Finder"), [this] { revealInFinder(); });
        return;
    }
    // On the contact road with no ticket action the screen has only its icon and title, and no
    // button.
    if (!inputs_.ticketAction) {
        return;
    }
    if (*inputs_.ticketAction == ContactSupportOption::newTicket) {
        // With an uploaded link the user gets it to copy; without one, only directions to the
        // desk's page.
        if (!link.isEmpty()) {
            addMessage(
                tr("Next we will need you to submit a request to Quorvel Support. Please include a "
                   "description of the issue, date, time, affected files, and the steps to reproduce. And "
                   "here’s the link to the log files that were uploaded."));
            addCopyRow(link, false);
            addMessage(
                tr("Your browser should have automatically opened this page, otherwise click the button "
                   "below."));
        } else {
            addMessage(
                tr("We have opened the Quorvel Support Desk in your browser to help you create a ticket.") +
                QStringLiteral("\n\n") +
                tr("If the page didn’t open, click on the button below to open the Quorvel Support Desk, "
                   "log in, and create your ticket."));
        }
        addButton(QStringLiteral("doc.badge.plus"), tr("Open Create Ticket Form"),
                  [this] { openCreateTicketForm(); });
        return;
    }
    // Updating an existing ticket makes the same choice between a link to copy and no link.
    if (!link.isEmpty()) {
        addMessage(
            tr("The logs were uploaded. Please include the link in your support ticket. To do so, click the "
               "icon below to copy the link to your logs:"));
        addCopyRow(link, false);
        addMessage(
            tr("Then, click on the button below to open the Quorvel Support Desk, log in, and paste the "
               "link into the ticket with your comments."));
    } else {
        addMessage(tr(
            "Click on the button below to open the Quorvel Support Desk, log in, and update your ticket."));
    }
    addButton(QStringLiteral("doc.text.magnifyingglass"), tr("Update Ticket"),
              [this] { openUpdateTicketPage(); });
}

void NextStepsView::openCreateTicketForm() {
    // The URL is built from the new-request page, the user profile and the logs URL; when none
    // comes back, nothing opens.
    const auto url =
        support::newRequestUrl(addresses_.newRequestPageURL(), inputs_.userZendeskProfile, inputs_.logsURL);
    if (url) {
        DesktopHandOff::openURL(*url);
    }
}

void NextStepsView::openUpdateTicketPage() {
    const QUrl url = addresses_.requestsPageURL();
    // An invalid requests page URL opens nothing.
    if (url.isValid()) {
        DesktopHandOff::openURL(url);
    }
}

void NextStepsView::revealInFinder() {
    // There is nothing to reveal without a logs URL.
    if (inputs_.logsURL) {
        support::revealInFileManager(*inputs_.logsURL, this);
    }
}

void NextStepsView::autoTriggerIfNeeded() {
    // Acts only on the contact road with a ticket action, and only once for this screen.
    if (inputs_.supportOption == SupportOption::collectLogs || autoTriggered_ || !inputs_.ticketAction) {
        return;
    }
    // Set before acting, and also when the ticket is being updated and nothing opens, so a later
    // show never opens anything.
    autoTriggered_ = true;
    if (*inputs_.ticketAction == ContactSupportOption::newTicket) {
        openCreateTicketForm();
    }
}

void NextStepsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs on every show; autoTriggered_ limits the action to the first.
    autoTriggerIfNeeded();
}
