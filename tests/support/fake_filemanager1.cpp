// A small org.freedesktop.FileManager1 server for tests on a private session bus.
//   FAKE_FILEMANAGER1_LOG  file that receives one line "REVEALED <uri>" per item of each ShowItems
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>

#include <cstdio>

// D-Bus object that serves the three FileManager1 methods. registerObject with ExportAllSlots
// exports every public slot. All three slots only log the URIs they receive and never open
// anything.
class FakeFileManager1 : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) { log(uris, startupId); }
    void ShowFolders(const QStringList& uris, const QString& startupId) { log(uris, startupId); }
    void ShowItemProperties(const QStringList& uris, const QString& startupId) { log(uris, startupId); }

private:
    static void log(const QStringList& uris, const QString&) {
        QFile file(qEnvironmentVariable("FAKE_FILEMANAGER1_LOG"));
        if (file.fileName().isEmpty() || !file.open(QIODevice::Append)) {
            return;
        }
        for (const QString& uri : uris) {
            file.write("REVEALED " + uri.toUtf8() + "\n");
        }
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "fake_filemanager1: no session bus\n");
        return 1;
    }
    FakeFileManager1 server;
    // The object is registered before the name is claimed, so a client that sees the name already
    // finds the object. If another process owns the name, the program exits with 1.
    if (!bus.registerObject("/org/freedesktop/FileManager1", &server, QDBusConnection::ExportAllSlots) ||
        !bus.registerService("org.freedesktop.FileManager1")) {
        std::fprintf(stderr, "fake_filemanager1: cannot own org.freedesktop.FileManager1\n");
        return 1;
    }
    return app.exec();
}

#include "fake_filemanager1.moc"
