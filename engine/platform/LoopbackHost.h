#pragma once

#include "QRVExport.h"

#include <string_view>

namespace qrv {

// Whether a URL's host never leaves the machine: "localhost" (any case), an IPv4 address in
// 127.0.0.0/8, ::1, or an IPv4-mapped IPv6 address of 127.0.0.0/8; IPv6 hosts with or without
// their brackets. A name that only begins like one ("127.0.0.1.example.com") is not.
QRV_EXPORT bool isLoopbackHost(std::string_view host);

} // namespace qrv
