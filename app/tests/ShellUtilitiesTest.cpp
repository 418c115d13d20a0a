/*
 * Google Test suites for the shell's utility code: unique display names, path-character
 * replacement, email, letter and integer checks, regular-expression matching, error objects,
 * autoresizing bit shortcuts, alert panels, hand-off of addresses to the desktop, and the bundle's
 * information dictionary. Tests that show a real message box schedule a zero-delay timer before
 * the blocking call, so the callback runs inside the box's own event loop, finds it as the active
 * modal widget and clicks a button to end it. Tests that must not show a box install a
 * RecordingPresenter and afterwards set the presenter to nullptr, which puts a
 * MessageBoxAlertPresenter back. FakeOpener controls which xdg-open the hand-off finds on PATH,
 * and TechnicalLogCapture reads the log for the opener's verdict.
 */
#include "Bundle.h"
#include "DesktopHandOff.h"
#include "FinderNaming.h"
#include "QRVAlertUtilities.h"
#include "QRVRegularExpressionUtilities.h"
#include "ShellTestSupport.h"
#include "UrlRecorder.h"
#include "ViewAutoresizing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace {

// One row: the name to make unique, the names already taken, whether the "copy" form is wanted,
// and the result expected.
struct UniqueNameCase {
    QString name;
    QStringList existing;
    bool forCopy;
    QString expected;
};

TEST(FinderNaming, UniqueDisplayNames) {
    // As the rows show, a trailing number (even a signed one such as "-3") and a "copy" before it
    // are stripped to find the base, then the lowest free number is taken: "Studio copy 1" with
    // "Studio copy 1" taken gives "Studio copy 2". A name not taken comes back unchanged, and
    // "studio" against "Studio" is not a clash, so the comparison is case-sensitive.
    const UniqueNameCase cases[] = {
        {"Studio", {"Studio"}, true, "Studio copy 1"},
        {"Studio", {"Studio", "Studio copy 1"}, true, "Studio copy 2"},
        {"Studio copy 1", {"Studio", "Studio copy 1"}, true, "Studio copy 2"},
        {"Main copy", {"Main copy"}, true, "Main copy copy 1"},
        {"Studio", {"Studio"}, false, "Studio 1"},
        {"Studio", {"Studio", "Studio 1"}, false, "Studio 2"},
        {"Fresh", {"Studio"}, true, "Fresh"},
        {"Fresh", {"Studio"}, false, "Fresh"},
        {"studio", {"Studio"}, true, "studio"},
        // A number tail without "copy" is stripped too, so the copy counts from the base.
        {"Cam 4 7", {"Cam 4 7"}, true, "Cam 4 copy 1"},
        // Ends in "copy" without a number: the whole name is the base.
        {"My Main copy", {"My Main copy"}, true, "My Main copy copy 1"},
        {"Live copy -3", {"Live copy -3", "Live copy 1"}, true, "Live copy 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FinderNaming::generateUniqueDisplayNameForDisplayName(c.name, c.existing, c.forCopy, " "),
                  c.expected)
            << c.name.toStdString();
    }
    // With "-" as separator the expected "a-copy 2" joins the base to "copy" with the separator
    // while the number still follows a space; "a-copy 1" is taken, so the count moves to 2.
    EXPECT_EQ(FinderNaming::generateUniqueDisplayNameForDisplayName("a-copy-1", {"a-copy-1", "a-copy 1"},
                                                                    true, "-"),
              "a-copy 2");
}

