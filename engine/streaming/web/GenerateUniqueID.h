#pragma once

#include "QRVExport.h"

#include <string>

class QRV_EXPORT GenerateUniqueID {
public:
    // A new random UUID in its 36-character upper-case form (the OAuth2 state values).
    static std::string generateUniqueID();
};
