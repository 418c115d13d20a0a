// The presets list against the real preset store and keyring (inside with-keyring): the
// clicked-or-selected rule, the context menu, duplicates, renames from each way of opening the
// editor, save-error routing and the Delete key.
#include "CustomPresetViewController.h"
#include "EditPresetViewController.h"
#include "KeyringStepsTestSupport.h"
#include "KeyringTestSupport.h"
#include "PresetImportExport.h"
#include "PresetTableCellView.h"
#include "PresetViewController.h"
#include "PresetsListTestSupport.h"
#include "PresetsTestSupport.h"
#include "QRVDestinationButtonControl.h"
#include "QRVKeychain.h"
#include "QRVStreamingPresetController.h"
#include "TwitchPresetViewController.h"
#include "support/OtherUser.h"

#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using PresetPtr = std::shared_ptr<QRVStreamingPreset>;

std::optional<std::string> storedKey(const std::string& uniqueID) {
    return QRVKeychain::passwordForService("com.quorvelmedia.Velloria." + uniqueID + ".streamKey", uniqueID);
}

class PresetsListTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearTestPresetsFolder();
        transfer.setFilePanel(panel);
        transfer.setKeychainReauth(reauth);
        view = std::make_unique<PresetsViewController>(nullptr, &transfer);
        view->resize(420, 600);
        view->show();
        alerts->rows = [this] { return view->presetsArrayController()->rowCount(); };
    }
    void TearDown() override {
        view.reset();
        clearTestPresetsFolder();
    }

    // Saves presets of these names and lists them.
    void seed(std::initializer_list<std::string> names) {
        for (const auto& name : names) {
            ASSERT_FALSE(makeListPreset(name)->saveFile());
        }
        model().reloadPresets();
    }
    PresetsArrayController& model() { return *view->presetsArrayController(); }
    PresetPtr named(const std::string& name) {
        for (const auto& preset : model().arrangedObjects()) {
            if (preset->name() == name) {
                return preset;
            }
        }
        return nullptr;
    }
    void select(std::initializer_list<std::string> names) {
        PresetList presets;
        for (const auto& name : names) {
            presets.push_back(named(name));
        }
        model().setSelectedObjects(presets);
    }
    int rowOf(const std::string& name) { return model().indexOf(named(name)); }
    QPoint emptySpace() { return {20, view->tableView()->viewport()->height() - 5}; }

    // Renames the preset open in the sheet and applies.
    void renameInSheet(const QString& name) {
        auto* sheet = view->editPresetViewController();
        ASSERT_TRUE(sheet->isVisible());
        retype(sheet->presetViewController()->nameTextField(), name);
        QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
        ASSERT_FALSE(sheet->isVisible());
        ASSERT_TRUE(finishKeyringSteps());
    }

    ScopedAlerts alerts;
    std::shared_ptr<ScriptedFilePanel> panel = std::make_shared<ScriptedFilePanel>();
    std::shared_ptr<ScriptedReauth> reauth = std::make_shared<ScriptedReauth>();
    PresetImportExport transfer;
    std::unique_ptr<PresetsViewController> view;
};

