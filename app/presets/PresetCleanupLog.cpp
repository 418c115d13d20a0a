#include "PresetCleanupLog.h"

#include "QRVLogController.h"
#include "QRVStreamingPreset.h"

namespace {

// The technical log's warning level.
constexpr qlonglong kWarningLevel = 1;

} // namespace

void logPresetCleanupFailure(const QRVStreamingPreset& preset, const QString& step, const qrv::Error& error) {
    const QString line =
        QStringLiteral("Streaming Preset: Error: Cannot %1 (preset '%2') - Error: %3")
            .arg(step, QString::fromStdString(preset.name()), QString::fromStdString(error.description));
    QRVLogController::sharedLogController().logMessage(line, kWarningLevel, false);
}
