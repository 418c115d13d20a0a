/*
 * Builds the start screen as a column of title, guidance text and three card buttons, each wired
 * to one road. The help-centre and contact roads ask SupportDeskCheck first and act only if this
 * screen is still shown when the answer comes; the contact and local-log roads go through the
 * warning sheet first. Leaving the screen happens solely through the Bindings, with the chosen
 * option written before the view state.
 */
#include "ContactSupportView.h"

#include "CustomButton.h"
#include "DesktopHandOff.h"
#include "LinkTextLabel.h"
#include "SupportAlerts.h"
#include "SupportDeskCheck.h"
#include "SupportSheet.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// The URL goes in fully percent-encoded, so a space in it cannot cut the link target short.
QString markdownLink(const QString& label, const QUrl& url) {
    return QStringLiteral("[%1](%2)").arg(label, url.toString(QUrl::FullyEncoded));
}

} // namespace

ContactSupportView::ContactSupportView(SupportAddresses addresses, Bindings bindings, QWidget* parent)
    : QWidget(parent), addresses_(std::move(addresses)), bindings_(std::move(bindings)),
      deskCheck_(new SupportDeskCheck(this)) {
    setObjectName(QStringLiteral("ContactSupportView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(22);

    auto* title = new QLabel(tr("Looking for Assistance?"), this);
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = title->font();
    // The title is 1.6 times the label's default point size; for example, 13 pt becomes 20.8 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    auto* guidance = new LinkTextLabel(this);
    // The pointer is kept as a QLabel, but setMarkdown is called on the LinkTextLabel itself,
    // because the plain QLabel has no such method.
    guidance_ = guidance;
    guidance_->setObjectName(QStringLiteral("guidance"));
    guidance->setMarkdown(guidanceMarkdown(addresses_));
    guidance_->setWordWrap(true);
    guidance_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    guidance_->setMinimumHeight(130);
    guidance_->setForegroundRole(QPalette::PlaceholderText);
    guidance_->setContentsMargins(24, 0, 24, 0);
    // Link clicks are handed to DesktopHandOff rather than opened by the label itself.
    connect(guidance_, &QLabel::linkActivated, this, &DesktopHandOff::openWebLink);
    column->addWidget(guidance_);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(15);
    buttons->setContentsMargins(24, 0, 24, 0);
    // All three cards share one 418 by 75 frame with large set, so symbol and title sit at each
    // card's leading edge.
    const CustomButton::Frame frame{418, 75, true};
    buttons->addWidget(new CustomButton(
        QStringLiteral("book.circle"), 24, tr("Check Help Center"), frame, [this] { openHelpCenter(); },
        this));
    buttons->addWidget(new CustomButton(
        QStringLiteral("paperplane.circle"), 24, tr("Contact Quorvel Support"), frame,
        [this] { startContactSupport(); }, this));
    buttons->addWidget(new CustomButton(
        QStringLiteral("folder.circle"), 24, tr("Collect Logs Locally"), frame,
        [this] { collectLogsLocally(); }, this));
    column->addLayout(buttons);
    column->addStretch(1);
}

QString ContactSupportView::guidanceMarkdown(const SupportAddresses& addresses) {
    // A newline, a line of only tabs and another newline: Markdown treats a whitespace-only line
    // as blank, so the text splits into separate paragraphs.
    const QString paragraphBreak = QStringLiteral("\n\t\t\t\t\t\t\n");
    // The three placeholders are filled with Markdown links, in order: help centre, manuals page
    // and video channel.
    return tr("We’re sorry you’re experiencing issues with our software. Before contacting support, please "
              "check our %1, %2 or %3 for solutions.")
               .arg(markdownLink(tr("Help Center"), addresses.deskPage(QStringLiteral("/"))),
                    markdownLink(tr("User Manuals"),
                                 addresses.makerPage(QStringLiteral("/support/downloads"))),
                    markdownLink(tr("YouTube Channel"), addresses.youTubeChannelURL)) +
           paragraphBreak +
           tr("If you’re using an older software version, update to the latest version as your issue may "
              "already be resolved.") +
           paragraphBreak + tr("Still need help? Click “Contact Quorvel Support”.");
}

bool ContactSupportView::isShownScreen() const {
    // Both tests are needed: the window can be hidden while the state still says contact support,
    // and the state can move on while the window stays open.
    return window()->isVisible() && bindings_.viewState() == SupportViewState::contactSupport;
}

void ContactSupportView::checkSupportDeskStatus(
    std::function<void(bool reachable, std::optional<qrv::Error> error)> completion) {
    // An answer that arrives after the user left this screen (another road, Back, a closed
    // window) would act on a screen that is no longer there: it is dropped.
    deskCheck_->check(addresses_.deskCheckURL(), [this, completion = std::move(completion)](
                                                     bool reachable, std::optional<qrv::Error> error) {
        if (isShownScreen()) {
            completion(reachable, std::move(error));
        }
    });
}

void ContactSupportView::showWarningAlert(std::function<void(bool confirmed)> completion) {
    // Button 0 is OK, so only OK confirms; Cancel or any other index reports false.
    support::showSheet(
        window(), QMessageBox::Warning, tr("Warning!"),
        tr("Collecting logs may use significant resources on your Mac. To avoid performance issues, we "
           "recommend running this process only when you are not recording or playing out, if possible."),
        {tr("OK"), tr("Cancel")}, this,
        [completion = std::move(completion)](int button) { completion(button == 0); });
}

void ContactSupportView::openHelpCenter() {
    checkSupportDeskStatus([this](bool reachable, std::optional<qrv::Error> error) {
        // A reachable desk opens the help centre in the browser; otherwise the check's error is
        // shown as an alert.
        if (reachable) {
            DesktopHandOff::openURL(addresses_.helpCenterURL());
        } else {
            support::showErrorAlert(*error);
        }
    });
}

void ContactSupportView::startContactSupport() {
    showWarningAlert([this](bool confirmed) {
        // Cancelling the warning ends this road before any network check is made.
        if (!confirmed) {
            return;
        }
        // The desk is asked only after confirmation, so no check runs while the sheet is still up.
        checkSupportDeskStatus([this](bool reachable, std::optional<qrv::Error> error) {
            if (reachable) {
                enterIncidentForm(SupportOption::contactSupport);
            } else {
                support::showErrorAlert(*error);
            }
        });
    });
}

void ContactSupportView::collectLogsLocally() {
    showWarningAlert([this](bool confirmed) {
        // This road never asks the desk, so it works offline as well.
        if (confirmed) {
            enterIncidentForm(SupportOption::collectLogs);
        }
    });
}

void ContactSupportView::enterIncidentForm(SupportOption option) {
    // The option is written before the view state, so whatever reacts to the state change already
    // finds the chosen option.
    bindings_.setSelectedOption(option);
    bindings_.setViewState(SupportViewState::incidentInfo);
}