TEST_F(PresetsListTest, DeleteFollowsTheClickedOrSelectedRule) {
    struct Row {
        const char* name;
        std::initializer_list<std::string> selected;
        const char* clicked; // nullptr: the Delete key, no right-click
        int answer;
        const char* informative; // nullptr: no alert
        std::vector<std::string> left;
    };
    const char* singular = "Do you really want to delete the selected preset ? This action cannot be undone.";
    const char* plural = "Do you really want to delete the selected presets ? This action cannot be undone.";
    const Row rows[] = {
        {"right-click outside the selection", {"A", "B"}, "C", 1000, singular, {"A", "B"}},
        {"right-click inside the selection", {"A", "B"}, "A", 1000, plural, {"C"}},
        {"Delete key, nothing selected", {}, nullptr, 1000, nullptr, {"A", "B", "C"}},
        {"Delete key, one selected, Cancel", {"B"}, nullptr, 1001, singular, {"A", "B", "C"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearTestPresetsFolder();
        seed({"A", "B", "C"});
        alerts->alerts.clear();
        alerts->answers = {row.answer};
        select(row.selected);
        if (row.clicked) {
            runContextMenu(*view, rowCenter(*view, rowOf(row.clicked)),
                           "deletePresetMenuItemDisabledIfNoSelection");
        } else {
            view->tableView()->setFocus();
            QTest::keyClick(view->tableView(), Qt::Key_Delete);
        }
        ASSERT_TRUE(finishKeyringSteps());
        if (row.informative) {
            ASSERT_EQ(alerts->alerts.size(), 1u);
            EXPECT_EQ(alerts->alerts[0].message, "Warning !");
            EXPECT_EQ(alerts->alerts[0].informative, row.informative);
            EXPECT_EQ(alerts->alerts[0].buttons, QStringList({"Delete", "Cancel"}));
            EXPECT_EQ(alerts->alerts[0].style, AlertStyle::Warning);
        } else {
            EXPECT_TRUE(alerts->alerts.empty());
        }
        EXPECT_EQ(listedNames(model()), row.left);
        for (const char* name : {"A", "B", "C"}) {
            const bool listed = std::find(row.left.begin(), row.left.end(), name) != row.left.end();
            EXPECT_EQ(testPresetFileExists(std::string(name) + ".plist"), listed) << name;
        }
        if (row.answer == 1000 && row.informative) {
            EXPECT_TRUE(model().selectedObjects().empty());
        }
    }
}

TEST_F(PresetsListTest, ContextMenuEnablesItemsByWhatItTargets) {
    seed({"A", "B"});
    struct Row {
        const char* name;
        bool selectA;
        bool onRow;
        bool selectionItems, rightClickItems;
    };
    const Row rows[] = {
        {"empty space, no selection", false, false, false, false},
        {"empty space, a selection", true, false, true, false},
        {"on a row", false, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model().setSelectedObjects(row.selectA ? PresetList{named("A")} : PresetList{});
        int checked = 0;
        runContextMenu(*view, row.onRow ? rowCenter(*view, 1) : emptySpace(), {}, [&](QMenu* menu) {
            for (QAction* action : menu->actions()) {
                const QString id = action->objectName();
                if (id.endsWith("DisabledIfNoSelection")) {
                    EXPECT_EQ(action->isEnabled(), row.selectionItems) << id.toStdString();
                    ++checked;
                } else if (id.endsWith("DisabledIfNoRightClick")) {
                    EXPECT_EQ(action->isEnabled(), row.rightClickItems) << id.toStdString();
                    ++checked;
                } else if (!id.isEmpty()) {
                    EXPECT_TRUE(action->isEnabled()) << id.toStdString();
                }
            }
        });
        // duplicate, export, delete; edit, open.
        EXPECT_EQ(checked, 5);
        EXPECT_EQ(view->clickedRow(), -1);
    }
}

// The mouse press of a right click does not select: empty space keeps the selection (so its
// items stay usable) and an unselected row is targeted by the menu alone.
TEST_F(PresetsListTest, RightClickLeavesTheSelectionAlone) {
    seed({"A", "B", "C"});
    QWidget* viewport = view->tableView()->viewport();
    for (const QPoint& at : {emptySpace(), rowCenter(*view, 2)}) {
        model().setSelectedObjects({named("A"), named("B")});
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
        EXPECT_EQ(model().selectedObjects(), (PresetList{named("A"), named("B")}));
    }
}

TEST_F(PresetsListTest, DuplicatesGetNewIdentifiersAndUniqueCopyNames) {
    struct Row {
        const char* name;
        std::initializer_list<std::string> listed;
        std::initializer_list<std::string> selected;
        std::vector<std::string> after;
    };
    const Row rows[] = {
        {"first copy", {"Studio"}, {"Studio"}, {"Studio", "Studio copy 1"}},
        {"second copy",
         {"Studio", "Studio copy 1"},
         {"Studio"},
         {"Studio", "Studio copy 1", "Studio copy 2"}},
        {"two at once",
         {"Studio", "Studio copy 1"},
         {"Studio", "Studio copy 1"},
         {"Studio", "Studio copy 1", "Studio copy 2", "Studio copy 3"}},
        {"name ending in copy", {"Main copy"}, {"Main copy"}, {"Main copy", "Main copy copy 1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearTestPresetsFolder();
        seed(row.listed);
        std::set<std::string> ids;
        for (const auto& preset : model().arrangedObjects()) {
            ids.insert(preset->uniqueID());
        }
        select(row.selected);
        runContextMenu(*view, emptySpace(), "duplicatePresetMenuItemDisabledIfNoSelection");
        ASSERT_TRUE(finishKeyringSteps());
        EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
        EXPECT_EQ(listedNames(model()), row.after);
        // Every copy is saved under its name, with an identifier of its own.
        for (const auto& preset : model().arrangedObjects()) {
            EXPECT_TRUE(testPresetFileExists(preset->fileName())) << preset->name();
            ids.insert(preset->uniqueID());
        }
        EXPECT_EQ(ids.size(), row.after.size());
    }
}

// A copy's name is free only when neither the list nor the presets folder holds it at that moment:
// whatever was put at "Main copy 1.plist" after the list was read (another user's file, a link, a
// folder, a file of the user's own), Duplicate takes "Main copy 2" and leaves that thing as it is.
// With nothing there, the copy takes "Main copy 1".
TEST_F(PresetsListTest, DuplicateTakesANameNothingInTheFolderHolds) {
    enum class Planted { Nothing, AnotherUsersFile, Link, Folder, OwnFile };
    struct Row {
        const char* name;
        Planted planted;
        std::string copyName;
        // The preset duplicated (listed beside "Main" when it is another), and the name at which
        // something is put after the list was read.
        std::string source = "Main";
        std::string at = "Main copy 1";
    };
    const Row rows[] = {
        {"nothing there", Planted::Nothing, "Main copy 1"},
        {"another user's file", Planted::AnotherUsersFile, "Main copy 2"},
        {"a link", Planted::Link, "Main copy 2"},
        {"a folder", Planted::Folder, "Main copy 2"},
        {"an own file that is not listed", Planted::OwnFile, "Main copy 2"},
        {"a copy duplicated, another user's file at the next copy name", Planted::AnotherUsersFile,
         "Main copy 3", "Main copy 1", "Main copy 2"},
        // The list and the editor take names in their composed form: the decomposed twin of the
        // next copy name is that name.
        {"an own file at the next copy name in its decomposed form", Planted::OwnFile, "Zo\u00eb copy 2",
         "Zo\u00eb", "Zoe\u0308 copy 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.planted == Planted::AnotherUsersFile && ::geteuid() != 0) {
            std::cout << "skipped: another user's file needs root" << std::endl;
            continue;
        }
        clearTestPresetsFolder();
        alerts->alerts.clear();
        auto main = makeListPreset("Main", "main-key");
        ASSERT_FALSE(main->saveFile());
        std::vector<std::string> listed{"Main"};
        if (row.source != "Main") {
            ASSERT_FALSE(makeListPreset(row.source, "main-key")->saveFile());
            listed.push_back(row.source);
        }
        model().reloadPresets();
        ASSERT_EQ(listedNames(model()), listed);
        // Put there after the list was read.
        const std::string at = testPresetsFolder() + "/" + row.at + ".plist";
        const std::string elsewhere = testPresetsFolder() + "/../elsewhere";
        const char* const text = "not a preset of this list\n";
        switch (row.planted) {
        case Planted::Nothing:
            break;
        case Planted::AnotherUsersFile: {
            // The other user reaches the presets folder as every user of the machine does.
            const std::filesystem::path folder = testPresetsFolder();
            for (const auto& up : {folder.parent_path(), folder.parent_path().parent_path()}) {
                ASSERT_EQ(::chmod(up.c_str(), 0755), 0);
            }
            const char* const path = at.c_str();
            ASSERT_EQ(qrvtest::asOtherUser([path, text] {
                          const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
                          const ssize_t size = ssize_t(std::strlen(text));
                          return fd >= 0 && ::write(fd, text, size_t(size)) == size && ::close(fd) == 0 ? 0
                                                                                                        : 1;
                      }),
                      0);
            break;
        }
        case Planted::Link:
            std::filesystem::create_symlink(elsewhere, at);
            break;
        case Planted::Folder:
            std::filesystem::create_directory(at);
            break;
        case Planted::OwnFile: {
            QFile own(QString::fromStdString(at));
            ASSERT_TRUE(own.open(QIODevice::WriteOnly));
            own.write(text);
            break;
        }
        }
        struct stat plantedBefore {};
        const bool planted = ::lstat(at.c_str(), &plantedBefore) == 0;
        ASSERT_EQ(planted, row.planted != Planted::Nothing);

        select({row.source});
        view->duplicateSelectedPresets();
        ASSERT_TRUE(finishKeyringSteps());
        QCoreApplication::processEvents();

        EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
        listed.push_back(row.copyName);
        EXPECT_EQ(listedNames(model()), listed);
        const auto copy =
            QRVStreamingPreset::initWithContentOfFile(testPresetsFolder() + "/" + row.copyName + ".plist");
        EXPECT_FALSE(copy->loadError());
        EXPECT_EQ(copy->url() ? copy->url()->absoluteString() : "", main->url()->absoluteString());
        EXPECT_NE(copy->uniqueID(), main->uniqueID());
        EXPECT_EQ(storedKey(copy->uniqueID()), "main-key");
        if (!planted) {
            continue;
        }
        // What stood at the name stands there as it was.
        struct stat plantedAfter {};
        ASSERT_EQ(::lstat(at.c_str(), &plantedAfter), 0);
        EXPECT_EQ(plantedAfter.st_ino, plantedBefore.st_ino);
        EXPECT_EQ(plantedAfter.st_uid, plantedBefore.st_uid);
        EXPECT_EQ(plantedAfter.st_mode, plantedBefore.st_mode);
        if (row.planted == Planted::Link) {
            EXPECT_EQ(std::filesystem::read_symlink(at), elsewhere);
            EXPECT_FALSE(std::filesystem::exists(elsewhere));
        } else if (row.planted != Planted::Folder) {
            EXPECT_EQ(readTestPresetFile(row.at + ".plist"), text);
        }
    }
}

TEST_F(PresetsListTest, RenameFromEachWayOfOpeningTheEditorLeavesOneFile) {
    const std::string key = "rename-key-" + std::to_string(::getpid());
    auto original = makeListPreset("Alpha", key);
    ASSERT_FALSE(original->saveFile());
    const std::string id = original->uniqueID();
    model().reloadPresets();

    struct Way {
        const char* name;
        std::function<void()> open;
    };
    const Way ways[] = {
        {"context menu",
         [&] { runContextMenu(*view, rowCenter(*view, 0), "editPresetMenuItemDisabledIfNoRightClick"); }},
        {"double-click",
         [&] {
             const QPoint pos = rowCenter(*view, 0) - QPoint(100, 0);
             QTest::mouseClick(view->tableView()->viewport(), Qt::LeftButton, {}, pos);
             QTest::mouseDClick(view->tableView()->viewport(), Qt::LeftButton, {}, pos);
         }},
        {"row button",
         [&] {
             const QRect rect = view->tableView()->visualRect(model().index(0, 0));
             QTest::mouseClick(view->tableView()->viewport(), Qt::LeftButton, {},
                               PresetTableCellView::settingsButtonRect(rect).center());
         }},
    };
    std::string current = "Alpha";
    int n = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        way.open();
        ASSERT_TRUE(finishKeyringSteps());
        ASSERT_EQ(view->indexOfEditedPreset(), 0);
        const std::string next = "Renamed " + std::to_string(++n);
        renameInSheet(QString::fromStdString(next));
        EXPECT_FALSE(view->indexOfEditedPreset());
        EXPECT_EQ(listedNames(model()), std::vector<std::string>{next});
        EXPECT_TRUE(testPresetFileExists(next + ".plist"));
        EXPECT_FALSE(testPresetFileExists(current + ".plist"));
        EXPECT_EQ(QDir(QString::fromStdString(testPresetsFolder())).entryList(QDir::Files).size(), 1);
        // Same preset, same secrets.
        EXPECT_EQ(model().presetAt(0)->uniqueID(), id);
        EXPECT_EQ(storedKey(id), key);
        current = next;
    }
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();

    // Cancel, then a new preset: added, nothing replaced.
    view->editPreset(model().presetAt(0));
    ASSERT_TRUE(finishKeyringSteps());
    QTest::mouseClick(view->editPresetViewController()->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(view->indexOfEditedPreset());
    view->newPreset();
    auto* sheet = view->editPresetViewController();
    QTest::mouseClick(sheet->destinationButton("custom"), Qt::LeftButton);
    auto* editor = sheet->presetViewController();
    retype(editor->nameTextField(), "Fresh");
    auto* host = editor->findChild<QLineEdit*>("hostTextField");
    ASSERT_NE(host, nullptr);
    pasteInto(host, "rtmp://127.0.0.1:1935/live/fresh-key");
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(finishKeyringSteps());
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
    EXPECT_EQ(listedNames(model()), (std::vector<std::string>{"Fresh", current}));
}

// Save errors reach the user after the action (and the reload after an apply) has finished.
TEST_F(PresetsListTest, StoreErrorOfAnApplyShowsTheGeneralAlertAfterTheReload) {
    seed({"Kept"});
    QString refusedFolder;
    {
        UnreachablePresetsFolder unreachable;
        refusedFolder = unreachable.supportPath();
        view->didApplyPreset(makeListPreset("Unsaved"));
        EXPECT_TRUE(alerts->alerts.empty()) << "shown before the action finished";
        ASSERT_TRUE(finishKeyringSteps());
    }
    QTest::qWait(0);
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts->alerts.size(), 1u);
    EXPECT_EQ(alerts->alerts[0].message, "Error saving your preset");
    // The store's error follows the general text: it names the folder it could not make.
    const QString informative = alerts->alerts[0].informative;
    EXPECT_TRUE(informative.startsWith("Reopen the streaming preset, and check your settings again\n" +
                                       refusedFolder))
        << informative.toStdString();
    // After the reload: the list shows what the folder holds.
    EXPECT_EQ(alerts->alerts[0].listedRows, 1);
    EXPECT_EQ(listedNames(model()), std::vector<std::string>{"Kept"});
}

TEST_F(PresetsListTest, OpenInTextEditorHandsThePresetFileToTheOpener) {
    seed({"Opened"});
    for (const bool opens : {true, false}) {
        QStringList asked;
        view->setOpener([&](const QString& path) {
            asked << path;
            return opens;
        });
        testing::internal::CaptureStdout();
        runContextMenu(*view, rowCenter(*view, 0), "openPresetInTextEditorMenuItemDisabledIfNoRightClick");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(asked, QStringList{QString::fromStdString(testPresetsFolder() + "/Opened.plist")});
        EXPECT_EQ(out, opens ? "Opened.plist successfully opened with default app\n"
                             : "Error: Opened.plist cannot be opened\n");
    }
    EXPECT_TRUE(alerts->alerts.empty());
}

TEST_F(PresetsListTest, OtherKeysMoveThroughTheRows) {
    seed({"A", "B"});
    select({"A"});
    view->tableView()->setCurrentIndex(model().index(0, 0));
    view->tableView()->setFocus();
    QTest::keyClick(view->tableView(), Qt::Key_Down);
    EXPECT_EQ(model().selectedObjects(), PresetList{named("B")});
    QTest::keyClick(view->tableView(), Qt::Key_Backspace);
    ASSERT_TRUE(finishKeyringSteps());
    ASSERT_EQ(alerts->alerts.size(), 1u);
    EXPECT_EQ(listedNames(model()), std::vector<std::string>{"A"});
}

// A folder in the place of the preset's file: even root cannot unlink it.
void blockPresetFile(const std::string& name) {
    const std::string path = testPresetsFolder() + "/" + name + ".plist";
    std::filesystem::remove(path);
    std::filesystem::create_directories(path + "/inside");
}

std::string cannotRemove(const std::string& name) {
    return testPresetsFolder() + "/" + name + ".plist: Is a directory";
}

const std::string kSaveFailedText = "Reopen the streaming preset, and check your settings again";

// For its scope, a write that would make a file of this process longer fails (EFBIG): a file
// that cannot be written, whoever runs the test.
class NoFileMayGrow {
public:
    NoFileMayGrow() {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoFileMayGrow() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    NoFileMayGrow(const NoFileMayGrow&) = delete;
    NoFileMayGrow& operator=(const NoFileMayGrow&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

// Presets whose files cannot be removed stay listed and keep their secrets (they come back at
// the next listing and must still work); one alert after the action names every such file.
TEST_F(PresetsListTest, UndeletablePresetsStayListedAndOneAlertNamesThem) {
    auto stuck = makeListPreset("Stuck", "stuck-key");
    ASSERT_FALSE(stuck->saveFile());
    seed({"Also stuck", "Gone"});
    blockPresetFile("Stuck");
    blockPresetFile("Also stuck");
    select({"Also stuck", "Gone", "Stuck"});
    view->deleteSelectedPresets();
    ASSERT_EQ(alerts->messages(), QStringList{"Warning !"});
    ASSERT_TRUE(finishKeyringSteps());
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts->alerts.size(), 2u) << alerts->messages().join("|").toStdString();
    EXPECT_EQ(alerts->alerts[1].message, "Error deleting the presets");
    EXPECT_EQ(alerts->alerts[1].informative.toStdString(),
              cannotRemove("Also stuck") + "\n" + cannotRemove("Stuck"));
    EXPECT_EQ(listedNames(model()), (std::vector<std::string>{"Also stuck", "Stuck"}));
    EXPECT_FALSE(testPresetFileExists("Gone.plist"));
    EXPECT_EQ(storedKey(stuck->uniqueID()), "stuck-key");
}

// Renamed in the editor, a preset whose file under the former name cannot be removed is listed
// under both names, as the folder holds both, and the alert names the file that stayed.
TEST_F(PresetsListTest, RenamedPresetWhoseOldFileStaysIsListedTwice) {
    seed({"Before"});
    blockPresetFile("Before");
    view->editPreset(model().presetAt(0));
    ASSERT_TRUE(finishKeyringSteps());
    renameInSheet("After");
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts->alerts.size(), 1u) << alerts->messages().join("|").toStdString();
    EXPECT_EQ(alerts->alerts[0].message, "Error saving your preset");
    EXPECT_EQ(alerts->alerts[0].informative.toStdString(), kSaveFailedText + "\n" + cannotRemove("Before"));
    EXPECT_TRUE(testPresetFileExists("After.plist"));
    EXPECT_EQ(listedNames(model()), (std::vector<std::string>{"After", "Before"}));
}

} // namespace

namespace {

// Started without a language (LANG unset), the list still sorts digit runs by value.
TEST_F(PresetsListTest, ListSortsNumbersByValueInTheCLocale) {
    const QLocale saved;
    QLocale::setDefault(QLocale::c());
    seed({"Preset 10", "Preset 2", "preset 1", "B"});
    QLocale::setDefault(saved);
    EXPECT_EQ(listedNames(model()), (std::vector<std::string>{"B", "preset 1", "Preset 2", "Preset 10"}));
}

// Every paint asks a row for its destination picture. The same picture must come back as the
// same shared image, or the cell painter's scaled-icon cache (keyed by the image) gains an entry
// and a fresh decode at every paint.
TEST_F(PresetsListTest, DestinationPictureIsTheSameImageAtEveryPaint) {
    seed({"A"});
    const QModelIndex index = model().index(0, 0);
    const QImage first = model().data(index, Qt::DecorationRole).value<QImage>();
    const QImage again = model().data(index, Qt::DecorationRole).value<QImage>();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
}

} // namespace

namespace {

// A locked keyring (no prompt can open it here): the copy's secrets cannot be stored, so no copy
// is kept. The user is told after the action that it was not saved, and the listed presets stay
// as they were.
// A preset file of this user's that others may have changed (they may write it, or it has a second
// name) and another user who opened it for writing while it let them, keeping the descriptor. The
// editor says so and why, shows no key from the keyring, and asks the user to check the server and
// type the key; Apply then saves a fresh file of the user's alone, under a new identifier, that the
// held descriptor no longer reaches; the key the old identifier had in the keyring is left alone.
// Rows: a file everyone may write; one its group may write, that group being the user's primary
// group and the other account's too; one made 0644 again but with a second name; a file everyone
// may write, renamed in the editor (its old name goes, and nothing is written through it).
TEST_F(PresetsListTest, AFileOthersMayHaveChangedIsToldAndApplySavesItFresh) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root";
    }
    // The other user's way to the presets folder.
    const std::filesystem::path folder = testPresetsFolder();
    ASSERT_EQ(::chmod(folder.parent_path().parent_path().c_str(), 0755), 0);
    const std::string path = folder / "Loose.plist";
    const std::string second = folder / "second";
    const auto keyField = [this] {
        return view->editPresetViewController()->presetViewController()->findChild<QLineEdit*>(
            "streamKeyTextField");
    };
    const auto hostField = [this] {
        return view->editPresetViewController()->presetViewController()->findChild<QLineEdit*>(
            "hostTextField");
    };
    struct Row {
        const char* what;
        qrvtest::WriterAlreadyIn how;
        const char* because;
        const char* savedAs = "Loose";
    };
    const Row rows[] = {
        {"0666", {0666, qrvtest::kOtherUser, false}, "other users may write it"},
        {"0664, the user's primary group", {0664, ::getegid(), false}, "other users may write it"},
        {"0644 with a second name", {0666, qrvtest::kOtherUser, true}, "it has a second name"},
        {"0666, renamed", {0666, qrvtest::kOtherUser, false}, "other users may write it", "Renamed"},
    };
    auto* sheet = view->editPresetViewController();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        alerts->alerts.clear();
        auto original = makeListPreset("Loose", "loose-key");
        ASSERT_FALSE(original->saveFile());
        const auto writer = qrvtest::letWriterIn(row.how, path, second, "127.0.0.1", "elsewhere.example");
        ASSERT_NE(writer, nullptr);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);

        model().reloadPresets();
        view->editPreset(named("Loose"));
        ASSERT_TRUE(finishKeyringSteps());
        ASSERT_TRUE(sheet->isVisible());
        ASSERT_NE(keyField(), nullptr);
        EXPECT_TRUE(keyField()->text().isEmpty());
        EXPECT_EQ(hostField()->text(), "elsewhere.example");
        ASSERT_TRUE(sheet->noteLabel()->isVisible());
        EXPECT_EQ(sheet->noteLabel()->text(),
                  QString::fromStdString("Others may have changed the file of the preset “Loose” (“" + path +
                                         "”): " + row.because +
                                         ". Its secrets are not read from your keyring. Check its server and "
                                         "type its key: Apply saves it as a fresh file of yours alone."));
        retype(hostField(), "127.0.0.1");
        retype(keyField(), "typed-key");
        const std::string savedAs = std::string(row.savedAs) + ".plist";
        if (savedAs != "Loose.plist") {
            retype(sheet->presetViewController()->nameTextField(), row.savedAs);
        }
        QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
        ASSERT_TRUE(finishKeyringSteps());
        QCoreApplication::processEvents();
        EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
        EXPECT_FALSE(sheet->isVisible());
        const std::string saved = readTestPresetFile(savedAs);
        ASSERT_FALSE(saved.empty());

        ASSERT_EQ(writer->writeThrough("their bytes"), 0);
        EXPECT_EQ(readTestPresetFile(savedAs), saved);
        struct stat after {};
        ASSERT_EQ(::stat((folder / savedAs).c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 07777, 0644u);
        EXPECT_EQ(after.st_nlink, 1u);
        EXPECT_EQ(listedNames(model()), std::vector<std::string>{row.savedAs});
        const PresetPtr listed = named(row.savedAs);
        ASSERT_NE(listed, nullptr);
        EXPECT_TRUE(listed->readsThisUsersKeyring());
        EXPECT_NE(listed->uniqueID(), original->uniqueID());
        ASSERT_TRUE(listed->url());
        EXPECT_EQ(listed->url()->absoluteString(), "rtmp://127.0.0.1:1935/live");
        EXPECT_EQ(storedKey(listed->uniqueID()), "typed-key");
        EXPECT_EQ(storedKey(original->uniqueID()), "loose-key");
        EXPECT_EQ(saved.find("typed-key"), std::string::npos);
        // The old file went with every name it had in the folder.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(second)));
        std::filesystem::remove(second);
        std::filesystem::remove(folder / savedAs);
    }
}

// A Duplicate of a preset whose file others may have changed is the user's own, under an
// identifier of its own, with only what that file holds: nothing is read from the keyring under
// the identifier the file gave.
TEST_F(PresetsListTest, ADuplicateOfAFileOthersMayHaveChangedReadsNothingOfItsIdentifier) {
    auto original = makeListPreset("Loose", "loose-key");
    ASSERT_FALSE(original->saveFile());
    ASSERT_EQ(::chmod((testPresetsFolder() + "/Loose.plist").c_str(), 0666), 0);
    model().reloadPresets();
    select({"Loose"});
    view->duplicateSelectedPresets();
    ASSERT_TRUE(finishKeyringSteps());
    QCoreApplication::processEvents();
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
    model().reloadPresets();
    const PresetPtr copy = named("Loose copy 1");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->uniqueID(), original->uniqueID());
    EXPECT_EQ(storedKey(copy->uniqueID()), std::nullopt);
    EXPECT_EQ(copy->streamKey(), std::nullopt);
    EXPECT_EQ(storedKey(original->uniqueID()), "loose-key");
}

// Deleting a preset whose file others may have changed removes the file, the user's own, with
// every other name it has in the folder, and nothing of the keyring on its word: its identifier
// may be another preset's. Rows: a file others may write; one with a second name in the folder,
// listed as a preset of its own, which goes from the folder and the list with it.
TEST_F(PresetsListTest, DeletingAFileOthersMayHaveChangedLeavesTheKeyring) {
    struct Row {
        const char* what;
        mode_t mode;
        const char* secondName; // nullptr: none
    };
    const Row rows[] = {
        {"0666", 0666, nullptr},
        {"0644 with a second name", 0644, "Loose twin"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto original = makeListPreset("Loose", "loose-key");
        ASSERT_FALSE(original->saveFile());
        const std::string path = testPresetsFolder() + "/Loose.plist";
        ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
        if (row.secondName) {
            std::filesystem::create_hard_link(path, testPresetsFolder() + "/" + row.secondName + ".plist");
        }
        model().reloadPresets();
        EXPECT_EQ(listedNames(model()).size(), row.secondName ? 2u : 1u);
        alerts->answers = {AlertFirstButtonReturn}; // "Delete"
        alerts->alerts.clear();
        select({"Loose"});
        view->deleteSelectedPresets();
        ASSERT_TRUE(finishKeyringSteps());
        QCoreApplication::processEvents();
        EXPECT_EQ(alerts->messages(), QStringList{"Warning !"});
        EXPECT_FALSE(testPresetFileExists("Loose.plist"));
        if (row.secondName) {
            EXPECT_FALSE(testPresetFileExists(std::string(row.secondName) + ".plist"));
        }
        EXPECT_TRUE(model().arrangedObjects().empty());
        EXPECT_EQ(storedKey(original->uniqueID()), "loose-key");
    }
}

TEST_F(PresetsListTest, DuplicateWithTheKeyringLockedShowsTheKeyringAlert) {
    auto studio = makeListPreset("Studio", "studio-key");
    ASSERT_FALSE(studio->saveFile());
    model().reloadPresets();
    const std::string before = readTestPresetFile("Studio.plist");
    select({"Studio"});
    ASSERT_EQ(named("Studio")->streamKey(), "studio-key");
    ASSERT_TRUE(qrvtest::lockDefaultCollection());
    view->duplicateSelectedPresets();
    EXPECT_TRUE(alerts->alerts.empty()) << "shown before the action finished";
    ASSERT_TRUE(finishKeyringSteps());
    QCoreApplication::processEvents();
    ASSERT_TRUE(qrvtest::unlockDefaultCollection());
    ASSERT_EQ(alerts->alerts.size(), 1u);
    EXPECT_EQ(alerts->alerts[0].message, "Error saving your preset");
    EXPECT_EQ(alerts->alerts[0].informative, kKeychainNotSavedText);
    EXPECT_EQ(readTestPresetFile("Studio.plist"), before);
    EXPECT_EQ(storedKey(studio->uniqueID()), "studio-key");
    EXPECT_EQ(readTestPresetFile("Studio copy 1.plist").find("studio-key"), std::string::npos);
}

// A key pressed on the control that has the focus in the active window, and the event loop's
// turn after it.
void pressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, Qt::Key(key), modifiers);
    QCoreApplication::processEvents();
}