TEST(FinderNaming, InvalidPathCharacters) {
    // The literal must hold all 13 characters, including the closing curly quote, for the
    // expectation below to cover each of them.
    const QString all = QStringLiteral("~.<>:\u201D\"|?*[]\\");
    EXPECT_EQ(all.size(), 13);
    // Each of the 13 characters becomes one "_", whatever replacement is passed; "/" and the
    // opening curly quote are kept.
    EXPECT_EQ(FinderNaming::stringByReplacingInvalidPathCharactersWithString("a" + all + "/b\u201Cc", "-"),
              "a_____________/b\u201Cc");
    // For the second variant the replacement acts as a regular-expression template: "$0$0" doubles
    // the matched character, "\$0" gives a literal "$0", "$1" names no group and gives nothing,
    // and a lone "$" stays as it is; "/" is never replaced.
    const struct {
        QString replacement;
        QString expected;
    } templates[] = {
        {"_", "a_b_c/d"}, {"$0$0", "a..b::c/d"}, {"\\$0", "a$0b$0c/d"}, {"$1", "abc/d"}, {"$", "a$b$c/d"},
    };
    for (const auto& t : templates) {
        EXPECT_EQ(FinderNaming::stringByReplacingInvalidPathCharactersWithString2("a.b:c/d", t.replacement),
                  t.expected)
            << t.replacement.toStdString();
    }
}

TEST(FinderNaming, EmailAndLetters) {
    const std::pair<QString, bool> emails[] = {
        {"a@b.co", true},     {"first.last@mail.example.org", true},
        {"a@b.c", false},     {"a@bco", false},
        {"@b.co", false},     {"a@b_c.co", false},
        {"a@b.co\nx", false}, {"a@b-c.d2.com", true},
        {"a@b.co1", false},
    };
    for (const auto& [text, ok] : emails) {
        EXPECT_EQ(FinderNaming::isValidEmail(text), ok) << text.toStdString();
    }
    // Letters of any script count, including a combining accent and a letter outside the basic
    // plane; hyphen and space are allowed; digits, "_", tab and "." are not. The empty string
    // passes.
    const std::pair<QString, bool> letters[] = {
        {"Red-Blue Green", true}, {"R2D2", false}, {"", true},      {"Ève Zoë", true},    {"Москва", true},
        {"e\u0301", true},        {"a_b", false},  {"a\tb", false}, {"\U0001D400", true}, {"a.", false},
    };
    for (const auto& [text, ok] : letters) {
        EXPECT_EQ(FinderNaming::isAlphabeticalOnly(text), ok) << text.toStdString();
    }
}

TEST(FinderNaming, IntegerReading) {
    // intValue reads a leading number: it skips leading white space, takes one sign only when a
    // digit follows it directly ("- 3" gives 0), stops at the first non-digit ("1b2" gives 1),
    // gives 0 when there are no digits, and clamps values beyond int to INT_MAX or INT_MIN.
    const std::pair<QString, int> ints[] = {
        {"42", 42},
        {"  -7x", -7},
        {"+3", 3},
        {"abc", 0},
        {"", 0},
        {"1b2", 1},
        {"\t 9 ", 9},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"- 3", 0},
    };
    for (const auto& [text, value] : ints) {
        EXPECT_EQ(FinderNaming::intValue(text), value) << text.toStdString();
    }
    // numberFromString is strict: the whole string must be the number, so a leading space, a
    // trailing letter, a bare sign or an empty string gives no value.
    EXPECT_EQ(FinderNaming::numberFromString("12"), 12);
    EXPECT_EQ(FinderNaming::numberFromString("-3"), -3);
    EXPECT_FALSE(FinderNaming::numberFromString("1a"));
    EXPECT_FALSE(FinderNaming::numberFromString("-"));
    EXPECT_FALSE(FinderNaming::numberFromString(""));
    EXPECT_FALSE(FinderNaming::numberFromString(" 1"));
}

