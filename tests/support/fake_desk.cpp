// The fake support desk as a process, for harness scripts and manual runs:
//   fake_desk [--shape documented|part] [--page-size N]
// Prints QRV_DESK_URL=, QRV_DESK_EMAIL= and QRV_DESK_TOKEN= lines on standard output once it
// listens, then serves until SIGTERM or SIGINT.
#include "FakeSupportDesk.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: fake_desk [--shape documented|part] [--page-size N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    qrv::test::FakeSupportDesk::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        const std::string value = argv[++i];
        if (arg == "--shape") {
            const auto shape = qrv::test::deskShapeNamed(value);
            if (!shape) {
                return usage();
            }
            options.shape = *shape;
        } else if (arg == "--page-size") {
            options.pageSize = std::atoi(value.c_str());
        } else {
            return usage();
        }
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Blocked before the desk's threads start, so only sigwait below takes them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    qrv::test::FakeSupportDesk desk(options);
    std::printf("QRV_DESK_URL=%s\nQRV_DESK_EMAIL=%s\nQRV_DESK_TOKEN=%s\n", desk.baseURL().c_str(),
                qrv::test::FakeSupportDesk::supportEmail, desk.token().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}