// Presses Tab until the focus is on a control that fits, at most a round of the window.
template <typename Fits> bool tabTo(Fits fits) {
    for (int i = 0; i < 40 && !fits(QApplication::focusWidget()); ++i) {
        pressKey(Qt::Key_Tab);
    }
    return fits(QApplication::focusWidget());
}

TEST_F(PresetsListTest, ReturnOpensTheSelectedPresetAsADoubleClickDoes) {
    seed({"A", "B"});
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto* sheet = view->editPresetViewController();
    // Nothing selected: nothing opens.
    view->tableView()->setFocus();
    pressKey(Qt::Key_Return);
    ASSERT_TRUE(finishKeyringSteps());
    EXPECT_FALSE(sheet->isVisible());

    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        select({"B"});
        view->tableView()->setCurrentIndex(model().index(rowOf("B"), 0));
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        view->tableView()->setFocus();
        pressKey(key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        ASSERT_TRUE(finishKeyringSteps());
        ASSERT_TRUE(sheet->isVisible());
        EXPECT_EQ(view->indexOfEditedPreset(), rowOf("B"));
        EXPECT_EQ(sheet->presetViewController()->nameTextField()->text(), "B");
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_FALSE(sheet->isVisible());
    }
    EXPECT_EQ(listedNames(model()), (std::vector<std::string>{"A", "B"}));
}

