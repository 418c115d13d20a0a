/*
 * Builds a property list shaped like a system profile from files under root_: /proc, /sys, /etc
 * and the DMI and device-tree entries. Each path is joined to root_, so any folder laid out like
 * "/" can stand in for the running system. read caps every file at 1 MiB and turns any failure
 * into empty bytes, so the item builders add a key only when its value is non-empty. report puts
 * hardware, software, audio, camera, display, storage and network sections into one array. The XML
 * forms are empty when the value cannot be written as XML.
 */
#include "SystemReport.h"

#include "AtomicFile.h"
#include "Folders.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

namespace {

namespace plist = qrv::plist;

// Files of /proc and /sys are small; a larger one is not what we expect there.
constexpr size_t kMaximumFileBytes = 1 << 20;

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString unquote(QString value) {
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
        const QChar quote = value.front();
        value = value.mid(1, value.size() - 2);
        if (quote == u'"') {
            static const QRegularExpression escaped(QStringLiteral("\\\\([\\\\$\"`])"));
            value.replace(escaped, QStringLiteral("\\1"));
        }
    }
    return value;
}

// Each section is a one-element array holding a dict with "_dataType" and "_items". report depends
// on this shape when it takes front().
plist::Value section(const char* dataType, plist::Array items) {
    plist::Dict d;
    d.set("_dataType", dataType);
    d.set("_items", std::move(items));
    return plist::Value(plist::Array{plist::Value(std::move(d))});
}

QByteArray xmlOf(const plist::Value& value) {
    if (!plist::canWriteAsXML(value)) {
        return {};
    }
    return QByteArray::fromStdString(plist::toXML(value));
}

} // namespace

SystemReport::SystemReport(QString root) : root_(std::move(root)) {}