TEST(RegularExpression, MatchesAnywhereAndReportsCompileErrors) {
    // The pattern is searched for anywhere in the text, and case counts: "abc" is found in
    // "live/abc", "^abc" is not.
    EXPECT_TRUE(QRVRegularExpressionUtilities::regexMatchString("live/abc", "abc"));
    EXPECT_FALSE(QRVRegularExpressionUtilities::regexMatchString("live/abc", "^abc"));
    EXPECT_FALSE(QRVRegularExpressionUtilities::regexMatchString("ABC", "abc"));
    QString error;
    // A pattern that does not compile gives false and fills the error text when one is asked for;
    // without the out parameter it still just gives false.
    EXPECT_FALSE(QRVRegularExpressionUtilities::regexMatchString("x", "(unclosed", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QRVRegularExpressionUtilities::regexMatchString("x", "(unclosed"));
}

TEST(ErrorObjects, CarryTheProgramDomainAndOnlyGivenTexts) {
    // Every error carries this domain; a text that is not given stays empty.
    EXPECT_EQ(QRVAlertUtilities::errorDomain(), "com.quorvelmedia.Velloria.ErrorDomain");
    const auto both = QRVAlertUtilities::errorWithCode(-3, QString("Could not save"), QString("Disk full"));
    EXPECT_EQ(both.domain, "com.quorvelmedia.Velloria.ErrorDomain");
    EXPECT_EQ(both.code, -3);
    EXPECT_EQ(both.description, "Could not save");
    EXPECT_EQ(both.failureReason, "Disk full");
    const auto desc = QRVAlertUtilities::errorWithCodeAndDescription(INT_MIN, "d");
    EXPECT_EQ(desc.code, INT_MIN);
    EXPECT_EQ(desc.description, "d");
    EXPECT_TRUE(desc.failureReason.empty());
    const auto reason = QRVAlertUtilities::errorWithCodeAndFailureReason(7, "r");
    EXPECT_TRUE(reason.description.empty());
    EXPECT_EQ(reason.failureReason, "r");
}

TEST(ViewAutoresizing, FixShortcuts) {
    using V = ViewAutoresizing;
    // 63 sets all six bits: left 1, width 2, right 4, top 8, height 16, bottom 32.
    const int all = 63;
    // Fixing left, right, width or height clears its bit, while fixing top or bottom sets it (0
    // becomes 8 or 32); unfixing does the reverse in each case.
    EXPECT_EQ(V::fixLeftEdge(all, true), all & ~1);
    EXPECT_EQ(V::fixRightEdge(all, true), all & ~4);
    EXPECT_EQ(V::fixWidth(all, true), all & ~2);
    EXPECT_EQ(V::fixHeight(all, true), all & ~16);
    EXPECT_EQ(V::fixTopEdge(0, true), 8);
    EXPECT_EQ(V::fixBottomEdge(0, true), 32);
    EXPECT_EQ(V::fixTopEdge(all, false), all & ~8);
    EXPECT_EQ(V::fixLeftEdge(0, false), 1);
}

// Clicks the button at index of the next message box as soon as the event loop runs it.
void clickButtonWhenShown(int index, QString* shownText = nullptr, QString* shownInfo = nullptr) {
    // The timer fires only once the alert call has started its modal loop, so the box already
    // exists; the lambda captures the pointers by value, and the callers' strings outlive it
    // because the alert call blocks until the click.
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        if (shownText) {
            *shownText = box->text();
        }
        if (shownInfo) {
            *shownInfo = box->informativeText();
        }
        const auto buttons = box->buttons();
        // Guards the index before the click; an index past the last button would otherwise be out
        // of range.
        ASSERT_LT(index, buttons.size());
        // Buttons in list order: the presenter adds them in the order of the titles.
        buttons.at(index)->click();
    });
}

TEST(Alerts, AnswerFollowsTheClickedButton) {
    const QStringList titles = {"OK", "No", "Later"};
    for (int i = 0; i < 3; ++i) {
        QString text, info;
        clickButtonWhenShown(i, &text, &info);
        // The answer is 1000 plus the clicked button's index, e.g. "Later" at index 2 gives 1002;
        // the title becomes the box's main text and the message its informative text.
        EXPECT_EQ(QRVAlertUtilities::runWarningAlertPanelWithTitle("Title", "Message", titles), 1000 + i);
        EXPECT_EQ(text, "Title");
        EXPECT_EQ(info, "Message");
    }
    clickButtonWhenShown(1);
    EXPECT_EQ(QRVAlertUtilities::runCriticalAlertPanelWithTitle("t", "m", {"Delete", "Cancel"}), 1001);
    clickButtonWhenShown(0);
    // Even with no titles the box has a button to click, and clicking it answers 1000.
    EXPECT_EQ(QRVAlertUtilities::runInformationalAlertPanelWithTitle("t", "m", {}), 1000);
}