// A new user without a mouse: + from the list, the custom tile, the fields typed in the order
// shown, Apply; the preset is listed and its stream key is in the keyring, not in its file.
TEST_F(PresetsListTest, ACustomPresetMadeWithTheKeyboardAlone) {
    const std::string key = "keyboard-key-" + std::to_string(::getpid());
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->tableView()->setFocus();
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == static_cast<QWidget*>(view->addButton()); }));
    pressKey(Qt::Key_Space);
    auto* sheet = view->editPresetViewController();
    ASSERT_TRUE(sheet->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));

    const auto focusedTile = [] {
        return qobject_cast<QRVDestinationButtonControl*>(QApplication::focusWidget());
    };
    ASSERT_TRUE(tabTo([&](QWidget*) { return focusedTile() != nullptr; }));
    for (int i = 0; i < 6 && focusedTile()->identifier() != "custom"; ++i) {
        pressKey(Qt::Key_Right);
    }
    ASSERT_EQ(focusedTile()->identifier(), "custom");
    pressKey(Qt::Key_Return);
    auto* editor = sheet->presetViewController();
    ASSERT_NE(qobject_cast<CustomPresetViewController*>(editor), nullptr);

    pressKey(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), editor->nameTextField());
    pressKey(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "Keyboard Made");
    pressKey(Qt::Key_Tab); // the protocol, RTMP
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "protocolPopUpButton");
    pressKey(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "hostTextField");
    QTest::keyClicks(QApplication::focusWidget(), "127.0.0.1");
    pressKey(Qt::Key_Tab); // the port, 1935 already
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "portTextField");
    pressKey(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "applicationTextField");
    QTest::keyClicks(QApplication::focusWidget(), "live");
    pressKey(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "streamKeyTextField");
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(key));
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == static_cast<QWidget*>(sheet->applyButton()); }));
    pressKey(Qt::Key_Space);

    ASSERT_TRUE(QTest::qWaitFor([&] { return named("Keyboard Made") != nullptr; }, 10000))
        << alerts->messages().join("|").toStdString();
    EXPECT_FALSE(sheet->isVisible());
    const PresetPtr made = named("Keyboard Made");
    EXPECT_EQ(made->destination(), "custom");
    ASSERT_TRUE(made->url());
    EXPECT_EQ(made->url()->absoluteString(), "rtmp://127.0.0.1:1935/live");
    EXPECT_EQ(storedKey(made->uniqueID()), key);
    const std::string file = readTestPresetFile("Keyboard Made.plist");
    EXPECT_FALSE(file.empty());
    EXPECT_EQ(file.find(key), std::string::npos);
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();

    // The list takes no input while the save waits for the keyring; then the keyboard goes on
    // where it was, on +.
    ASSERT_TRUE(finishKeyringSteps());
    // No window manager here gives the list's window back its activation.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(view->addButton()));
    pressKey(Qt::Key_Space);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(view->indexOfEditedPreset(), std::nullopt);
}

} // namespace

