/*
 * Gives alerts the program's name as their title and widens a message box until its title bar can
 * show that name whole, by measuring the title in bold and adding a spacer of that width.
 */
#include "AlertTitle.h"

#include "Bundle.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSpacerItem>

QString AlertTitle::programName() {
    const QString name = Bundle::mainBundle().stringForInfoDictionaryKey(QStringLiteral("CFBundleName"));
    // A missing or non-string CFBundleName reads as empty, so the application's display name
    // stands in.
    return name.isEmpty() ? QGuiApplication::applicationDisplayName() : name;
}

int AlertTitle::widthForTitle(const QMessageBox& box) {
    QFont bold = box.font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + titleBarAllowance;
}

void AlertTitle::makeRoomForTitle(QMessageBox& box) {
    // The box takes its layout's least width: a spacer across the bottom row raises it.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) {
        return;
    }
    grid->addItem(new QSpacerItem(widthForTitle(box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}