TEST(Alerts, TitledWithTheProgramsNameAndWideEnoughToShowIt) {
    // Both the alert-panel path and the error-presenting path must title the box with the
    // program's name and make it wide enough for it.
    for (bool error : {false, true}) {
        QString title;
        int contentWidth = 0, needed = 0;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            // The box's contents, inside its margins, span at least the title bar's need.
            contentWidth = box->layout()->contentsRect().width();
            // "Sendaro" is the main bundle's name, as the Bundle test below expects.
            needed = shelltest::titleBarWidth(box->font(), "Sendaro");
            box->buttons().first()->click();
        });
        if (error) {
            MessageBoxAlertPresenter().presentError({"Domain", 1, "Failed.", "Why."});
        } else {
            QRVAlertUtilities::runCriticalAlertPanelWithTitle("Error!", "No.", {"OK"});
        }
        EXPECT_EQ(title, "Sendaro") << error;
        EXPECT_GE(contentWidth, needed) << error;
    }
}

TEST(Alerts, ButtonsKeepListOrderAndFirstIsDefault) {
    // The first title becomes the default button even when it reads "Cancel", and clicking it
    // gives 1000.
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QStringList shown;
        for (auto* b : box->buttons()) {
            shown << b->text();
        }
        EXPECT_EQ(shown, QStringList({"Cancel", "OK", "Help"}));
        EXPECT_EQ(box->defaultButton()->text(), "Cancel");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        box->defaultButton()->click();
    });
    EXPECT_EQ(
        QRVAlertUtilities::runAlertPanelWithStyle(AlertStyle::Critical, "t", "m", {"Cancel", "OK", "Help"}),
        1000);
}

