/*
 * Tests the contact-support screens that follow the start screen: the list of extra files to
 * attach, and the closing next-steps screen. The AdditionalFiles fixture builds sparse files in a
 * temporary folder. It feeds them to the view through a scripted file panel or a drop, then checks
 * the list, the running byte total and its label. The NextSteps fixture turns one table row into
 * view inputs. A URL recorder registered as the https handler captures every page the view opens,
 * so tests compare opened addresses instead of launching a browser.
 */
#include "AdditionalFilesView.h"
#include "ContactSupportTestSupport.h"
#include "CopyButton.h"
#include "CustomButton.h"
#include "FileManagerReveal.h"
#include "NextStepsView.h"

#include <QDesktopServices>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <sys/stat.h>

namespace {

using supporttest::chosen;

// Each test gets a fresh view using the default per-file and total size limits, sharing one
// scripted panel that answers the plus button's file dialog.
class AdditionalFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Every helper writes into this folder, so a failed temporary directory would make all
        // later paths meaningless.
        ASSERT_TRUE(folder.isValid());
        view = std::make_unique<AdditionalFilesView>(AdditionalFilesView::defaultMaxFileSize,
                                                     AdditionalFilesView::defaultMaxTotalFileSize, panel);
        // The view is shown so that visibility, enabled state and widths measured by later checks
        // are real.
        view->show();
    }
    // A sparse file: its size without its bytes.
    QString file(const QString& name, qint64 size) {
        // Resizing a freshly created file extends it without writing data, so gigabyte-sized
        // inputs cost no disk space.
        const QString path = folder.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return path;
    }
    // Drops go straight to handleDrop with URL mime data, skipping any drag gesture.
    void drop(const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        view->handleDrop(&data);
    }
    // The panel's answer is queued before the click, so the dialog opened by the plus button
    // returns these paths at once.
    void choose(const QStringList& paths) {
        panel->answers.push_back(chosen(paths));
        view->plusButton()->click();
    }
    // Matches on the row's displayed text, so it only works for names short enough not to be cut;
    // selecting adds to any existing selection.
    void select(const QString& name) {
        for (int i = 0; i < view->fileList()->count(); ++i) {
            if (view->fileList()->item(i)->text() == name) {
                view->fileList()->item(i)->setSelected(true);
            }
        }
    }

    QTemporaryDir folder;
    std::shared_ptr<supporttest::ScriptedFilePanel> panel =
        std::make_shared<supporttest::ScriptedFilePanel>();
    std::unique_ptr<AdditionalFilesView> view;
};

// 104,857,600 bytes is 100 MiB, shown in decimal units as "104 MB"; one byte more is refused, so a
// file exactly at the per-file limit passes.
TEST_F(AdditionalFiles, PerFileAndTotalLimitsAreInclusive) {
    choose({file("limit", 104857600), file("over", 104857601)});
    // The over-limit file is rejected while the other file from the same choice is kept.
    EXPECT_EQ(view->additionalFiles(), QList<QUrl>{QUrl::fromLocalFile(folder.filePath("limit"))});
    EXPECT_EQ(view->totalFileSize(), 104857600);
    EXPECT_EQ(view->totalLabel()->text(), "104 MB / 1 GB");
    ASSERT_EQ(panel->shown.size(), 1u);
    EXPECT_TRUE(panel->shown[0].allowsMultipleSelection);
    EXPECT_EQ(panel->shown[0].mode, FilePanelOptions::Mode::ChooseFile);

    // Nine more full files bring the total to ten times 104,857,600, which is 1,048,576,000 bytes.
    QStringList nine;
    for (int i = 0; i < 9; ++i) {
        nine << file(QString("full%1").arg(i), 104857600);
    }
    choose(nine);
    const QColor secondary = view->palette().color(QPalette::PlaceholderText);
    // The total label already turns red at 1,048,576,000 bytes, which is still below the 1 GiB
    // limit.
    EXPECT_EQ(view->totalLabel()->palette().color(QPalette::WindowText), QColor(Qt::red))
        << "1,048,576,000 bytes";
    // The last file is 1,073,741,824 − 1,048,576,000 = 25,165,824 bytes, which fills the total to
    // exactly 1 GiB.
    choose({file("rest", 1073741824 - 10 * 104857600)});
    EXPECT_EQ(view->totalFileSize(), 1073741824) << "a sum of exactly the limit is taken";
    EXPECT_EQ(view->totalLabel()->text(), "1 GB / 1 GB");
    // With the total full, even a one-byte dropped file is refused: the count stays at 11 (limit,
    // nine full files, rest) and the sum is unchanged.
    drop({QUrl::fromLocalFile(file("one more", 1))});
    EXPECT_EQ(view->additionalFiles().size(), 11);
    EXPECT_EQ(view->totalFileSize(), 1073741824);

    select("rest");
    select("full0");
    view->removeSelectedFiles();
    // Removing both selected rows subtracts both sizes: 1,073,741,824 − 104,857,600 − 25,165,824 =
    // 943,718,400 bytes, shown as "943 MB".
    EXPECT_EQ(view->totalFileSize(), 1073741824 - 104857600 - 25165824);
    EXPECT_EQ(view->totalLabel()->text(), "943 MB / 1 GB");
    // Once the total is back under the threshold, the label returns to the placeholder text
    // colour.
    EXPECT_EQ(view->totalLabel()->palette().color(QPalette::WindowText), secondary);
}

