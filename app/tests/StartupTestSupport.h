#pragma once

#include "QRVLogController.h"
#include "UserDefaults.h"
#include "UserNotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace startuptest {

// Points HOME, the XDG folders and the machine-wide support folder into a new temporary tree
// whose name starts with prefix, so a test never touches the user's own; the tree's path, or
// empty when it could not be made.
inline std::string makePrivateHome(const std::string& prefix) {
    std::string root = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(root.data())) {
        return {};
    }
    for (const auto& [var, sub] : {std::pair{"HOME", "home"},
                                   {"XDG_DATA_HOME", "data"},
                                   {"XDG_CONFIG_HOME", "config"},
                                   {"XDG_STATE_HOME", "state"},
                                   {"XDG_CACHE_HOME", "cache"},
                                   {"QRV_SYSTEM_SUPPORT_DIR", "system"}}) {
        std::filesystem::create_directories(root + "/" + sub);
        setenv(var, (root + "/" + sub).c_str(), 1);
    }
    return root;
}

// Sends the shared technical log to its files and reads them back.
class LogCapture : public QRVLogControllerDelegate {
public:
    LogCapture() { QRVLogController::sharedLogController().setLogDelegate(this); }
    ~LogCapture() override {
        QRVLogController::sharedLogController().flush();
        QRVLogController::sharedLogController().setLogDelegate(nullptr);
    }
    // Every line written so far that contains text.
    QStringList linesContaining(const QString& text) const {
        auto& log = QRVLogController::sharedLogController();
        log.flush();
        QStringList found;
        const QDir folder(log.technicalLogFolderPath());
        for (const auto& name : folder.entryList({QStringLiteral("*.log")}, QDir::Files)) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            for (const auto& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"))) {
                if (line.contains(text)) {
                    found << line;
                }
            }
        }
        return found;
    }
};

// A notification centre that only records what the program asks of it.
class RecordingNotificationCenter : public UserNotificationCenter {
public:
    void setNotificationCategories(const QList<NotificationCategory>& categories) override {
        for (const auto& c : categories) {
            events.push_back(QStringLiteral("category ") + c.identifier);
        }
    }
    void setDelegate(UserNotificationCenterDelegate* d) override {
        if (d) {
            events.push_back(QStringLiteral("centre delegate"));
        }
    }
    void getNotificationSettings(std::function<void(NotificationAuthorizationStatus)> completion) override {
        completion(NotificationAuthorizationStatus::Authorized);
    }
    void requestAuthorization(std::function<void(bool)> completion) override { completion(true); }
    void addNotificationRequest(const NotificationRequest& request) override {
        events.push_back(QStringLiteral("notification ") + request.title);
    }
    std::vector<QString> events;
};

// Catches what the program hands to the desktop's URL opener.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

} // namespace startuptest
