#pragma once

#include "AlertPresenter.h"
#include "Bundle.h"
#include "UserNotificationCenter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace shelltest {

// For a test program's main(): every folder the program touches (home, the XDG folders, the
// machine-wide support folder) points into a fresh temporary tree, removed with it; the clock
// reads UTC and windows go to the offscreen platform.
class TestEnvironment {
public:
    TestEnvironment() {
        root_ = (std::filesystem::temp_directory_path() / "sendaro-shell-XXXXXX").string();
        if (!mkdtemp(root_.data())) {
            std::perror("mkdtemp");
            std::exit(2);
        }
        const std::pair<const char*, const char*> dirs[] = {
            {"HOME", "home"},
            {"XDG_DATA_HOME", "data"},
            {"XDG_CONFIG_HOME", "config"},
            {"XDG_STATE_HOME", "state"},
            {"XDG_CACHE_HOME", "cache"},
            {"QRV_SYSTEM_SUPPORT_DIR", "system"},
        };
        for (const auto& [var, sub] : dirs) {
            const auto path = root_ + "/" + sub;
            std::filesystem::create_directories(path);
            setenv(var, path.c_str(), 1);
        }
        setenv("TZ", "UTC", 1);
        tzset();
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    ~TestEnvironment() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

inline Bundle bundleWith(QVariantMap overrides = {}) {
    QVariantMap info{
        {"CFBundleName", "Sendaro"},
        {"CFBundleIdentifier", "com.quorvelmedia.Velloria"},
        {"CFBundleShortVersionString", "3.2.1"},
        {"CFBundleVersion", "321"},
    };
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        if (it.value().isValid()) {
            info.insert(it.key(), it.value());
        } else {
            info.remove(it.key());
        }
    }
    return Bundle(info);
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// A notification centre that answers nothing: notifications stay not allowed and nothing is
// posted.
class SilentCenter : public UserNotificationCenter {
public:
    void setNotificationCategories(const QList<NotificationCategory>&) override {}
    void setDelegate(UserNotificationCenterDelegate*) override {}
    void getNotificationSettings(std::function<void(NotificationAuthorizationStatus)>) override {}
    void requestAuthorization(std::function<void(bool)>) override {}
    void addNotificationRequest(const NotificationRequest&) override {}
};

class RecordingPresenter : public AlertPresenter {
public:
    int runModal(const AlertRequest& r) override {
        requests.push_back(r);
        return AlertFirstButtonReturn;
    }
    void presentError(const qrv::Error& e) override { errors.push_back(e); }
    std::vector<AlertRequest> requests;
    std::vector<qrv::Error> errors;
};

} // namespace shelltest
