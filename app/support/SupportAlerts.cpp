#include "SupportAlerts.h"

#include "QRVAlertUtilities.h"

namespace support {

void showErrorAlert(const qrv::Error& error) {
    QRVAlertUtilities::runCriticalAlertPanelWithTitle(
        QStringLiteral("Error!"), QString::fromStdString(error.description), {QStringLiteral("OK")});
}

} // namespace support
