#pragma once

#include <QMessageBox>
#include <QStringList>

#include <functional>

class QWidget;

// An alert shown as a sheet: a message box modal to one window only, opened without blocking.
// Nothing is shown when the window is not on screen. The completion gets the index of the
// clicked button (0 for the first) and is dropped when context goes first.
namespace support {

QMessageBox* showSheet(QWidget* window, QMessageBox::Icon icon, const QString& message,
                       const QString& informativeText, const QStringList& buttonTitles, QObject* context,
                       std::function<void(int buttonIndex)> completion = {});

} // namespace support
