#pragma once

#include "AlertPresenter.h"
#include "Bundle.h"
#include "QRVLogController.h"
#include "UserNotificationCenter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QStringList>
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

// The least width at which a title bar shows title whole: the title in a bold face of the
// window's font, as title bars draw it, and the room a title bar keeps beside it for its close,
// maximise and minimise buttons and its margins.
inline int titleBarWidth(const QFont& windowFont, const QString& title) {
    constexpr int buttonsAndMargins = 120;
    QFont bold = windowFont;
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(title) + buttonsAndMargins;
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

// Records every alert and error instead of showing it; every alert is answered with `answer`.
class RecordingPresenter : public AlertPresenter {
public:
    int runModal(const AlertRequest& r) override {
        requests.push_back(r);
        return answer;
    }
    void presentError(const qrv::Error& e) override { errors.push_back(e); }
    int answer = AlertFirstButtonReturn;
    std::vector<AlertRequest> requests;
    std::vector<qrv::Error> errors;
};

// Sends the shared technical log, every level up to `level`, to files in a folder of its own and
// reads them back; the log's folder, level and delegate are put back when it goes.
class TechnicalLogCapture : public QRVLogControllerDelegate {
public:
    explicit TechnicalLogCapture(qlonglong level = 3)
        : previousFolder_(log().technicalLogFolderPath()), previousLevel_(log().technicalLogLevel()) {
        log().setTechnicalLogFolderPath(folder_.path());
        log().setTechnicalLogLevel(level);
        log().setLogDelegate(this);
    }
    ~TechnicalLogCapture() override {
        log().flush();
        log().setLogDelegate(nullptr);
        log().setTechnicalLogFolderPath(previousFolder_);
        log().setTechnicalLogLevel(previousLevel_);
        log().flush();
    }
    TechnicalLogCapture(const TechnicalLogCapture&) = delete;
    TechnicalLogCapture& operator=(const TechnicalLogCapture&) = delete;

    // Every line written so far that contains text, as the file holds it: "!" first for a
    // problem (levels 0 and 1), then the date, time, day and the message, tab-separated.
    QStringList linesContaining(const QString& text) const {
        log().flush();
        QStringList found;
        const QDir folder(folder_.path());
        for (const auto& name : folder.entryList({QStringLiteral("*.log")}, QDir::Files)) {
            for (const auto& line :
                 QString::fromUtf8(shelltest::readAll(folder.filePath(name))).split(QStringLiteral("\r\n"))) {
                if (line.contains(text)) {
                    found << line;
                }
            }
        }
        return found;
    }

private:
    static QRVLogController& log() { return QRVLogController::sharedLogController(); }

    QTemporaryDir folder_;
    QString previousFolder_;
    qlonglong previousLevel_;
};

} // namespace shelltest