// The desktop's opener, xdg-open, for one row: a script on PATH that notes its arguments and
// ends with the row's status; or no opener at all on PATH. PATH is put back when it goes.
class FakeOpener {
public:
    // With a status, the script writes its argument count, then each argument on a line of its
    // own, into "arguments" and exits with that status; without one the folder is empty. PATH is
    // replaced by this folder alone, so no other xdg-open can be found.
    explicit FakeOpener(std::optional<int> status) : previousPath_(qgetenv("PATH")) {
        if (status) {
            const QString script = dir_.filePath("xdg-open");
            // %1 and %2 are filled by the arg calls in order; the path is single-quoted inside the
            // script.
            shelltest::writeFile(script, QString("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '%1'\nexit %2\n")
                                             .arg(dir_.filePath("arguments"))
                                             .arg(*status)
                                             .toUtf8());
            // The owner must be able to run the script for the shell to start it.
            QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", dir_.path().toLocal8Bit());
    }
    ~FakeOpener() { qputenv("PATH", previousPath_); }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    // The count of arguments it was given, then each of them.
    QStringList arguments() const {
        QFile file(dir_.filePath("arguments"));
        // No file means the opener never ran, giving an empty list; SkipEmptyParts drops the empty
        // piece after the last newline.
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                   : QStringList();
    }

private:
    QTemporaryDir dir_;
    QByteArray previousPath_;
};

// The opener says only through its exit status whether a program took the address (3: none for
// it, 4: the opening failed). Where there is none, the toolkit's hand-off is asked; the recorder
// stands in for a program that takes the address there, and without it the offscreen platform
// opens nothing. A failed hand-off is told once, with the address to copy.
TEST(DesktopHandOff, AnAddressNoProgramTakesIsToldOnceWithTheAddress) {
    // Characters a shell would act on: the address must reach the opener as it is.
    const QUrl page("https://help.example.com/hc?q=a%20b&next=$HOME;`id`");
    // A path with a space: the alert must show it as a plain path, not as a file URL.
    const QUrl folder = QUrl::fromLocalFile("/tmp/some folder");
    // The fully encoded form is what both the opener and the alert are expected to receive.
    const QString pageText = page.toString(QUrl::FullyEncoded);
    const struct {
        const char* name;
        QUrl url;
        std::optional<int> openerStatus;
        bool toolkitTakesIt;
        QString title;
        QString message;
        QString shownAddress;
    } rows[] = {
        {"a page, the opener takes it", page, 0, false, {}, {}, {}},
        {"a page, no browser for the opener", page, 3, false, "No web browser could be opened.",
         "Copy this address into your web browser:", pageText},
        {"a page, the opener's action failed", page, 4, false, "No web browser could be opened.",
         "Copy this address into your web browser:", pageText},
        {"a folder, the opener takes it", folder, 0, false, {}, {}, {}},
        {"a folder, no file manager for the opener", folder, 3, false, "The folder could not be opened.",
         "Open this folder in your file manager:", "/tmp/some folder"},
        {"a page, no opener, the toolkit hands it over", page, std::nullopt, true, {}, {}, {}},
        {"a page, no opener and nothing takes it", page, std::nullopt, false,
         "No web browser could be opened.", "Copy this address into your web browser:", pageText},
        {"a folder, no opener and nothing takes it", folder, std::nullopt, false,
         "The folder could not be opened.", "Open this folder in your file manager:", "/tmp/some folder"},
    };
    // Each row gets its own presenter, log capture and opener; they go at the end of the
    // iteration, putting back PATH and the log's settings before the next row.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto alerts = std::make_shared<shelltest::RecordingPresenter>();
        QRVAlertUtilities::setPresenter(alerts);
        shelltest::TechnicalLogCapture log;
        FakeOpener opener(row.openerStatus);
        // Present only in the row where the toolkit takes the address; its record of opened
        // addresses is checked after the events run.
        std::optional<shelltest::UrlRecorder> toolkit;
        if (row.toolkitTakesIt) {
            toolkit.emplace();
        }
        DesktopHandOff::openURL(row.url);
        EXPECT_TRUE(alerts->requests.empty()) << "told from the event loop, not inside the caller";
        const bool told = !row.title.isEmpty();
        // The opener runs outside the event loop, so the test waits up to 20 seconds for either an
        // alert or the log line saying it took the address.
        if (row.openerStatus) {
            // The opener's verdict: an alert, or the log's note that it took the address.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !alerts->requests.empty() || !log.linesContaining("opener took a").isEmpty(); },
                20000));
            const QString argument = row.url.isLocalFile() ? row.url.toLocalFile() : pageText;
            // "1" first proves the address arrives as a single argument, shell characters and
            // spaces included.
            EXPECT_EQ(opener.arguments(), QStringList({"1", argument})) << "one argument, the address itself";
        }
        // Delivers any alert queued to the event loop, which is how the rows without an opener get
        // theirs.
        QCoreApplication::processEvents();
        QRVAlertUtilities::setPresenter(nullptr);
        if (toolkit) {
            EXPECT_EQ(toolkit->opened, QList<QUrl>{row.url});
        }
        if (!told) {
            EXPECT_TRUE(alerts->requests.empty());
            continue;
        }
        // A failed hand-off is told exactly once, with a single OK button and the address as
        // selectable text.
        ASSERT_EQ(alerts->requests.size(), 1u);
        EXPECT_EQ(alerts->requests[0].title, row.title);
        EXPECT_EQ(alerts->requests[0].message, row.message);
        EXPECT_EQ(alerts->requests[0].selectableText, row.shownAddress);
        EXPECT_EQ(alerts->requests[0].buttonTitles, QStringList{"OK"});
    }
}

