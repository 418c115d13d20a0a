// fake_b2 [--part-size N] [--sink]: the fake B2 service as a process. Prints
// "B2_ADDR=http://127.0.0.1:<port>" and serves until SIGTERM or SIGINT. A POST of a number to
// /fake/recommended-part-size changes the part size it hands out.
#include "FakeB2.h"
#include "StopSignals.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
    qrv::test::FakeB2::Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--part-size") == 0 && i + 1 < argc) {
            options.recommendedPartSize = std::strtoll(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--sink") == 0) {
            options.sink = true;
        } else {
            std::cerr << "usage: fake_b2 [--part-size N] [--sink]\n";
            return 2;
        }
    }
    const sigset_t signals = qrv::test::blockStopSignals();
    qrv::test::FakeB2 fake(options);
    std::cout << "B2_ADDR=" << fake.baseURL() << std::endl;
    qrv::test::waitForStopSignal(signals);
    return 0;
}