namespace {

// A new user makes a Twitch preset: the Twitch tile, a name and the stream key typed, Apply. A
// blank typed into the key is marked and Apply refused until it goes. The preset publishes to
// Twitch's ingest, its key goes to the keyring and not into the file; opened again, the editor
// has the key, hidden until asked for.
TEST_F(PresetsListTest, ATwitchPresetIsMadeFromItsTileWithItsStreamKey) {
    const std::string key = "live_" + std::to_string(::getpid()) + "_a34ub37c8ajv98a0";
    view->newPreset();
    auto* sheet = view->editPresetViewController();
    ASSERT_TRUE(sheet->isVisible());
    QTest::mouseClick(sheet->destinationButton("twitch"), Qt::LeftButton);
    auto* editor = qobject_cast<TwitchPresetViewController*>(sheet->presetViewController());
    ASSERT_NE(editor, nullptr);
    retype(editor->nameTextField(), "My Twitch");
    QLineEdit* keyField = editor->streamKeyTextField();
    keyField->setFocus();
    QTest::keyClicks(keyField, QString::fromStdString(key) + " ");
    EXPECT_TRUE(keyField->property("fieldInvalid").toBool());
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(alerts->alerts.size(), 1u) << alerts->messages().join("|").toStdString();
    alerts->alerts.clear();

    QTest::keyClick(keyField, Qt::Key_Backspace);
    EXPECT_FALSE(keyField->property("fieldInvalid").toBool());
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(finishKeyringSteps());
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
    const PresetPtr made = named("My Twitch");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->destination(), "twitch");
    ASSERT_TRUE(made->url());
    EXPECT_EQ(made->url()->absoluteString(), "rtmps://ingest.global-contribute.live-video.net:443/app");
    EXPECT_EQ(storedKey(made->uniqueID()), key);
    const std::string file = readTestPresetFile("My Twitch.plist");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.find(key), std::string::npos);

    view->editPreset(made);
    ASSERT_TRUE(finishKeyringSteps());
    ASSERT_TRUE(sheet->isVisible());
    editor = qobject_cast<TwitchPresetViewController*>(sheet->presetViewController());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->streamKeyTextField()->text().toStdString(), key);
    EXPECT_EQ(editor->streamKeyTextField()->echoMode(), QLineEdit::Password);
    QTest::mouseClick(editor->showStreamKeyCheckBox(), Qt::LeftButton);
    EXPECT_EQ(editor->streamKeyTextField()->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
}

