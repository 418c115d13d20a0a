// qrv-preset: a small command-line front end of the preset store for tests and scripts.
// It works on the machine-wide presets folder (QRV_SYSTEM_SUPPORT_DIR moves it) and the
// session's keyring. Secrets are never printed.
#include "AtomicFile.h"
#include "Plist.h"
#include "QRVStreamingPreset.h"
#include "QRVStreamingPresetController.h"
#include "Uuid.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

// Maps each subcommand to one function that finds presets by exact name in the shared controller's
// list and calls the preset's own save, delete, encrypt or decrypt methods. byName returns the
// first match, so of two presets with the same name only the earlier one can be reached here.
// Wrong argument counts give status 2 through usage, and reported failures give 1 through fail.
// Save and import end in the preset's saveFile, and delete ends in deleteFile. Export writes only
// into the folder it is given.
int usage() {
    std::cerr << "usage:\n"
                 "  qrv-preset save NAME URL [STREAM_KEY] [--login LOGIN] [--password PASSWORD]\n"
                 "  qrv-preset id NAME\n"
                 "  qrv-preset list\n"
                 "  qrv-preset delete NAME\n"
                 "  qrv-preset export NAME PASSWORD FOLDER\n"
                 "  qrv-preset import FILE PASSWORD\n";
    return 2;
}

// Prints the error's description, domain and code so that a script can tell failures apart. Both
// overloads return 1.
int fail(const qrv::Error& e) {
    std::cerr << "qrv-preset: " << e.description << " (" << e.domain << " " << e.code << ")\n";
    return 1;
}

int fail(const std::string& text) {
    std::cerr << "qrv-preset: " << text << "\n";
    return 1;
}

// Returns nullptr when no preset has that name. save treats this as "create one", and every other
// caller reports it as a failure.
std::shared_ptr<QRVStreamingPreset> byName(const std::string& name) {
    for (auto& p : QRVStreamingPresetController::sharedController()->presets()) {
        if (p->name() == name) {
            return p;
        }
    }
    return nullptr;
}

int save(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        return usage();
    }
    // The URL is checked first, so a bad URL fails before any preset is found, created or changed.
    auto url = qrv::Url::parse(args[1]);
    if (!url) {
        return fail("not a URL: " + args[1]);
    }
    auto preset = byName(args[0]);
    if (!preset) {
        // What the editors fill a new custom destination with.
        preset = std::make_shared<QRVStreamingPreset>();
        preset->setName(args[0]);
        preset->setDestination("custom");
        preset->setVideoCodecName("H.264");
        preset->setVideoEncoderProfileName("High");
        preset->setVideoWidth(1920);
        preset->setVideoHeight(1080);
        preset->setVideoFramerate(30);
        preset->setVideoBitrate(4500);
        preset->setVideoQualityIndex(2);
        preset->setAudioCodecName("AAC");
        preset->setAudioSamplerate(48000);
        preset->setAudioBitrate(160);
        preset->setAudioChannelsNumber(2);
    }
    // The URL is replaced in every case. Login, password and stream key change only when given, so
    // updating an existing preset without them keeps its old values.
    preset->setUrl(url);
    // Options may come in any order after the URL, but the stream key is taken only as the third
    // word (i == 2). "save N URL --login L KEY" ends in usage because KEY sits at index 4.
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--login" && i + 1 < args.size()) {
            preset->setAuthLogin(args[++i]);
        } else if (args[i] == "--password" && i + 1 < args.size()) {
            preset->setAuthPassword(args[++i]);
        } else if (i == 2) {
            preset->setStreamKey(args[i]);
        } else {
            return usage();
        }
    }
    // saveFile returns an optional error, and an empty result means the file was written.
    if (auto e = preset->saveFile()) {
        return fail(*e);
    }
    return 0;
}

int id(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return usage();
    }
    auto preset = byName(args[0]);
    if (!preset) {
        return fail("no preset named " + args[0]);
    }
    std::cout << preset->uniqueID() << "\n";
    return 0;
}

// Lists every preset, including those whose file could not be read, with the load error's
// description appended after a tab.
int list() {
    for (const auto& p : QRVStreamingPresetController::sharedController()->presets()) {
        std::cout << p->name() << "\t" << p->uniqueID();
        if (auto e = p->loadError()) {
            std::cout << "\tunreadable: " << e->description;
        }
        std::cout << "\n";
    }
    return 0;
}

int remove(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return usage();
    }
    auto preset = byName(args[0]);
    if (!preset) {
        return fail("no preset named " + args[0]);
    }
    if (auto e = preset->deleteFile()) {
        return fail(*e);
    }
    return 0;
}

// Like the program's export: a copy under a new identity, secrets encrypted, written whole.
int exportPreset(const std::vector<std::string>& args) {
    if (args.size() != 3) {
        return usage();
    }
    auto source = byName(args[0]);
    if (!source) {
        return fail("no preset named " + args[0]);
    }
    // The new UUID and the encryption are applied to the copy object, not to source.
    auto copy = source->copy();
    copy->setUniqueID(qrv::makeUUID());
    if (!copy->encryptWithkey(args[1])) {
        return fail("the preset could not be encrypted");
    }
    // The path is only printed. The write itself takes the folder and the file name separately and
    // writes the settings as an XML plist.
    const std::string path = args[2] + "/" + copy->fileName();
    const std::string xml = qrv::plist::toXML(qrv::plist::Value(copy->settings()));
    if (auto e = qrv::files::writeAtomically(args[2], copy->fileName(), qrv::bytesFromString(xml))) {
        return fail(*e);
    }
    std::cout << path << "\n";
    return 0;
}

int importPreset(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        return usage();
    }
    // The checks run in order: readable file, mandatory settings, then password. Each failure
    // returns 1 before saveFile, so nothing is stored. missing receives the text that names what
    // is absent.
    auto preset = QRVStreamingPreset::initWithContentOfImportedFile(args[0]);
    if (auto e = preset->loadError()) {
        return fail(*e);
    }
    std::string missing;
    if (!preset->doesContainMandatorySettingsWithErrorString(&missing)) {
        return fail("invalid preset: " + missing);
    }
    if (!preset->decryptWithkey(args[1])) {
        return fail("invalid password for preset '" + preset->name() + "'");
    }
    if (auto e = preset->saveFile()) {
        return fail(*e);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "save") {
        return save(args);
    }
    if (command == "id") {
        return id(args);
    }
    // list is accepted only with no further words, and anything after it falls through to usage.
    // The other commands check their own counts.
    if (command == "list" && args.empty()) {
        return list();
    }
    if (command == "delete") {
        return remove(args);
    }
    if (command == "export") {
        return exportPreset(args);
    }
    if (command == "import") {
        return importPreset(args);
    }
    return usage();
}
