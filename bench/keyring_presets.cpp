// keyring_presets COUNT: inside tests/support/with-keyring, saves the secrets of COUNT presets
// (a stream key and a server password each: 2 × COUNT items), then reads every secret back
// through fresh preset objects. Prints "save_ops_per_s read_ops_per_s".
#include "QRVStreamingPreset.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: keyring_presets COUNT\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> ids;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        QRVStreamingPreset p;
        p.setAuthPassword("pw-" + p.uniqueID());
        p.setStreamKey("sk-" + p.uniqueID());
        if (auto e = p.saveSettingsInKeychain()) {
            std::fprintf(stderr, "save failed: %s\n", e->description.c_str());
            return 1;
        }
        ids.push_back(p.uniqueID());
    }
    const auto saved = Clock::now();
    for (const auto& id : ids) {
        QRVStreamingPreset p;
        p.setUniqueID(id);
        if (p.streamKey() != "sk-" + id || p.authPassword() != "pw-" + id) {
            std::fprintf(stderr, "read back the wrong secret\n");
            return 1;
        }
    }
    const auto read = Clock::now();
    const double ops = 2.0 * count;
    auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    std::printf("%.1f %.1f\n", ops / seconds(saved - start), ops / seconds(read - saved));
    return 0;
}
