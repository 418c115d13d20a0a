#pragma once

// Plumbing the loopback fakes share around a cpp-httplib server.
#include "FakeWebServer.h"

#include <httplib.h>

#include <string>
#include <thread>

namespace qrv::test {

// Binds `server` to a free port of `host`, serves it on `thread` and returns the port once the
// server runs. Throws "cannot bind <name>" when no port can be bound.
int serveOnFreePort(httplib::Server& server, const std::string& host, std::thread& thread,
                    const std::string& name);

// Method, decoded path, query as sent and headers of `req`; the query items and the body are
// left to the caller, who decodes and keeps them its own way.
RecordedRequest recordedRequest(const httplib::Request& req);

} // namespace qrv::test
