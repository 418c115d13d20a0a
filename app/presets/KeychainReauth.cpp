#include "KeychainReauth.h"

std::shared_ptr<qrv::keychain::PendingKeyringStep> SecretServiceKeychainReauth::reauthenticate(Handler done) {
    return qrv::keychain::reauthenticateDefaultCollection(
        [done = std::move(done)](qrv::keychain::Result answer) { done(resultFor(answer)); });
}

KeychainReauth::Result SecretServiceKeychainReauth::resultFor(const qrv::keychain::Result& answer) {
    const bool ends =
        answer.status == qrv::keychain::StatusUserCanceled || answer.status == qrv::keychain::StatusLocked;
    return ends ? Result::Cancelled : Result::Proceed;
}