// Repeats, remote URLs, directories, a FIFO, a device node and a symlink are all offered; only the
// first plain file and the link end up listed.
TEST_F(AdditionalFiles, OnlyNewRegularFilesAreListed) {
    const QString plain = file("plain.mov", 1000);
    choose({plain});
    choose({plain});
    drop({QUrl::fromLocalFile(plain)});
    drop({QUrl("https://example.com/remote.mov")});
    QDir(folder.path()).mkdir("sub");
    choose({folder.filePath("sub")});
    drop({QUrl::fromLocalFile(folder.filePath("sub"))});
    const QString fifo = folder.filePath("fifo");
    // A named pipe is not a regular file, so it must be refused even though the path exists.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    drop({QUrl::fromLocalFile(fifo)});
    drop({QUrl::fromLocalFile("/dev/zero")});
    const QString target = file("target.bin", 4000);
    ASSERT_TRUE(QFile::link(target, folder.filePath("link.bin")));
    drop({QUrl::fromLocalFile(folder.filePath("link.bin"))});
    EXPECT_EQ(view->additionalFiles(),
              (QList<QUrl>{QUrl::fromLocalFile(plain), QUrl::fromLocalFile(folder.filePath("link.bin"))}));
    // 1000 bytes for the plain file plus 4000 for the link's target gives 5000.
    EXPECT_EQ(view->totalFileSize(), 5000) << "a link counts its target's size";
}

TEST_F(AdditionalFiles, AVanishedFileCanStillBeRemoved) {
    // With no files, the placeholder label stands in for the list.
    EXPECT_EQ(view->findChild<QLabel*>("placeholder")->isVisible(), true);
    choose({file("gone", 3000), file("kept", 2000)});
    EXPECT_FALSE(view->findChild<QLabel*>("placeholder")->isVisible());
    // The file is deleted from disk behind the view's back; its row must still be removable.
    ASSERT_TRUE(QFile::remove(folder.filePath("gone")));
    // The minus button is enabled only while a row is selected.
    EXPECT_FALSE(view->minusButton()->isEnabled());
    select("gone");
    EXPECT_TRUE(view->minusButton()->isEnabled());
    // The Delete key on the list removes the selection, the same as the minus button.
    QTest::keyClick(view->fileList(), Qt::Key_Delete);
    EXPECT_EQ(view->additionalFiles(), QList<QUrl>{QUrl::fromLocalFile(folder.filePath("kept"))});
    // Only the vanished file's recorded 3000 bytes are subtracted, leaving 2000.
    EXPECT_EQ(view->totalFileSize(), 2000);
    EXPECT_FALSE(view->minusButton()->isEnabled());
    select("kept");
    view->minusButton()->click();
    EXPECT_TRUE(view->additionalFiles().isEmpty());
    EXPECT_EQ(view->totalFileSize(), 0);
    EXPECT_TRUE(view->findChild<QLabel*>("placeholder")->isVisible());
}

// 2000 ten-byte files in one choice must all be kept: 2000 × 10 = 20,000 bytes.
TEST_F(AdditionalFiles, ManyFilesAtOnce) {
    QStringList paths;
    for (int i = 0; i < 2000; ++i) {
        paths << file(QString("f%1.txt").arg(i), 10);
    }
    choose(paths);
    EXPECT_EQ(view->additionalFiles().size(), 2000);
    EXPECT_EQ(view->totalFileSize(), 20000);
}

