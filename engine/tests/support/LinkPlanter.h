#pragma once

// Another account of the machine that watches a shared folder and plants links at the names it
// sees appear there.

#include "OtherUser.h"

#include <QString>

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace qrvtest {

// Another user of the machine watching a shared folder: at every name that appears there it
// plants a link named after it with ".zip" added, leading to a file of its choosing; it watches
// every folder that appears and that it may enter, so names inside get theirs too; a link of its
// that is removed it plants again.
class LinkPlanter {
public:
    LinkPlanter(const QString& shared, const QString& target) {
        if (::pipe2(ready_, O_CLOEXEC) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
            return;
        }
        const std::string folder = shared.toStdString();
        const std::string to = target.toStdString();
        child_ = std::thread([this, folder, to] {
            result_ = asOtherUser([this, &folder, &to] { return watch(folder, to); });
            // Whatever became of the child, nobody waits for a readiness that never comes.
            ::close(ready_[1]);
        });
        char byte = 0;
        watching_ = ::read(ready_[0], &byte, 1) == 1;
    }
    ~LinkPlanter() { stop(); }
    bool watching() const { return watching_; }
    // The number of links planted, or -1 when the watcher failed.
    int stop() {
        if (child_.joinable()) {
            ::close(stop_[1]);
            child_.join();
            ::close(ready_[0]);
            ::close(stop_[0]);
        }
        return result_ >= kFailed ? -1 : result_;
    }

private:
    static constexpr int kFailed = 250;

    int watch(const std::string& folder, const std::string& target) {
        // Only its own ends of its own pipes: the stop is the test closing its end, which a copy
        // here (or in another watcher) would hold open.
        for (int fd = 3; fd < 4096; ++fd) {
            if (fd != ready_[1] && fd != stop_[0]) {
                ::close(fd);
            }
        }
        const int fd = ::inotify_init1(IN_CLOEXEC);
        std::map<int, std::string> folders;
        const auto add = [&](const std::string& path) {
            const int wd = ::inotify_add_watch(fd, path.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE);
            if (wd >= 0) {
                folders[wd] = path;
            }
            return wd >= 0;
        };
        if (fd < 0 || !add(folder) || ::write(ready_[1], "r", 1) != 1) {
            return kFailed;
        }
        std::set<std::string> planted;
        int count = 0;
        const auto plant = [&](const std::string& link) {
            if (::symlink(target.c_str(), link.c_str()) == 0) {
                planted.insert(link);
                ++count;
            }
        };
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                return kFailed;
            }
            // What is already there to be seen is seen before the watch ends.
            if (!(fds[0].revents & POLLIN)) {
                break;
            }
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len == 0 || !folders.count(event->wd)) {
                    continue;
                }
                const std::string path = folders[event->wd] + "/" + event->name;
                if (event->mask & IN_DELETE) {
                    if (planted.count(path)) {
                        plant(path);
                    }
                    continue;
                }
                if (planted.count(path)) {
                    continue;
                }
                plant(path + ".zip");
                if (event->mask & IN_ISDIR) {
                    add(path);
                }
            }
        }
        return std::min(count, kFailed - 1);
    }

    int ready_[2] = {-1, -1};
    int stop_[2] = {-1, -1};
    std::thread child_;
    bool watching_ = false;
    int result_ = -1;
};

} // namespace qrvtest