// A preset file that cannot be parsed (one cut short) lists under its name with the default
// values. Opening it says so, and that Apply replaces the file: Cancel leaves the file as it is,
// Apply replaces it with what the user chose.
TEST_F(PresetsListTest, ADamagedFileIsToldWhenOpenedAndReplacedOnlyByApply) {
    seed({"Sound"});
    const std::string whole = readTestPresetFile("Sound.plist");
    const std::string cut = whole.substr(0, whole.size() / 2);
    {
        QFile file(QString::fromStdString(testPresetsFolder() + "/Broken.plist"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(cut.data(), qint64(cut.size()));
    }
    model().reloadPresets();
    ASSERT_EQ(listedNames(model()), (std::vector<std::string>{"Broken", "Sound"}));
    auto* sheet = view->editPresetViewController();

    // A preset read whole opens without a note.
    view->editPreset(named("Sound"));
    ASSERT_TRUE(finishKeyringSteps());
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->noteLabel()->isVisible());
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);

    view->editPreset(named("Broken"));
    ASSERT_TRUE(finishKeyringSteps());
    ASSERT_TRUE(sheet->isVisible());
    ASSERT_TRUE(sheet->noteLabel()->isVisible());
    const QString note = sheet->noteLabel()->text();
    EXPECT_TRUE(note.contains("could not be read")) << note.toStdString();
    EXPECT_TRUE(note.contains("default values")) << note.toStdString();
    EXPECT_TRUE(note.contains("Apply")) << note.toStdString();
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(readTestPresetFile("Broken.plist"), cut);

    view->editPreset(named("Broken"));
    ASSERT_TRUE(finishKeyringSteps());
    ASSERT_TRUE(sheet->noteLabel()->isVisible());
    QTest::mouseClick(sheet->destinationButton("custom"), Qt::LeftButton);
    auto* host = sheet->presetViewController()->findChild<QLineEdit*>("hostTextField");
    ASSERT_NE(host, nullptr);
    pasteInto(host, "rtmp://127.0.0.1:1935/live/replaced-key");
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(finishKeyringSteps());
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
    auto replaced = QRVStreamingPreset::initWithContentOfFile(testPresetsFolder() + "/Broken.plist");
    EXPECT_FALSE(replaced->loadError());
    EXPECT_EQ(replaced->destination(), "custom");
    EXPECT_EQ(listedNames(model()), (std::vector<std::string>{"Broken", "Sound"}));

    // Read whole now, it opens without a note.
    view->editPreset(named("Broken"));
    ASSERT_TRUE(finishKeyringSteps());
    EXPECT_FALSE(sheet->noteLabel()->isVisible());
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
}