TEST_F(AdditionalFiles, LongNamesAreCutInTheMiddleToTheRowsWidth) {
    // 196 letters plus ".zip" make a 200-character name, far wider than a row.
    const QString name = QString(196, u'n') + ".zip";
    ASSERT_EQ(name.size(), 200);
    choose({file(name, 10), file("short.txt", 10)});
    ASSERT_EQ(view->additionalFiles().size(), 2);
    QListWidget* list = view->fileList();
    // Widths are only final once the window is exposed, so the row width is read after that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const int rowWidth = list->viewport()->width();
    QListWidgetItem* item = list->item(0);
    EXPECT_TRUE(item->text().endsWith(".zip")) << item->text().toStdString();
    // The cut uses a single ellipsis character (U+2026) in the middle, so the extension survives
    // at the end.
    EXPECT_TRUE(item->text().contains(QChar(0x2026))) << item->text().toStdString();
    EXPECT_LE(list->fontMetrics().horizontalAdvance(item->text()), rowWidth);
    EXPECT_LE(list->visualItemRect(item).right(), rowWidth) << "the row fits the list";
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    // The tooltip keeps the full path, so the whole name stays reachable after cutting.
    EXPECT_EQ(item->toolTip(), folder.filePath(name));
    EXPECT_EQ(list->item(1)->text(), "short.txt");
    // A narrower list cuts the name again.
    view->fileArea()->setFixedWidth(200);
    // The relayout is asynchronous, so the test polls until the viewport has shrunk before
    // measuring again.
    QTRY_VERIFY(list->viewport()->width() < rowWidth);
    EXPECT_LE(list->fontMetrics().horizontalAdvance(item->text()), list->viewport()->width());
    EXPECT_TRUE(item->text().endsWith(".zip"));
}

// One case of the next-steps table: the inputs (road, optional action, whether a logs link and
// profile fields exist) and the icon, title, first message, button text and copy-button count the
// screen should show.
struct NextStepsRow {
    const char* name;
    SupportOption road;
    std::optional<ContactSupportOption> action;
    bool link;
    bool fields;
    const char* icon;
    const char* title;
    const char* firstMessage;
    const char* button;
    int copyButtons;
    // What opens by itself the first time the screen is shown.
    const char* opened;
};

// The request page built from the desk base address in the fixture; queries are appended to it.
const char* const deskPage = "https://desk.example/hc/en-us/requests/new";

class NextSteps : public ::testing::Test {
protected:
    // Builds view inputs from a row: profile fields are set only when the row asks for them. The
    // logs link is a local archive on the collect road and a remote download everywhere else.
    NextStepsView::Inputs inputs(const NextStepsRow& row) const {
        NextStepsView::Inputs in{row.road, row.action, std::nullopt, std::nullopt};
        if (row.fields) {
            in.userZendeskProfile = QMap<QString, QString>{{"tf_246855", "sendaro"}, {"tf_246856", "3.2.1"}};
        }
        if (row.link) {
            in.logsURL = row.road == SupportOption::collectLogs
                             ? QUrl::fromLocalFile("/tmp/out/logs.zip")
                             : QUrl("https://dl.example/file/quorvel-logs/a.zip");
        }
        return in;
    }
    // The maker web address is given so that address building has a value; the desk base is passed
    // separately below.
    supporttest::TestServices services{{{"QRVMakerWebURL", "https://maker.example"}}};
    SupportAddresses addresses =
        SupportAddresses::from(services.services.applicationMainBundle(), QUrl("https://desk.example"));
    supporttest::UrlRecorder urls;
};

