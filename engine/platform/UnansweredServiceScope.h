#pragma once

#include "KeychainBackend.h"
#include "QRVExport.h"

#include <optional>

namespace qrv::keychain {

// While one lives on the calling thread, a secret service that did not answer a keyring call
// (StatusNotAvailable) is not asked again on that thread: every later call of KeychainBackend.h
// ends at once with that same failure. An operation that makes several keyring calls (a preset's
// save, its delete, the read of its secrets) holds one, so that a service that hangs costs it one
// bound, not one per item. Scopes nest: an inner one shares what the outermost one knows, which
// is forgotten when the outermost one ends.
class QRV_EXPORT UnansweredServiceScope {
public:
    UnansweredServiceScope();
    // Starts from an answer the keyring gave just before (the step that made it ready): when it is
    // StatusNotAvailable, the service is not asked at all while the scope lives.
    explicit UnansweredServiceScope(const Result& earlier);
    ~UnansweredServiceScope();
    UnansweredServiceScope(const UnansweredServiceScope&) = delete;
    UnansweredServiceScope& operator=(const UnansweredServiceScope&) = delete;

    // The failure every keyring call of this thread answers at once; none outside a scope, or
    // while the service has answered every call of the scope.
    static std::optional<Result> unanswered();
    // Remembers a call's result for the scope of this thread, if there is one and the result says
    // that the service did not answer.
    static void note(const Result& result);
};

} // namespace qrv::keychain
