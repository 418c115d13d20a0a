#pragma once

#include "SupportEnumerations.h"

#include <QWidget>

class QLabel;
class QStackedWidget;

// The root view of the contact-support window: the maker's logo above the current screen,
// exactly 460 × 570. The screens themselves belong to the contact-support flow; until they
// are in, each page holds its title only.
class MainView : public QWidget {
    Q_OBJECT
public:
    static constexpr int viewWidth = 460;
    static constexpr int viewHeight = 570;

    explicit MainView(QWidget* parent = nullptr);

    SupportViewState supportViewState() const { return state_; }
    void setSupportViewState(SupportViewState state);
    SupportOption supportOption() const { return option_; }
    void setSupportOption(SupportOption option) { option_ = option; }

    QStackedWidget* screens() const { return screens_; }
    QLabel* logo() const { return logo_; }

private:
    SupportViewState state_ = SupportViewState::contactSupport;
    SupportOption option_ = SupportOption::contactSupport;
    QLabel* logo_;
    QStackedWidget* screens_;
};