TEST_F(NextSteps, RoadActionLinkAndFieldsDecideTheScreen) {
    using enum ContactSupportOption;
    // The page expected when both fields and link are present: field pairs first, then the
    // percent-encoded download link as one more parameter.
    const QString withAll =
        QString(deskPage) +
        "?tf_246855=sendaro&tf_246856=3.2.1&az_06184841818336=https%3A%2F%2Fdl.example%2Ffile%2F"
        "quorvel-logs%2Fa.zip";
    const NextStepsRow rows[] = {
        {"new ticket, link, fields", SupportOption::contactSupport, newTicket, true, true,
         "square.and.pencil.circle.fill", "You’re Almost Done!", "Next we will need you",
         "Open Create Ticket Form", 1, nullptr},
        {"new ticket, no link", SupportOption::contactSupport, newTicket, false, true,
         "square.and.pencil.circle.fill", "You’re Almost Done!", "We have opened the Quorvel Support Desk",
         "Open Create Ticket Form", 0,
         "https://desk.example/hc/en-us/requests/new?tf_246855=sendaro&tf_246856=3.2.1"},
        {"new ticket, link only", SupportOption::contactSupport, newTicket, true, false,
         "square.and.pencil.circle.fill", "You’re Almost Done!", "Next we will need you",
         "Open Create Ticket Form", 1,
         "https://desk.example/hc/en-us/requests/new?az_06184841818336=https%3A%2F%2Fdl.example%2Ffile%2F"
         "quorvel-logs%2Fa.zip"},
        {"new ticket, nothing", SupportOption::contactSupport, newTicket, false, false,
         "square.and.pencil.circle.fill", "You’re Almost Done!", "We have opened", "Open Create Ticket Form",
         0, deskPage},
        {"update, link", SupportOption::contactSupport, updateTicket, true, true,
         "square.and.pencil.circle.fill", "You’re Almost Done!", "The logs were uploaded.", "Update Ticket",
         1, ""},
        {"update, no link", SupportOption::contactSupport, updateTicket, false, false,
         "square.and.pencil.circle.fill", "You’re Almost Done!", "Click on the button below", "Update Ticket",
         0, ""},
        {"no action", SupportOption::contactSupport, std::nullopt, true, true,
         "square.and.pencil.circle.fill", "You’re Almost Done!", nullptr, nullptr, 0, ""},
        {"collect, path", SupportOption::collectLogs, std::nullopt, true, false, "checkmark.circle.fill",
         "Logs Collected", "Your logs have been saved at:", "Reveal in Finder", 1, ""},
        {"collect, no path", SupportOption::collectLogs, std::nullopt, false, false, "checkmark.circle.fill",
         "Logs Collected", "Click the button below to reveal them", "Reveal in Finder", 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The recorder is shared across rows, so it is emptied before each new view is built.
        urls.opened.clear();
        NextStepsView view(inputs(row), addresses);
        EXPECT_EQ(view.iconName(), row.icon);
        EXPECT_EQ(view.title(), row.title);
        if (row.firstMessage) {
            ASSERT_FALSE(view.messages().isEmpty());
            EXPECT_TRUE(view.messages().first().startsWith(row.firstMessage))
                << view.messages().first().toStdString();
        } else {
            EXPECT_TRUE(view.messages().isEmpty());
        }
        if (row.button) {
            ASSERT_NE(view.actionButton(), nullptr);
            EXPECT_EQ(view.actionButton()->text(), row.button);
        } else {
            EXPECT_EQ(view.actionButton(), nullptr);
        }
        EXPECT_EQ(view.findChildren<CopyButton*>().size(), row.copyButtons);
        // Showing, hiding and showing again checks that the automatic opening happens once per
        // view, not on every show event.
        view.show();
        view.hide();
        view.show();
        // A null opened entry selects withAll, which keeps the longest address out of the table.
        const QString expected = row.opened ? QString(row.opened) : withAll;
        if (expected.isEmpty()) {
            EXPECT_TRUE(urls.opened.isEmpty());
        } else {
            EXPECT_EQ(urls.opened, QList<QUrl>{QUrl(expected)}) << "once, however often it is shown";
        }
    }
}

// The action button opens the same page again, so after one show and one click the recorder holds
// two identical addresses.
TEST_F(NextSteps, ButtonsOpenAgainAndUpdateSendsNothing) {
    NextStepsView newTicket({SupportOption::contactSupport, ContactSupportOption::newTicket, std::nullopt,
                             QUrl("https://dl.example/x.zip")},
                            addresses);
    newTicket.show();
    newTicket.actionButton()->click();
    EXPECT_EQ(urls.opened.size(), 2);
    EXPECT_EQ(urls.opened[0], urls.opened[1]);

    urls.opened.clear();
    // On the update road, the fields and link are left out of the opened address, which is the
    // plain requests list; the link is offered through a copy button instead.
    NextStepsView update({SupportOption::contactSupport, ContactSupportOption::updateTicket,
                          QMap<QString, QString>{{"tf_246855", "sendaro"}}, QUrl("https://dl.example/x.zip")},
                         addresses);
    update.show();
    update.actionButton()->click();
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl("https://desk.example/hc/en-us/requests")});
    auto* copy = update.findChild<CopyButton*>();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->textToCopy(), "https://dl.example/x.zip");
}

