/*
 * Forwards to qrv::makeUUID, so each call yields a fresh identifier.
 */
#include "GenerateUniqueID.h"

#include "Uuid.h"

std::string GenerateUniqueID::generateUniqueID() {
    return qrv::makeUUID();
}
