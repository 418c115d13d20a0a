// A stand-in session bus for benchmarks that must not reach a keyring: a Unix socket that counts
// and closes every connection, so a keyring call fails at once instead of waiting.
#pragma once

#include <string>

namespace bench {

// Listens on <folder>/bus and returns the address to put in DBUS_SESSION_BUS_ADDRESS.
// Exits the process if the socket cannot be opened.
std::string startCountingBus(const std::string& folder);

// How many connections the bus has accepted so far.
int busConnections();

} // namespace bench
