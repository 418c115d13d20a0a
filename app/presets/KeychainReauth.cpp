#include "KeychainReauth.h"

std::shared_ptr<qrv::keychain::PendingKeyringStep> SecretServiceKeychainReauth::reauthenticate(Handler done) {
    return qrv::keychain::reauthenticateDefaultCollection(
        [done = std::move(done)](qrv::keychain::Result answer) { done(resultFor(answer), answer); });
}

KeychainReauth::Result SecretServiceKeychainReauth::resultFor(const qrv::keychain::Result& answer) {
    switch (answer.status) {
    case qrv::keychain::StatusLeftLocked:
        return Result::LeftLocked;
    case qrv::keychain::StatusUserCanceled:
    case qrv::keychain::StatusLocked:
        return Result::Cancelled;
    default:
        return Result::Proceed;
    }
}
