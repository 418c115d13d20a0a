#include "AboutPanelWindowController.h"

#include "QuorvelServices.h"
#include "WindowFrameAutosave.h"

#include "ui_AboutPanel.h"

#include <QPixmap>
#include <QShortcut>

AboutPanelWindowController::AboutPanelWindowController(QuorvelServices& services, QWidget* parent)
    : QWidget(parent, Qt::Dialog), services_(services), ui_(std::make_unique<Ui::AboutPanel>()) {
    ui_->setupUi(this);
    // The panel never keeps the program running on its own.
    setAttribute(Qt::WA_QuitOnClose, false);
    // A panel that asks nothing: Escape closes it, as it does a dialog.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    windowDidLoad();
}

AboutPanelWindowController::~AboutPanelWindowController() = default;

void AboutPanelWindowController::windowDidLoad() {
    const Bundle& bundle = services_.applicationMainBundle();
    const QString bundleName = bundle.stringForInfoDictionaryKey(QStringLiteral("CFBundleName"));
    const QPixmap icon(QStringLiteral(":/icons/%1.png").arg(bundleName));

    const auto notice = services_.applicationAdditionalLicenseInfo();
    if (notice && !notice->isEmpty()) {
        QString text = *notice;
        text.replace(u'\r', u'\n');
        ui_->additionalLicenseInfoField->setText(text);
    } else {
        ui_->additionalLicenseInfoField->clear();
        ui_->additionalLicenseInfoField->hide();
        resize(width(), height() - noticeHeight);
        QLabel* copyright = ui_->copyrightField;
        copyright->move(17, height() - copyrightBottomMargin - copyright->height());
    }
    // The panel has one size: the one its contents were laid out for.
    setFixedSize(size());

    if (!icon.isNull()) {
        ui_->applicationIconImageView->setPixmap(icon);
    }
    ui_->aboutApplicationName->setText(bundleName);
    const QVariant version = bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString"));
    ui_->aboutVersionField->setText(
        QStringLiteral("version %1")
            .arg(version.typeId() == QMetaType::QString ? version.toString() : QStringLiteral("0.0.0")));
    setWindowTitle(QStringLiteral("About %1").arg(bundleName));
}

void AboutPanelWindowController::displayPanel() {
    WindowFrameAutosave::centre(this);
    show();
    raise();
    activateWindow();
}

QLabel* AboutPanelWindowController::applicationIconImageView() const {
    return ui_->applicationIconImageView;
}
QLabel* AboutPanelWindowController::aboutApplicationName() const {
    return ui_->aboutApplicationName;
}
QLabel* AboutPanelWindowController::aboutVersionField() const {
    return ui_->aboutVersionField;
}
QLabel* AboutPanelWindowController::additionalLicenseInfoField() const {
    return ui_->additionalLicenseInfoField;
}
QLabel* AboutPanelWindowController::copyrightField() const {
    return ui_->copyrightField;
}