// A long address (a prefilled request page) shows whole in the alert, wrapped to its width, and
// the keyboard selects and copies it; Return still answers the alert.
TEST(Alerts, ATextToCopyShowsWholeAndTheKeyboardCopiesIt) {
    // The 160 repeated letters make the address far wider than the alert, so it must wrap.
    const QString address = "https://desk.example.com/hc/en-us/requests/new?tf_anonymous_requester_email="
                            "someone%40example.com&tf_246855=sendaro&az_06184841818336=https%3A%2F%2Fdl."
                            "example.com%2Ffile%2Fquorvel-support%2F" +
                            QString(160, 'a') + "%2Fsupport-archive.zip";
    // Cleared first so that the text found in the clipboard afterwards can only come from the
    // keyboard copy.
    QGuiApplication::clipboard()->clear();
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Waiting for the box to be shown lets its geometry and focus settle before they are
        // measured.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        auto* text = box->findChild<QTextEdit*>();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->toPlainText(), address);
        // The text field's rectangle in the box's own coordinates, to check it lies inside the
        // box.
        const QRect inBox(text->mapTo(box, QPoint(0, 0)), text->size());
        EXPECT_TRUE(box->rect().contains(inBox)) << "inside the alert";
        const QSizeF lines = text->document()->size();
        EXPECT_LE(lines.width(), text->viewport()->width()) << "no line wider than the alert";
        EXPECT_LE(lines.height(), text->viewport()->height()) << "every line shown";
        // More than two lines' height proves the address wrapped rather than running on one line.
        EXPECT_GT(lines.height(), 2 * text->fontMetrics().lineSpacing()) << "wrapped";
        QWidget* focused = QApplication::focusWidget();
        ASSERT_EQ(focused, text) << "the address takes the focus";
        QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(focused, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
        checked = true;
        // Return must answer the alert even though the text field has the focus; the fallback
        // click keeps the modal loop from waiting forever.
        QTest::keyClick(focused, Qt::Key_Return);
        if (box->isVisible()) {
            ADD_FAILURE() << "Return did not answer the alert";
            box->buttons().first()->click();
        }
    });
    AlertRequest request;
    request.title = "No web browser could be opened.";
    request.message = "Copy this address into your web browser:";
    request.selectableText = address;
    request.buttonTitles = {"OK"};
    EXPECT_EQ(MessageBoxAlertPresenter().runModal(request), AlertFirstButtonReturn);
    // Proves the timer callback ran and its checks were made, not just that the box returned.
    EXPECT_TRUE(checked);
}

// Links of the program's texts open web pages over TLS only.
TEST(DesktopHandOff, TextLinksOpenOnlySecureWebPages) {
    // With no opener on PATH, any link that is accepted goes to the toolkit's hand-off.
    const FakeOpener noOpener(std::nullopt);
    auto alerts = std::make_shared<shelltest::RecordingPresenter>();
    QRVAlertUtilities::setPresenter(alerts);
    {
        // While the recorder exists it takes what reaches the toolkit: only the absolute https
        // link does; http, file, a relative https and mailto are dropped.
        shelltest::UrlRecorder desktop;
        for (const char* link : {"https://www.example.com/support/downloads", "http://www.example.com/",
                                 "file:///etc/passwd", "https:relative", "mailto:someone@example.com"}) {
            DesktopHandOff::openWebLink(QString::fromLatin1(link));
        }
        EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl("https://www.example.com/support/downloads")});
    }
    // With the recorder gone, a dropped link must raise no alert, unlike an accepted link that
    // nothing takes.
    DesktopHandOff::openWebLink("http://www.example.com/");
    QCoreApplication::processEvents();
    EXPECT_TRUE(alerts->requests.empty()) << "an ignored link is no failed hand-off";
    DesktopHandOff::openWebLink("https://www.example.com/support/downloads");
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts->requests.size(), 1u);
    QRVAlertUtilities::setPresenter(nullptr);
}

TEST(Alerts, InstalledPresenterTakesTheAlerts) {
    auto recorder = std::make_shared<shelltest::RecordingPresenter>();
    // The presenter's answer comes back to the caller as it is.
    recorder->answer = 1001;
    QRVAlertUtilities::setPresenter(recorder);
    EXPECT_EQ(QRVAlertUtilities::runInformationalAlertPanelWithTitle("t", "m", {"A", "B"}), 1001);
    QRVAlertUtilities::setPresenter(nullptr);
    ASSERT_EQ(recorder->requests.size(), 1u);
    EXPECT_EQ(recorder->requests[0].style, AlertStyle::Informational);
    EXPECT_EQ(recorder->requests[0].buttonTitles, QStringList({"A", "B"}));
    // Setting nullptr puts a message-box presenter back rather than leaving none.
    EXPECT_NE(dynamic_cast<MessageBoxAlertPresenter*>(QRVAlertUtilities::presenter().get()), nullptr);
}

} // namespace

