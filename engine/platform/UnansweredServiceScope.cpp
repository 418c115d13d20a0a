#include "UnansweredServiceScope.h"

namespace qrv::keychain {

namespace {

struct ThreadScopes {
    int depth = 0;
    std::optional<Result> unanswered;
};

ThreadScopes& scopes() {
    thread_local ThreadScopes s;
    return s;
}

} // namespace

UnansweredServiceScope::UnansweredServiceScope() {
    ++scopes().depth;
}

UnansweredServiceScope::UnansweredServiceScope(const Result& earlier) : UnansweredServiceScope() {
    note(earlier);
}

UnansweredServiceScope::~UnansweredServiceScope() {
    auto& s = scopes();
    if (--s.depth == 0) {
        s.unanswered.reset();
    }
}

std::optional<Result> UnansweredServiceScope::unanswered() {
    return scopes().unanswered;
}

void UnansweredServiceScope::note(const Result& result) {
    auto& s = scopes();
    if (s.depth > 0 && !s.unanswered && result.status == StatusNotAvailable) {
        s.unanswered = result;
    }
}

} // namespace qrv::keychain
