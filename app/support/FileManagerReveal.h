#pragma once

#include <QUrl>

class QObject;

// Shows a file selected in the desktop's file manager: org.freedesktop.FileManager1's
// ShowItems on the session bus, asked without waiting (2 s at most). When the bus or the service
// is missing or refuses, the file's folder is opened instead. Nothing happens once context is gone.
namespace support {

constexpr int revealTimeoutMs = 2000;

void revealInFileManager(const QUrl& file, QObject* context);

} // namespace support
