#pragma once

#include <QString>

#include <string>

// How the program names a secret field of a preset to the user, by its keyring account text
// ("streamKey", "serverPassword", "accessToken", "refreshToken"): "stream key", "server
// password", "access token", "refresh token".
QString secretFieldName(const std::string& account);
