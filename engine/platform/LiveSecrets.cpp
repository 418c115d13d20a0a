#include "LiveSecrets.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>

namespace qrv {

namespace {

// What every line is masked with: all live secrets, longest first, and the bytes they start
// with, so that a line without any of them is passed over byte by byte.
struct Snapshot {
    std::vector<LiveSecrets::Secret> secrets;
    std::array<bool, 256> firstBytes{};
};

// Lines are masked far more often than secrets change: a change builds a new snapshot, a line
// only takes a reference to the current one.
struct Registry {
    std::mutex mutex;
    std::map<const LiveSecrets*, std::vector<LiveSecrets::Secret>> byOwner;
    std::shared_ptr<const Snapshot> snapshot = std::make_shared<Snapshot>();

    void rebuild() {
        auto next = std::make_shared<Snapshot>();
        for (const auto& [owner, secrets] : byOwner) {
            next->secrets.insert(next->secrets.end(), secrets.begin(), secrets.end());
        }
        std::stable_sort(next->secrets.begin(), next->secrets.end(),
                         [](const auto& a, const auto& b) { return a.text.size() > b.text.size(); });
        for (const auto& s : next->secrets) {
            next->firstBytes[static_cast<unsigned char>(s.text.front())] = true;
        }
        snapshot = std::move(next);
    }
};

// Never destroyed: FFmpeg may log from its own threads while the process exits.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

} // namespace

LiveSecrets::LiveSecrets() = default;

LiveSecrets::~LiveSecrets() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.byOwner.erase(this) != 0) {
        r.rebuild();
    }
}

void LiveSecrets::replace(std::vector<Secret> secrets) {
    secrets.erase(
        std::remove_if(secrets.begin(), secrets.end(), [](const Secret& s) { return s.text.empty(); }),
        secrets.end());
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (secrets.empty()) {
        r.byOwner.erase(this);
    } else {
        r.byOwner[this] = std::move(secrets);
    }
    r.rebuild();
}

std::string LiveSecrets::mask(std::string_view line) {
    std::shared_ptr<const Snapshot> snapshot;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        snapshot = r.snapshot;
    }
    std::string out;
    out.reserve(line.size());
    size_t i = 0;
    while (i < line.size()) {
        const Secret* found = nullptr;
        if (snapshot->firstBytes[static_cast<unsigned char>(line[i])]) {
            for (const auto& s : snapshot->secrets) {
                if (line.compare(i, s.text.size(), s.text) == 0) {
                    found = &s;
                    break;
                }
            }
        }
        if (found) {
            out += found->mask;
            i += found->text.size();
        } else {
            out += line[i++];
        }
    }
    return out;
}

} // namespace qrv