// With no web browser the prefilled request page, which carries the archive's link, is not
// lost: the user is told once per opening, with the whole address.
TEST_F(NextSteps, WithoutABrowserTheRequestPageIsShown) {
    // Alerts go through a shared presenter, so earlier tests' requests are cleared first.
    auto& alerts = supporttest::presenter();
    alerts.requests.clear();
    // Removing the https handler makes every attempt to open a web page fail, which routes the
    // address into an alert.
    QDesktopServices::unsetUrlHandler("https");
    NextStepsView view({SupportOption::contactSupport, ContactSupportOption::newTicket,
                        QMap<QString, QString>{{"tf_246855", "sendaro"}}, QUrl("https://dl.example/x.zip")},
                       addresses);
    view.show();
    // The first show raises one alert; the hide and second show must not raise another, and the
    // click raises the second.
    ASSERT_TRUE(supporttest::waitFor([&] { return alerts.requests.size() == 1u; }));
    view.hide();
    view.show();
    view.actionButton()->click();
    ASSERT_TRUE(supporttest::waitFor([&] { return alerts.requests.size() == 2u; }));
    // The recorder is registered again so that later tests still capture opened pages.
    QDesktopServices::setUrlHandler("https", &urls, "record");
    const QString page =
        QString(deskPage) + "?tf_246855=sendaro&az_06184841818336=https%3A%2F%2Fdl.example%2Fx.zip";
    for (const auto& request : alerts.requests) {
        EXPECT_EQ(request.title, "No web browser could be opened.");
        // The alert's selectable text carries the whole prefilled address, including the encoded
        // archive link.
        EXPECT_EQ(request.selectableText, page);
    }
    EXPECT_TRUE(urls.opened.isEmpty());
}

// With FAKE_FILEMANAGER1_LOG set the test runs on a bus with the fake file manager; without it
// there is no bus and the archive's folder opens instead.
TEST_F(NextSteps, RevealShowsTheArchiveOrItsFolder) {
    // The archive name contains a space, so the encoded form in the fake file manager's log is
    // checked as well.
    QTemporaryDir out;
    const QString archive = out.filePath("logs archive.zip");
    shelltest::writeFile(archive, "zip");
    NextStepsView view({SupportOption::collectLogs, std::nullopt, std::nullopt, QUrl::fromLocalFile(archive)},
                       addresses);
    view.show();
    // The path label shows the archive's local file path, not its URL.
    EXPECT_EQ(view.findChild<QLabel*>("path")->text(), archive);
    view.actionButton()->click();
    const QString log = qEnvironmentVariable("FAKE_FILEMANAGER1_LOG");
    if (log.isEmpty()) {
        // Without the fake file manager, revealing falls back to opening the archive's parent
        // folder through the URL handler.
        ASSERT_TRUE(supporttest::waitFor([&] { return !urls.opened.isEmpty(); }, 5000));
        EXPECT_EQ(urls.opened, QList<QUrl>{QUrl::fromLocalFile(out.path())});
        return;
    }
    ASSERT_TRUE(supporttest::waitFor([&] { return !shelltest::readAll(log).isEmpty(); }, 5000));
    // The fake writes one line per reveal request, holding the percent-encoded file URL.
    EXPECT_EQ(shelltest::readAll(log), "REVEALED " + QUrl::fromLocalFile(archive).toEncoded() + "\n");
    EXPECT_TRUE(urls.opened.isEmpty());
    // A view without a logs location still has a reveal button, but clicking it sends nothing; the
    // short wait gives a stray request time to show up.
    NextStepsView none({SupportOption::collectLogs, std::nullopt, std::nullopt, std::nullopt}, addresses);
    none.actionButton()->click();
    QTest::qWait(200);
    EXPECT_EQ(shelltest::readAll(log).count("REVEALED"), 1) << "nothing to reveal without a location";
}

} // namespace

// Runs the tests through the shared support helper instead of the default gtest main.
int main(int argc, char** argv) {
    return supporttest::runTests(argc, argv);
}
