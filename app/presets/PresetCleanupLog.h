#pragma once

#include "Error.h"

#include <QString>

class QRVStreamingPreset;

// One level-1 line in the technical log for a step of a roll-back or clean-up that failed and
// that nobody else reports: what could not be done, to which preset (by name), and the error's
// description. Never a secret: neither the preset's settings nor its keyring items are logged.
void logPresetCleanupFailure(const QRVStreamingPreset& preset, const QString& step, const qrv::Error& error);