// A missing file, a read error and a file over 1 MiB all give empty bytes, so callers cannot tell
// these cases from an empty file.
QByteArray SystemReport::read(const QString& relativePath) const {
    qrv::Bytes bytes;
    const auto path = qrv::folders::join(root_.toStdString(), relativePath.toStdString());
    if (qrv::files::readRegularFile(path, kMaximumFileBytes, bytes)) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QStringList SystemReport::entries(const QString& relativeFolder) const {
    QDir dir(QString::fromStdString(qrv::folders::join(root_.toStdString(), relativeFolder.toStdString())));
    // The names come sorted, without "." and "..", and include system entries such as device nodes
    // and links.
    auto names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    return names;
}

QString SystemReport::computerName() const {
    const auto pretty = parseKeyValueText(read(QStringLiteral("etc/machine-info"))).value("PRETTY_HOSTNAME");
    if (!pretty.trimmed().isEmpty()) {
        return pretty;
    }
    // remove drops every ".local", not only a trailing one: "box.local" becomes "box".
    return parseSysfsText(read(QStringLiteral("proc/sys/kernel/hostname"))).remove(QStringLiteral(".local"));
}

QMap<QString, QString> SystemReport::parseKeyValueText(const QByteArray& text) {
    QMap<QString, QString> values;
    for (const auto& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        const auto eq = line.indexOf(u'=');
        // A line without "=" has eq -1, so the key is left(0), which is empty, and the line is
        // skipped. A later duplicate key replaces the earlier one.
        const QString key = line.left(std::max<qsizetype>(eq, 0)).trimmed();
        if (key.isEmpty()) {
            continue;
        }
        values.insert(key, unquote(line.mid(eq + 1)));
    }
    return values;
}

SystemReport::CpuInfo SystemReport::parseCpuInfo(const QByteArray& text) {
    CpuInfo info;
    for (const auto& rawLine : text.split('\n')) {
        const auto colon = rawLine.indexOf(':');
        if (colon < 0) {
            continue;
        }
        const QString key = QString::fromUtf8(rawLine.left(colon)).trimmed();
        // Each "processor" line counts as one logical processor, and only the first "model name"
        // is kept.
        if (key == QStringLiteral("processor")) {
            ++info.processors;
        } else if (key == QStringLiteral("model name") && info.modelName.isEmpty()) {
            info.modelName = QString::fromUtf8(rawLine.mid(colon + 1)).trimmed();
        }
    }
    return info;
}

std::optional<qint64> SystemReport::parseMemTotalKiB(const QByteArray& text) {
    for (const auto& rawLine : text.split('\n')) {
        if (!rawLine.startsWith("MemTotal:")) {
            continue;
        }
        // "MemTotal:   16318464 kB" gives 16318464. The first MemTotal line decides the result,
        // even when its value is not a positive number.
        const auto fields = QString::fromLatin1(rawLine.mid(9)).simplified().split(u' ');
        bool ok = false;
        const qint64 value = fields.value(0).toLongLong(&ok);
        if (ok && value > 0) {
            return value;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

QString SystemReport::parseSysfsText(const QByteArray& text) {
    QByteArray value = text;
    // Device-tree strings end in a NUL, so everything from the first NUL on is dropped.
    const auto nul = value.indexOf('\0');
    if (nul >= 0) {
        value.truncate(nul);
    }
    return QString::fromUtf8(value).trimmed();
}

QStringList SystemReport::parseSoundCards(const QByteArray& text) {
    QStringList names;
    // " 0 [PCH ]: HDA-Intel - HDA Intel PCH" yields "HDA Intel PCH": the capture starts after the
    // first "-" that follows the colon.
    static const QRegularExpression card(QStringLiteral("^\\s*\\d+\\s+\\[[^\\]]*\\]:\\s*[^-]*-\\s*(.+)$"));
    for (const auto& rawLine : text.split('\n')) {
        const auto match = card.match(QString::fromUtf8(rawLine));
        if (match.hasMatch()) {
            names << match.captured(1).trimmed();
        }
    }
    return names;
}

QStringList SystemReport::parseMounts(const QByteArray& text) {
    QStringList mounts;
    for (const auto& rawLine : text.split('\n')) {
        // The fields are device, mount point and type. "\040" in the mount point is a blank, so
        // "/media/x\040y" with type ext4 becomes "/media/x y (ext4)". Lines with fewer than three
        // fields are ignored.
        const auto fields = QString::fromUtf8(rawLine).split(u' ', Qt::SkipEmptyParts);
        if (fields.size() >= 3) {
            QString point = fields[1];
            point.replace(QStringLiteral("\\040"), QStringLiteral(" "));
            // Unlabelled volumes are mounted under their file-system UUID or serial.
            static const QRegularExpression volumeId(
                QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-|(^|/)[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}(/|$)"));
            // A mount point such as "/media/u/1A2B-3C4D" is skipped.
            if (volumeId.match(point).hasMatch()) {
                continue;
            }
            mounts << QStringLiteral("%1 (%2)").arg(point, fields[2]);
        }
    }
    return mounts;
}

// Below 1024 MiB the value is truncated MB; from there on it is whole GB rounded half up. For
// example, 16318464 KiB is 15936 MiB, and (15936 + 512) / 1024 gives "16 GB".
QString SystemReport::memoryText(qint64 kibibytes) {
    const qint64 mebibytes = kibibytes / 1024;
    if (mebibytes < 1024) {
        return QStringLiteral("%1 MB").arg(mebibytes);
    }
    return QStringLiteral("%1 GB").arg((mebibytes + 512) / 1024);
}

QString SystemReport::uptimeText(const QByteArray& text) {
    bool ok = false;
    const double seconds = QString::fromLatin1(text.simplified().split(' ').value(0)).toDouble(&ok);
    // The negated range test also rejects NaN. "93784.5 …" gives 1 day, 2 hours and 3 minutes,
    // shown as "1 days, 2:03".
    if (!ok || !(seconds >= 0 && seconds <= 1e12)) {
        return {};
    }
    const auto total = static_cast<qint64>(seconds);
    const qint64 days = total / 86400;
    const qint64 hours = (total % 86400) / 3600;
    const qint64 minutes = (total % 3600) / 60;
    return QStringLiteral("%1 days, %2:%3").arg(days).arg(hours).arg(minutes, 2, 10, QChar(u'0'));
}

// The DMI product name comes first; the device-tree model is used when it is empty.
QString SystemReport::machineName() const {
    const auto product = parseSysfsText(read(QStringLiteral("sys/class/dmi/id/product_name")));
    if (!product.isEmpty()) {
        return product;
    }
    return parseSysfsText(read(QStringLiteral("proc/device-tree/model")));
}

// Keys are set only when known. machine_name and chip_type are the entries
// SupportDeskFormFields::hardwareTag reads.
plist::Dict SystemReport::hardwareItem() const {
    plist::Dict item;
    item.set("_name", "hardware_overview");
    const auto model = machineName();
    if (!model.isEmpty()) {
        item.set("machine_name", utf8(model));
    }
    const auto cpu = parseCpuInfo(read(QStringLiteral("proc/cpuinfo")));
    if (!cpu.modelName.isEmpty()) {
        item.set("chip_type", utf8(cpu.modelName));
    }
    if (cpu.processors > 0) {
        item.set("number_processors", cpu.processors);
    }
    if (const auto memory = parseMemTotalKiB(read(QStringLiteral("proc/meminfo")))) {
        item.set("physical_memory", utf8(memoryText(*memory)));
    }
    return item;
}

plist::Dict SystemReport::softwareItem() const {
    plist::Dict item;
    item.set("_name", "os_overview");
    auto osRelease = read(QStringLiteral("etc/os-release"));
    // /usr/lib/os-release is read only when /etc/os-release is missing or empty.
    if (osRelease.isEmpty()) {
        osRelease = read(QStringLiteral("usr/lib/os-release"));
    }
    const auto pretty = parseKeyValueText(osRelease).value(QStringLiteral("PRETTY_NAME"));
    if (!pretty.isEmpty()) {
        item.set("os_version", utf8(pretty));
    }
    const auto kernel = parseSysfsText(read(QStringLiteral("proc/sys/kernel/osrelease")));
    if (!kernel.isEmpty()) {
        item.set("kernel_version", utf8(QStringLiteral("Linux ") + kernel));
    }
    const auto uptime = uptimeText(read(QStringLiteral("proc/uptime")));
    if (!uptime.isEmpty()) {
        item.set("uptime", utf8(uptime));
    }
    return item;
}

QStringList SystemReport::cameraNames() const {
    QStringList names;
    for (const auto& device : entries(QStringLiteral("sys/class/video4linux"))) {
        const auto name = parseSysfsText(read(QStringLiteral("sys/class/video4linux/%1/name").arg(device)));
        if (!name.isEmpty()) {
            names << name;
        }
    }
    return names;
}

QStringList SystemReport::displayNames() const {
    QStringList names;
    for (const auto& connector : entries(QStringLiteral("sys/class/drm"))) {
        // A connector without a readable status file reads as empty and is left out.
        const auto status = parseSysfsText(read(QStringLiteral("sys/class/drm/%1/status").arg(connector)));
        if (status == QStringLiteral("connected")) {
            names << connector;
        }
    }
    return names;
}

// Each name becomes a dict holding only "_name". An empty list still produces its section, with
// empty "_items".
plist::Value SystemReport::namesSection(const char* dataType, const QStringList& names) const {
    plist::Array items;
    for (const auto& name : names) {
        plist::Dict item;
        item.set("_name", utf8(name));
        items.emplace_back(std::move(item));
    }
    return section(dataType, std::move(items));
}

plist::Value SystemReport::hardwareReport() const {
    return section("SPHardwareDataType", plist::Array{plist::Value(hardwareItem())});
}

plist::Value SystemReport::report() const {
    plist::Array all;
    // Each section is unwrapped from its one-element array, so the report is a flat array of
    // section dicts in a fixed order.
    const auto append = [&all](const plist::Value& one) { all.push_back(one.array()->front()); };
    append(hardwareReport());
    append(section("SPSoftwareDataType", plist::Array{plist::Value(softwareItem())}));
    append(namesSection("SPAudioDataType", parseSoundCards(read(QStringLiteral("proc/asound/cards")))));
    append(namesSection("SPCameraDataType", cameraNames()));
    append(namesSection("SPDisplaysDataType", displayNames()));
    append(namesSection("SPStorageDataType", parseMounts(read(QStringLiteral("proc/mounts")))));
    // The network section lists the interface names exactly as they appear in the folder.
    append(namesSection("SPNetworkDataType", entries(QStringLiteral("sys/class/net"))));
    return plist::Value(std::move(all));
}

QByteArray SystemReport::reportXML() const {
    return xmlOf(report());
}

QByteArray SystemReport::hardwareReportXML() const {
    return xmlOf(hardwareReport());
}
