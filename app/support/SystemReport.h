#pragma once

#include "Plist.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The machine as the support desk needs to see it: model, processor, memory, system version and
// the names of sound, camera, display, storage and network devices, read from the files of a
// system root ("/" on a running machine, a fixture tree in tests). No serial numbers, UUIDs,
// hardware or network addresses are read.
class SystemReport {
public:
    struct CpuInfo {
        QString modelName; // the first "model name"; empty when none
        int processors = 0;
    };

    explicit SystemReport(QString root = QStringLiteral("/"));

    // The computer's name: PRETTY_HOSTNAME of etc/machine-info, else the kernel's host name
    // without ".local"; empty when neither is readable.
    QString computerName() const;

    // The report as an array of {_dataType, _items: [...]} dictionaries, hardware first.
    qrv::plist::Value report() const;
    // Only the hardware part, as the form fields read it.
    qrv::plist::Value hardwareReport() const;
    // The report as an XML property list; empty when some text cannot be carried by XML.
    QByteArray reportXML() const;
    QByteArray hardwareReportXML() const;

    // Text parsers, for the files named after them. They take any bytes and never fail.
    // KEY=VALUE lines with optional shell quoting (os-release, machine-info).
    static QMap<QString, QString> parseKeyValueText(const QByteArray& text);
    static CpuInfo parseCpuInfo(const QByteArray& text);
    // "MemTotal:  16318820 kB" in kibibytes.
    static std::optional<qint64> parseMemTotalKiB(const QByteArray& text);
    // A device-tree string ends in NUL bytes; sysfs values end in a line feed.
    static QString parseSysfsText(const QByteArray& text);
    // The card names of /proc/asound/cards ("[Name   ]: driver - Long name").
    static QStringList parseSoundCards(const QByteArray& text);
    // Mount points and file-system types of /proc/mounts, as "point (type)".
    static QStringList parseMounts(const QByteArray& text);
    // "16 GB" style memory size from kibibytes.
    static QString memoryText(qint64 kibibytes);
    // "3 days, 4:05" style from the first number of /proc/uptime.
    static QString uptimeText(const QByteArray& text);

private:
    QByteArray read(const QString& relativePath) const;
    QStringList entries(const QString& relativeFolder) const;
    QString machineName() const;
    qrv::plist::Dict hardwareItem() const;
    qrv::plist::Dict softwareItem() const;
    qrv::plist::Value namesSection(const char* dataType, const QStringList& names) const;
    QStringList cameraNames() const;
    QStringList displayNames() const;

    QString root_;
};
