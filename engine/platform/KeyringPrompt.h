#pragma once

#include "KeychainBackend.h"
#include "QRVExport.h"

#include <functional>
#include <memory>

// The keyring calls that may show the secret service's own prompt. Unlike the synchronous calls
// of KeychainBackend.h, which never prompt, these run through libsecret's asynchronous calls on
// the GLib main context of the calling thread (its thread-default context, else the global
// default one), so that thread's event loop must iterate that context; the answer comes back
// there, once, and never inside the call that started the step. Each step shows one prompt at
// most. A step is cancelled or dropped on the thread whose context it answers on.
namespace qrv::keychain {

// A step under way. Cancelling it (or dropping the last reference) cancels the libsecret call,
// which dismisses a prompt that is up; a cancelled step never calls its handler.
class QRV_EXPORT PendingKeyringStep {
public:
    virtual ~PendingKeyringStep() = default;
    virtual void cancel() = 0;
    // True until the handler has run or the step was cancelled.
    virtual bool isPending() const = 0;
};

using KeyringStepHandler = std::function<void(Result)>;

// Makes the default collection ready for the synchronous calls: where the service has none (a
// new account), creates one under the alias "default" (the service's prompt asks for the new
// keyring's password); where it is locked, unlocks it (the service's prompt asks for the
// password). Success without a prompt when it is there and unlocked.
// Answers: StatusSuccess; StatusUserCanceled (-128) for a dismissed prompt; StatusLocked (-25308,
// interaction not allowed) where no prompt can be shown or the service refuses one (a provider
// that cannot show its prompt ends it as dismissed: without DISPLAY or WAYLAND_DISPLAY in this
// process, a dismissed prompt is told as this);
// StatusNotAvailable without a secret service, or where it gives no answer: the service and its
// default collection not found within kKeyringCallBound (5 seconds), or a call to it that got no
// reply; other codes as the synchronous calls give them.
QRV_EXPORT std::shared_ptr<PendingKeyringStep> makeDefaultCollectionReady(KeyringStepHandler done);

// Proves again that the user owns the keyring: locks the default collection (the Secret
// Service's Lock), then unlocks it (its Unlock, with the provider's own prompt). Answers:
// - StatusSuccess: locked and unlocked again through the prompt;
// - StatusUserCanceled: the user dismissed the prompt; the collection stays locked;
// - StatusLeftLocked: the collection was locked here and the service will not ask to unlock it
//   (its Unlock refused or failed, or the prompt ended dismissed where no prompt could show); it
//   stays locked until the user unlocks it some other way;
// - StatusLocked: no prompt can be shown (no DISPLAY or WAYLAND_DISPLAY in this process); the
//   collection is not locked first, since nothing here could unlock it again;
// - StatusNoSuchKeychain: the service has no default collection; nothing is asked;
// - a Lock that the service refuses or that fails leaves the collection as it was and answers
//   that failure, never StatusLocked: StatusInternalComponent for a refusal;
// - StatusNotAvailable without a secret service; other codes as the synchronous calls give them.
QRV_EXPORT std::shared_ptr<PendingKeyringStep> reauthenticateDefaultCollection(KeyringStepHandler done);

} // namespace qrv::keychain
