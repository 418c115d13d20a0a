#pragma once

#include "Error.h"

#include <QString>

// The pending error of the import and export password accessories. The panel refuses the
// user's confirmation while one is pending and shows its text.
enum class AccessoryViewError {
    passwordMismatch = 0,
    emptyFields = 1,
};

// "Quorvel_Application.AccessoryViewError", the domain the error carries as an error value.
extern const char* const AccessoryViewErrorDomain;

QString errorDescription(AccessoryViewError error);

// The error as the panels hand it on: the domain above, the case's code, its text.
qrv::Error toError(AccessoryViewError error);
