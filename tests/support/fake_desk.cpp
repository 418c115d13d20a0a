// The fake support desk as a process, for harness scripts and manual runs:
//   fake_desk [--shape documented|part] [--page-size N]
// Prints QRV_DESK_URL=, QRV_DESK_EMAIL= and QRV_DESK_TOKEN= lines on standard output once it
// listens, then serves until SIGTERM or SIGINT.
#include "FakeSupportDesk.h"
#include "StopSignals.h"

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
    const sigset_t stopSignals = qrv::test::blockStopSignals();
    qrv::test::FakeSupportDesk desk(options);
    std::printf("QRV_DESK_URL=%s\nQRV_DESK_EMAIL=%s\nQRV_DESK_TOKEN=%s\n", desk.baseURL().c_str(),
                qrv::test::FakeSupportDesk::supportEmail, desk.token().c_str());
    std::fflush(stdout);
    qrv::test::waitForStopSignal(stopSignals);
    return 0;
}