namespace {

TEST(Bundle, InformationDictionaryStrings) {
    // Non-string values such as the number 12 give "" from the string lookup, and nested objects
    // come back as maps.
    const auto b =
        Bundle::fromJson(R"({"CFBundleName":"Sendaro","CFBundleVersion":12,"bugsnag":{"apiKey":"k"}})");
    EXPECT_EQ(b.stringForInfoDictionaryKey("CFBundleName"), "Sendaro");
    EXPECT_EQ(b.stringForInfoDictionaryKey("CFBundleVersion"), "");
    EXPECT_EQ(b.stringForInfoDictionaryKey("missing"), "");
    EXPECT_EQ(b.objectForInfoDictionaryKey("bugsnag").toMap().value("apiKey"), "k");
    // Empty, truncated, non-JSON text and a top-level array each give an empty dictionary.
    for (const char* broken : {"", "[1,2]", "{\"CFBundleName\":", "not json"}) {
        EXPECT_TRUE(Bundle::fromJson(broken).infoDictionary().isEmpty()) << broken;
    }
    // The main bundle must carry every key the shell reads for versions, download, release notes,
    // help and icon.
    const auto& main = Bundle::mainBundle();
    for (const char* key : {"CFBundleShortVersionString", "CFBundleVersion", "applicationDownloadURL",
                            "QRVReleaseNotesURL", "QRVHelpCenterURL", "CFBundleIconFile"}) {
        EXPECT_TRUE(main.infoDictionary().contains(key)) << key;
    }
    EXPECT_EQ(main.stringForInfoDictionaryKey("CFBundleName"), "Sendaro");
}

} // namespace

namespace {

// The editors' field patterns must compile under this regular-expression engine and keep their
// meaning: host names, application paths, stream keys.
TEST(RegularExpression, EditorFieldPatterns) {
    // Dot-separated labels of letters, digits and hyphens, none starting or ending with a hyphen
    // and none empty, so "two..dots" and "-bad" fail.
    const QString host =
        R"(^(([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9\-]*[a-zA-Z0-9])\.)*([A-Za-z0-9]|[A-Za-z0-9][A-Za-z0-9\-]*[A-Za-z0-9])$)";
    const QString application = R"(^[0-9A-Za-z\/_:.-]+$)";
    // The rows show the hyphen after 0-9 is taken literally, and "*" lets an empty key match.
    const QString streamKey = R"(^[a-zA-Z0-9-&=\/:_?]*$)";
    // The pattern is held by reference to the strings above, which outlive the rows.
    const struct {
        const QString& pattern;
        QString text;
        bool matches;
    } rows[] = {
        {host, "live.example.com", true},
        {host, "a", true},
        {host, "rtmp-1.eu-west.example", true},
        {host, "127.0.0.1", true},
        {host, "-bad.example.com", false},
        {host, "bad-.example.com", false},
        {host, "two..dots", false},
        {host, "under_score.com", false},
        {host, "", false},
        {host, "host name", false},
        {application, "live/app_1:v2.0-x", true},
        {application, "", false},
        {application, "live app", false},
        {application, "live?key", false},
        {streamKey, "", true},
        {streamKey, "abcd-1234&x=y/z:_?", true},
        {streamKey, "key with space", false},
        {streamKey, "key#1", false},
        {streamKey, "clé", false},
    };
    for (const auto& row : rows) {
        QString error;
        EXPECT_EQ(QRVRegularExpressionUtilities::regexMatchString(row.text, row.pattern, &error), row.matches)
            << row.pattern.toStdString() << " on '" << row.text.toStdString() << "'";
        // No pattern may fail to compile, whether its row matches or not.
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
}

} // namespace
