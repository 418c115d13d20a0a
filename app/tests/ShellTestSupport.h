#pragma once

#include "AlertPresenter.h"
#include "Bundle.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <vector>

namespace shelltest {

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