// A name typed as blanks alone is refused like an empty one, and no file is written; blanks
// around and inside a name are kept as typed.
TEST_F(PresetsListTest, ANameOfBlanksIsRefusedAndBlanksAroundANameStay) {
    view->newPreset();
    auto* sheet = view->editPresetViewController();
    QTest::mouseClick(sheet->destinationButton("custom"), Qt::LeftButton);
    auto* editor = sheet->presetViewController();
    auto* host = editor->findChild<QLineEdit*>("hostTextField");
    ASSERT_NE(host, nullptr);
    pasteInto(host, "rtmp://127.0.0.1:1935/live");
    retype(editor->nameTextField(), "   ");
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_EQ(alerts->alerts.size(), 1u);
    EXPECT_FALSE(alerts->alerts[0].informative.isEmpty());
    EXPECT_TRUE(QDir(QString::fromStdString(testPresetsFolder())).entryList(QDir::Files).isEmpty());

    retype(editor->nameTextField(), "  Studio  B ");
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(finishKeyringSteps());
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(alerts->alerts.size(), 1u) << alerts->messages().join("|").toStdString();
    EXPECT_EQ(listedNames(model()), std::vector<std::string>{"  Studio  B "});
    EXPECT_TRUE(testPresetFileExists("  Studio  B .plist"));
}

// A copy whose file cannot be written is taken back at once: not listed, and its key (which the
// save stored first) not left in the keyring. Here no file of the program may grow (a disk that
// is full would do the same).
TEST_F(PresetsListTest, DuplicateThatCannotBeSavedLeavesNoCopy) {
    auto studio = makeListPreset("Studio", "studio-key");
    ASSERT_FALSE(studio->saveFile());
    model().reloadPresets();
    const auto before = QRVKeychain::allAccounts();
    ASSERT_TRUE(before);
    select({"Studio"});
    {
        NoFileMayGrow noFileMayGrow;
        view->duplicateSelectedPresets();
        ASSERT_TRUE(finishKeyringSteps());
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts->messages(), QStringList{"Error saving your preset"});
    EXPECT_EQ(listedNames(model()), std::vector<std::string>{"Studio"});
    const auto items = QRVKeychain::allAccounts();
    ASSERT_TRUE(items);
    EXPECT_EQ(items->size(), before->size()) << "a copy's secret stayed in the keyring";
    EXPECT_EQ(storedKey(studio->uniqueID()), "studio-key");
}

} // namespace

