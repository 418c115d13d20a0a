#pragma once

#include <string>

// Helpers for tests that run inside tests/support/with-keyring.
namespace qrvtest {

// Runs a shell command; returns its standard output. The exit status goes to *status.
std::string run(const std::string& command, int* status = nullptr);
// Quotes a text for the shell.
std::string shellQuote(const std::string& text);

// Locks the default collection; nothing can read or change its items until unlocked.
bool lockDefaultCollection();
// Unlocks it again with the wrapper's password (WITH_KEYRING_PASSWORD), as the login would.
bool unlockDefaultCollection();

} // namespace qrvtest
