// The support-desk client against curl on one in-process fake desk, one run:
//   - a 50 MB upload: ZendeskController::uploadFilesAtPath vs curl --data-binary @file;
//   - a 20-page customer listing (100 tickets a page): getTicketsWithCustomerEmail vs a curl loop.
// Each side runs in a child process (median of 5 wall times, largest peak RSS), so both counts
// include a process start and the RSS is the client's alone.
// `desk_bench client upload|list URL FILE-OR-EMAIL` is the child that runs our client; the desk's
// token reaches children through the environment or a private header file, never the command line.
#include "BenchTiming.h"
#include "FakeSupportDesk.h"
#include "ZendeskController.h"
#include "ZendeskControllerDelegate_Protocol.h"

#include <QCoreApplication>
#include <QTimer>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kRuns = 5;
constexpr std::size_t kUploadBytes = 50'000'000;
constexpr int kPages = 20;
constexpr int kPageSize = 100;

// Ends the child's event loop on the operation's last delegate call.
class ExitingDelegate : public ZendeskControllerDelegate_Protocol {
public:
    void filesUploadedWithToken(const std::optional<QString>& token) override {
        QCoreApplication::exit(token ? 0 : 1);
    }
    void ticketListingRetrieved() override { QCoreApplication::exit(0); }
    void zendeskConnectionDidFail() override { QCoreApplication::exit(1); }
    QVariantMap applicationInfo() override { return {}; }
};

int runClient(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        return 2;
    }
    const QString op = QString::fromLocal8Bit(argv[2]);
    const SupportDeskSettings settings{QUrl(QString::fromLocal8Bit(argv[3])), "support@example.com",
                                       qEnvironmentVariable("QRV_DESK_TOKEN")};
    ExitingDelegate delegate;
    ZendeskController controller(&delegate, settings);
    const QString argument = QString::fromLocal8Bit(argv[4]);
    if (op == u"idle") {
        return 0;
    }
    if (op == u"upload") {
        controller.uploadFilesAtPath(argument);
    } else {
        controller.getTicketsWithCustomerEmail(argument);
    }
    const int status = app.exec();
    if (op == u"list" && controller.relatedTickets().size() != kPages * kPageSize) {
        std::fprintf(stderr, "listed %lld tickets\n",
                     static_cast<long long>(controller.relatedTickets().size()));
        return 1;
    }
    return status;
}

struct Run {
    double ms = 0;
    long peakKiB = 0;
};

// The peak resident size of a running process, from its own memory map: wait4's count would
// also hold the spawning process's size, which the child's exec inherits.
long peakKiBOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Runs the program to its end; wall time and the child's peak resident size, sampled by a
// second thread until the child ends (the size only grows).
Run spawn(const std::vector<std::string>& args, const std::string& token) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        env.emplace_back(*e);
    }
    env.push_back("QRV_DESK_TOKEN=" + token);
    std::vector<char*> argv, envp;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    Run run;
    int status = 0;
    run.ms = bench::millisecondsOf([&] {
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
            std::perror(argv[0]);
            std::exit(1);
        }
        std::atomic<bool> ended{false};
        std::thread sampler([&] {
            while (!ended) {
                // Read before the child is reaped: afterwards the pid names nothing.
                run.peakKiB = std::max(run.peakKiB, peakKiBOf(pid));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        siginfo_t info{};
        waitid(P_PID, pid_t(pid), &info, WEXITED | WNOWAIT);
        ended = true;
        sampler.join();
        waitpid(pid, &status, 0);
    });
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", args[0].c_str());
        std::exit(1);
    }
    return run;
}

Run measure(const std::function<Run()>& once) {
    std::vector<double> times;
    Run out;
    for (int i = 0; i < kRuns; ++i) {
        const Run r = once();
        times.push_back(r.ms);
        out.peakKiB = std::max(out.peakKiB, r.peakKiB);
    }
    out.ms = bench::median(times);
    return out;
}

void report(const char* what, const Run& ours, const Run& curl) {
    std::printf("%-44s %9.1f ms  peak RSS %7.1f MB\n", (std::string(what) + ", ZendeskController").c_str(),
                ours.ms, ours.peakKiB / 1024.0);
    std::printf("%-44s %9.1f ms  peak RSS %7.1f MB\n", (std::string(what) + ", curl").c_str(), curl.ms,
                curl.peakKiB / 1024.0);
}

std::string basicHeader(const std::string& email, const std::string& token) {
    return "Authorization: Basic " +
           QByteArray::fromStdString(email + "/token:" + token).toBase64().toStdString();
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "client") {
        return runClient(argc, argv);
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe");
    qrv::test::FakeSupportDesk::Options options;
    options.pageSize = kPageSize;
    options.seed = false;
    qrv::test::FakeSupportDesk desk(options);
    const std::string customer = "bench@example.com";
    const long long user = desk.addUser({0, "Bench", customer, true, std::nullopt});
    for (int i = 0; i < kPages * kPageSize; ++i) {
        qrv::test::DeskTicket t;
        t.requesterId = user;
        t.subject = "Ticket " + std::to_string(i);
        t.updatedAt =
            "2026-11-" + std::to_string(10 + i % 18) + "T10:" + std::to_string(10 + i % 50) + ":00Z";
        t.applicationTag = "sendaro";
        desk.addTicket(t);
    }

    const auto dir = std::filesystem::temp_directory_path() / ("desk-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "logs.zip").string();
    {
        std::mt19937 random(7);
        std::vector<char> bytes(kUploadBytes);
        for (auto& b : bytes) {
            b = char(random());
        }
        std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    // curl reads its headers from a private file: the token stays off the command line.
    const std::string supportHeaders = (dir / "support.headers").string();
    const std::string customerHeaders = (dir / "customer.headers").string();
    std::ofstream(supportHeaders) << basicHeader("support@example.com", desk.token())
                                  << "\nContent-Type: application/binary\n";
    std::ofstream(customerHeaders) << basicHeader(customer, desk.token()) << "\n";
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);

    const std::string base = desk.baseURL();
    std::printf("one in-process fake desk at %s; median of %d runs, each a process of its own\n",
                base.c_str(), kRuns);
    const Run idle = measure([&] { return spawn({self, "client", "idle", base, "-"}, desk.token()); });
    std::printf("%-44s %9.1f ms  peak RSS %7.1f MB\n", "start and stop, ZendeskController", idle.ms,
                idle.peakKiB / 1024.0);
    const Run oursUpload = measure([&] {
        return spawn({self, "client", "upload", base, file}, desk.token());
    });
    const Run curlUpload = measure([&] {
        return spawn({"curl", "-sf", "-o", "/dev/null", "-H", "@" + supportHeaders, "--data-binary",
                      "@" + file, base + "/api/v2/uploads.json?filename=logs.zip"},
                     desk.token());
    });
    report("upload of 50 MB", oursUpload, curlUpload);

    const Run oursList = measure([&] {
        return spawn({self, "client", "list", base, customer}, desk.token());
    });
    const Run curlList = measure([&] {
        Run total;
        for (int page = 1; page <= kPages; ++page) {
            const Run r = spawn({"curl", "-sf", "-o", "/dev/null", "-H", "@" + customerHeaders,
                                 base + "/api/v2/requests.json?page=" + std::to_string(page)},
                                desk.token());
            total.ms += r.ms;
            total.peakKiB = std::max(total.peakKiB, r.peakKiB);
        }
        return total;
    });
    report("listing of 20 pages x 100 tickets", oursList, curlList);
    std::filesystem::remove_all(dir);
    return 0;
}
