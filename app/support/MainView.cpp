/*
 * Builds the window's root view: a logo row over a stacked widget that holds the start screen and,
 * once entered, one incident form. The start screen reads and changes the view state and the
 * chosen option through three callbacks. setSupportViewState swaps forms, moves the focus and
 * fades the new screen in. Window-wide shortcuts close the window; Escape closes it only when no
 * run is active.
 */
#include "MainView.h"

#include "ContactSupportView.h"
#include "FocusChain.h"
#include "IncidentInfoView.h"
#include "SupportDeskCheck.h"
#include "WindowCloseKeys.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

MainView::MainView(ContactSupportEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("MainView"));
    setFixedSize(viewWidth, viewHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 20, 0, 0);
    column->setSpacing(3);

    logo_ = new QLabel(this);
    logo_->setObjectName(QStringLiteral("LogoQuorvel"));
    logo_->setFixedHeight(60);
    logo_->setAlignment(Qt::AlignCenter);
    const QPixmap logo(QStringLiteral(":/images/LogoQuorvel.png"));
    // A missing image leaves the label empty but still 60 high, so the layout below does not move.
    if (!logo.isNull()) {
        logo_->setPixmap(logo.scaledToHeight(60, Qt::SmoothTransformation));
    }
    column->addWidget(logo_);

    screens_ = new QStackedWidget(this);
    // The start screen gets this view's state and option through these three callbacks: read
    // state, set state, set option.
    ContactSupportView::Bindings bindings{[this] { return state_; },
                                          [this](SupportViewState state) { setSupportViewState(state); },
                                          [this](SupportOption option) { setSupportOption(option); }};
    contactSupportView_ = new ContactSupportView(environment_.addresses, std::move(bindings), screens_);
    // The start screen's desk check takes its transfer timeout from the environment.
    contactSupportView_->deskCheck()->setTransferTimeoutMs(environment_.deskCheckTimeoutMs);
    screens_->addWidget(contactSupportView_);
    column->addWidget(screens_, 1);
    addWindowKeys();
}

void MainView::addWindowKeys() {
    auto* close = new QShortcut(this);
    close->setKeys(WindowCloseKeys::sequences());
    close->setContext(Qt::WindowShortcut);
    // The window's own close: its close event cancels a run, as the window manager's close does.
    connect(close, &QShortcut::activated, this, [this] { window()->close(); });
    // While a run is under way, Escape leaves it alone: the run's sheet, where it is up, takes
    // Escape for its cancel.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (!incidentInfoView_ || !incidentInfoView_->isRunning()) {
            window()->close();
        }
    });
}

void MainView::setSupportViewState(SupportViewState state) {
    // A repeated request is ignored only for the start screen, or when a form already exists;
    // asking for the form state again without a form builds one.
    if (state == state_ && (state == SupportViewState::contactSupport || incidentInfoView_)) {
        return;
    }
    state_ = state;
    if (incidentInfoView_) {
        // Later: Back is pressed inside the form that goes.
        screens_->removeWidget(incidentInfoView_);
        incidentInfoView_->hide();
        incidentInfoView_->deleteLater();
    }
    if (state == SupportViewState::contactSupport) {
        screens_->setCurrentWidget(contactSupportView_);
        FocusChain::focusFirst(contactSupportView_);
        fadeIn(contactSupportView_);
        return;
    }
    // The form reads option_ as it is now, so the option must be chosen before the state changes;
    // its Back callback comes back here with the start state.
    incidentInfoView_ = new IncidentInfoView(
        option_, [this] { setSupportViewState(SupportViewState::contactSupport); }, environment_, screens_);
    screens_->addWidget(incidentInfoView_);
    screens_->setCurrentWidget(incidentInfoView_);
    FocusChain::focusFirst(incidentInfoView_);
    fadeIn(incidentInfoView_);
}

void MainView::fadeIn(QWidget* screen) {
    // The effect belongs to the screen and the animation to the effect. Installing a new effect
    // deletes the old one, so a new fade on the same screen drops an unfinished one and its
    // animation.
    auto* effect = new QGraphicsOpacityEffect(screen);
    effect->setOpacity(0.0);
    screen->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(transitionMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // A finished fade leaves no effect behind: the screen paints directly again.
    connect(animation, &QPropertyAnimation::finished, screen,
            [screen] { screen->setGraphicsEffect(nullptr); });
    animation->start();
}
