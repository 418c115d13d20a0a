#include "MainView.h"

#include <QLabel>
#include <QPixmap>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QWidget* placeholderPage(const QString& name, const QString& title) {
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(title, page);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    return page;
}

} // namespace

MainView::MainView(QWidget* parent) : QWidget(parent) {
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
    if (!logo.isNull()) {
        logo_->setPixmap(logo.scaledToHeight(60, Qt::SmoothTransformation));
    }
    column->addWidget(logo_);

    screens_ = new QStackedWidget(this);
    screens_->addWidget(placeholderPage(QStringLiteral("ContactSupportView"), tr("Contact Quorvel Support")));
    screens_->addWidget(placeholderPage(QStringLiteral("IncidentInfoView"), tr("Incident Information")));
    column->addWidget(screens_, 1);
}

void MainView::setSupportViewState(SupportViewState state) {
    state_ = state;
    screens_->setCurrentIndex(static_cast<int>(state));
}