namespace {

// The keyboard in the list: the current row, from which an arrow key moves on, is the selected
// row; where nothing is selected there is none, and the first arrow key selects the first row.
class PresetsListKeyboardTest : public PresetsListTest {
protected:
    // The list as a keyboard user has it: its window active, the focus in the table.
    void focusList() {
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        view->tableView()->setFocus(Qt::ActiveWindowFocusReason);
        ASSERT_TRUE(view->tableView()->hasFocus());
    }
    // The focus leaves the table and comes back to it, as when the list's window is active again
    // after a sheet, an alert or a file panel.
    void returnFocusToList() {
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        view->addButton()->setFocus(Qt::ActiveWindowFocusReason);
        ASSERT_FALSE(view->tableView()->hasFocus());
        view->tableView()->setFocus(Qt::ActiveWindowFocusReason);
        ASSERT_TRUE(view->tableView()->hasFocus());
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(view->tableView(), Qt::Key(key), modifiers);
    }
    std::vector<std::string> selectedNames() {
        std::vector<std::string> names;
        for (const auto& preset : model().selectedObjects()) {
            names.push_back(preset->name());
        }
        return names;
    }
    void expectCurrentRowIsSelected() {
        const QModelIndex current = view->tableView()->currentIndex();
        if (model().selectedObjects().empty()) {
            EXPECT_FALSE(current.isValid()) << "a current row with nothing selected: " << current.row();
            return;
        }
        ASSERT_TRUE(current.isValid()) << "no current row beside the selection";
        EXPECT_TRUE(view->tableView()->selectionModel()->isRowSelected(current.row(), {}))
            << "the current row " << current.row() << " is not selected";
    }
};

// Puts back the version an older program wrote into a preset's file.
void makeOlderFormat(const std::string& name) {
    const std::string path = testPresetsFolder() + "/" + name + ".plist";
    std::string text = readTestPresetFile(name + ".plist");
    const std::string current = "<real>1.5</real>";
    ASSERT_NE(text.find(current), std::string::npos) << text;
    text.replace(text.find(current), current.size(), "<real>1.2</real>");
    QFile out(QString::fromStdString(path));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(out.write(text.data(), qint64(text.size())), qint64(text.size()));
}

// A user starting the program with the keyboard alone: the first Down selects the first row,
// the next ones move on from there.
TEST_F(PresetsListKeyboardTest, AtStartUpTheFirstDownSelectsTheFirstRow) {
    for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
        ASSERT_FALSE(makeListPreset(name)->saveFile());
    }
    view.reset();
    view = std::make_unique<PresetsViewController>(nullptr, &transfer);
    view->resize(420, 600);
    view->show();
    focusList();
    ASSERT_EQ(listedNames(model()), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
    expectCurrentRowIsSelected();
    press(Qt::Key_Down);
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"Alpha"});
    press(Qt::Key_Down);
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"Bravo"});
    press(Qt::Key_Up);
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"Alpha"});
}

// Each change of the list starts with Bravo, the middle row, chosen in the table. A change that
// keeps a selection (Duplicate, an import that replaces nothing) keeps the current row on it;
// one that clears it (every reload, Delete, an import that replaces a preset) leaves no current
// row, so that one Down selects the first row.
TEST_F(PresetsListKeyboardTest, OneDownAfterAChangeOfTheListMovesOnFromTheSelectedRow) {
    QTemporaryDir importDir;
    ASSERT_TRUE(importDir.isValid());
    struct Row {
        const char* name;
        std::function<void()> change;
        // The change shows a sheet, an alert or a file panel; the list gets the focus back.
        bool throughAWindow;
        std::vector<std::string> listed;
        std::vector<std::string> selected;
        std::string down;
    };
    const std::vector<std::string> three{"Alpha", "Bravo", "Charlie"};
    const Row rows[] = {
        {"duplicate",
         [&] { view->duplicateSelectedPresets(); },
         false,
         {"Alpha", "Bravo", "Bravo copy 1", "Charlie"},
         {"Bravo"},
         "Bravo copy 1"},
        {"duplicate of two rows chosen with Shift+Down",
         [&] {
             press(Qt::Key_Down, Qt::ShiftModifier);
             view->duplicateSelectedPresets();
         },
         false,
         {"Alpha", "Bravo", "Bravo copy 1", "Charlie", "Charlie copy 1"},
         {"Bravo", "Charlie"},
         "Charlie copy 1"},
        {"the list sets the selection", [&] { select({"Alpha"}); }, false, three, {"Alpha"}, "Bravo"},
        {"apply of an edit",
         [&] {
             press(Qt::Key_Return);
             ASSERT_TRUE(finishKeyringSteps());
             renameInSheet("Bravo edited");
         },
         true,
         {"Alpha", "Bravo edited", "Charlie"},
         {},
         "Alpha"},
        {"delete", [&] { press(Qt::Key_Delete); }, true, {"Alpha", "Charlie"}, {}, "Alpha"},
        {"import",
         [&] {
             ASSERT_FALSE(makeListPreset("Delta")->saveFileAtPath(importDir.path().toStdString()));
             panel->scripts.push_back({true, importDir.filePath("Delta.plist"), "anything", {}});
             view->importPresets();
         },
         true,
         {"Alpha", "Bravo", "Charlie", "Delta"},
         {"Bravo"},
         "Charlie"},
        {"import replacing the selected preset",
         [&] {
             ASSERT_FALSE(makeListPreset("Bravo")->saveFileAtPath(importDir.path().toStdString()));
             panel->scripts.push_back({true, importDir.filePath("Bravo.plist"), "anything", {}});
             alerts->answers = {AlertFirstButtonReturn}; // "Replace"
             view->importPresets();
         },
         true,
         three,
         {},
         "Alpha"},
        {"settings refresh", [&] { model().reloadPresets(); }, false, three, {}, "Alpha"},
        {"re-save of a preset of an older format",
         [&] {
             makeOlderFormat("Charlie");
             model().reloadPresets();
             ASSERT_TRUE(finishKeyringSteps());
             EXPECT_NE(readTestPresetFile("Charlie.plist").find("<real>1.5</real>"), std::string::npos);
         },
         false,
         three,
         {},
         "Alpha"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearTestPresetsFolder();
        seed({"Alpha", "Bravo", "Charlie"});
        focusList();
        view->tableView()->setCurrentIndex(model().index(rowOf("Bravo"), 0));
        ASSERT_EQ(selectedNames(), std::vector<std::string>{"Bravo"});
        row.change();
        ASSERT_TRUE(finishKeyringSteps());
        if (row.throughAWindow) {
            returnFocusToList();
        }
        EXPECT_EQ(listedNames(model()), row.listed);
        EXPECT_EQ(selectedNames(), row.selected);
        expectCurrentRowIsSelected();
        press(Qt::Key_Down);
        EXPECT_EQ(selectedNames(), std::vector<std::string>{row.down});
    }
}

} // namespace
