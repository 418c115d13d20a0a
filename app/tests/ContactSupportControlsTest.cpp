#include "ContactSupportTestSupport.h"
#include "CopyButton.h"
#include "CustomButton.h"
#include "DateOption.h"
#include "FileDialogPanel.h"
#include "ProfilingProgressIndicator.h"
#include "ProfilingProgressView.h"
#include "SupportAddresses.h"
#include "SupportAlerts.h"
#include "SupportSheet.h"
#include "SupportTexts.h"
#include "SystemSymbol.h"
#include "UploadProgressIndicator.h"

#include <QClipboard>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace support;

TEST(DateOption, MatchesItsRawValuesExactly) {
    EXPECT_EQ(DateOption::fromRawValue("Just Now"), DateOption(DateOption::justNow));
    EXPECT_EQ(DateOption::fromRawValue("Specific Date"), DateOption(DateOption::specificDate));
    for (const char* other : {"just now", "specific date", "", "Just Now ", "Select..."}) {
        EXPECT_EQ(DateOption::fromRawValue(other), std::nullopt) << other;
    }
    ASSERT_EQ(DateOption::allCases().size(), 2u);
    EXPECT_EQ(DateOption(DateOption::allCases()[0]).rawValue(), "Just Now");
    EXPECT_EQ(DateOption(DateOption::allCases()[1]).rawValue(), "Specific Date");
}

TEST(ProgressTexts, SizeLineAndPercentage) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::uint64_t size;
        double progress;
        const char* line;
        const char* percent;
    } rows[] = {
        {524288000, 0.25, "(125 MB / 500 MB)", "25%"},
        {1073741824, 0.5, "(512 MB / 1.00 GB)", "50%"},
        {3221225472, 0.5, "(1.50 GB / 3.00 GB)", "50%"},
        {999999999, 1.0, "(954 MB / 954 MB)", "100%"},
        {2147483648, 0.25, "(512 MB / 2.00 GB)", "25%"},
        {2147483648, 0.75, "(1.50 GB / 2.00 GB)", "75%"},
        {524288000, 0.4267, "(213 MB / 500 MB)", "42%"},
        {524288000, 0.999, "(500 MB / 500 MB)", "99%"},
        // Out of range or not a number: held to [0, 1], NaN as nothing sent.
        {524288000, nan, "(0 MB / 500 MB)", "0%"},
        {524288000, -0.1, "(0 MB / 500 MB)", "0%"},
        {524288000, 1.7, "(500 MB / 500 MB)", "100%"},
        {0, 0.5, "", "50%"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(sizeText(row.size, row.progress), row.line) << row.size << " at " << row.progress;
        EXPECT_EQ(percentText(row.progress), row.percent) << row.progress;
    }
}

TEST(ProgressTexts, RingTurnsClockwiseOnceEveryTwoSeconds) {
    const struct {
        double seconds;
        double angle;
    } rows[] = {{0.0, 0.0}, {0.5, 90.0}, {1.0, 180.0}, {1.5, 270.0}, {2.0, 0.0}, {3.0, 180.0}, {-0.5, -90.0}};
    for (const auto& row : rows) {
        EXPECT_DOUBLE_EQ(ringAngle(row.seconds), row.angle) << row.seconds;
    }
    // 1 January 2001 00:00:01 UTC is one second after the reference date.
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(978307201000LL), 1.0);
}

TEST(AdditionalFilesTexts, TotalAndItsWarningColour) {
    const struct {
        qint64 bytes;
        const char* text;
        bool red;
    } rows[] = {{0, "0 MB / 1 GB", false},           {999999, "0 MB / 1 GB", false},
                {104857600, "104 MB / 1 GB", false}, {999999999, "999 MB / 1 GB", false},
                {1000000000, "1 GB / 1 GB", true},   {1073741824, "1 GB / 1 GB", true}};
    for (const auto& row : rows) {
        EXPECT_EQ(totalSizeText(row.bytes), row.text) << row.bytes;
        EXPECT_EQ(totalSizeIsNearLimit(row.bytes), row.red) << row.bytes;
    }
}

TEST(NewRequestUrl, FieldsInOrderThenTheLinkEncodedForTheDesk) {
    const QUrl page("https://desk.example:8443/hc/en-us/requests/new");
    const QMap<QString, QString> fields{{"tf_246855", "a&b c+d"}, {"tf_246856", "é#1"}};
    const auto url = newRequestUrl(page, fields, QUrl("https://dl.example/file/quorvel-logs/a b+c.zip"));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toString(QUrl::FullyEncoded),
              "https://desk.example:8443/hc/en-us/requests/new?tf_246855=a%26b%20c%2Bd&tf_246856=%C3%A9%231"
              "&az_06184841818336=https%3A%2F%2Fdl.example%2Ffile%2Fquorvel-logs%2Fa%2520b%2Bc.zip");
    // A desk reads the query as form fields: the values come back exactly.
    const QUrlQuery query(*url);
    EXPECT_EQ(query.queryItemValue("tf_246855", QUrl::FullyDecoded), "a&b c+d");
    EXPECT_EQ(query.queryItemValue("tf_246856", QUrl::FullyDecoded), "é#1");
    EXPECT_EQ(query.queryItems().last().first, "az_06184841818336");

    EXPECT_EQ(newRequestUrl(page, std::nullopt, std::nullopt), page);
    EXPECT_EQ(newRequestUrl(page, QMap<QString, QString>{}, std::nullopt), page);
    EXPECT_EQ(newRequestUrl(page, std::nullopt, QUrl("https://x/y"))->query(),
              "az_06184841818336=https%3A%2F%2Fx%2Fy");
    EXPECT_EQ(newRequestUrl(QUrl(), fields, std::nullopt), std::nullopt);
    EXPECT_TRUE(queryItems({}).isEmpty());
}

TEST(SupportAddresses, DeskChecksOverHttpAndOpensPagesOverHttps) {
    const auto addresses = SupportAddresses::from(
        shelltest::bundleWith({{"QRVMakerWebURL", "https://maker.example/"},
                               {"QRVYouTubeChannelURL", "https://video.example/@maker"}}),
        QUrl("https://desk.example:444/ignored/path"));
    EXPECT_EQ(addresses.deskCheckURL(), QUrl("http://desk.example:444/"));
    EXPECT_EQ(addresses.helpCenterURL(), QUrl("https://desk.example:444/hc/en-us"));
    EXPECT_EQ(addresses.newRequestPageURL(), QUrl("https://desk.example:444/hc/en-us/requests/new"));
    EXPECT_EQ(addresses.requestsPageURL(), QUrl("https://desk.example:444/hc/en-us/requests"));
    EXPECT_EQ(addresses.makerPage("/support/downloads"), QUrl("https://maker.example/support/downloads"));
    for (const char* broken : {"", "http://a b/", "not a url"}) {
        const auto none = SupportAddresses::from(shelltest::bundleWith(), QUrl(broken));
        EXPECT_FALSE(none.deskCheckURL().isValid()) << broken;
        EXPECT_FALSE(none.helpCenterURL().isValid()) << broken;
    }
}

TEST(SupportAlerts, ErrorAlertIsCriticalWithOneOkButton) {
    supporttest::presenter().requests.clear();
    showErrorAlert({"HTTPError", 500, "Unexpected server response.", {}});
    ASSERT_EQ(supporttest::presenter().requests.size(), 1u);
    const AlertRequest& alert = supporttest::presenter().requests.front();
    EXPECT_EQ(alert.style, AlertStyle::Critical);
    EXPECT_EQ(alert.title, "Error!");
    EXPECT_EQ(alert.message, "Unexpected server response.");
    EXPECT_EQ(alert.buttonTitles, QStringList{"OK"});
}

TEST(SupportSheet, ANarrowSheetIsWideEnoughToShowTheWindowsTitle) {
    QWidget window;
    window.setWindowTitle("Contact Quorvel Support");
    window.resize(460, 570);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QPointer<QMessageBox> box = showSheet(&window, QMessageBox::Critical, "Error!", "No.", {"OK"}, &window);
    ASSERT_NE(box, nullptr);
    QTRY_VERIFY(box->isVisible());
    EXPECT_EQ(box->windowTitle(), "Contact Quorvel Support");
    // The box's contents, inside its margins, span at least the title bar's need.
    EXPECT_GE(box->layout()->contentsRect().width(),
              shelltest::titleBarWidth(box->font(), "Contact Quorvel Support"));
    box->done(0);
}

// Without the SVG engine an .svg icon is not null yet paints nothing: look at the pixels.
TEST(SystemSymbol, EverySymbolPaintsInItsColour) {
    QDirIterator symbols(":/symbols", {"*.svg"});
    int count = 0;
    while (symbols.hasNext()) {
        const QString name = QFileInfo(symbols.next()).completeBaseName();
        const QImage image = SystemSymbol::pixmap(name, QSize(24, 24), QColor(Qt::red)).toImage();
        int red = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                red += pixel.alpha() > 128 && pixel.red() > 200 && pixel.green() < 60;
            }
        }
        EXPECT_GT(red, 10) << name.toStdString();
        ++count;
    }
    EXPECT_GE(count, 15);
    EXPECT_TRUE(SystemSymbol::icon("no.such.symbol").isNull());
}

// The tick shows for 0.6 s after a click, and every click schedules a reset of its own. The
// clicks are spaced by the test's timers, and marks set just before each reset would be due tell
// which reset turned the icon back: Qt runs due timers in the order of their due times, so what
// the test sees comes in the same order however busy the machine is.
TEST(CopyButton, EveryClickCopiesAndEachResetTurnsTheIconBackAtItsOwnTime) {
    constexpr int resetMs = 600;
    // How far before a reset's due time its mark is set.
    constexpr int slackMs = 50;
    const QString link = "https://dl.example/logs.zip";
    CopyButton button(link);
    QElapsedTimer clock;
    struct Back {
        qint64 atMs;
        bool secondMarkPassed, thirdMarkPassed;
        QString image;
        QSize size;
    };
    QList<bool> states;
    std::vector<Back> backs;
    bool secondMarkPassed = false, thirdMarkPassed = false;
    QObject::connect(&button, &CopyButton::copiedChanged, [&](bool copied) {
        states << copied;
        if (!copied) {
            backs.push_back(
                {clock.elapsed(), secondMarkPassed, thirdMarkPassed, button.imageName(), button.iconSize()});
        }
    });
    QEventLoop loop;
    qint64 secondClickMs = -1, thirdClickMs = -1;
    bool tickAtSecondClick = false, backAtThirdClick = false;
    QString copiedBySecondClick;
    // The third click: after the first reset's due time, before the second's; its mark falls
    // between the second reset and its own.
    auto thirdClick = [&] {
        backAtThirdClick = !button.copied();
        thirdClickMs = clock.elapsed();
        QTimer::singleShot(resetMs - slackMs, Qt::PreciseTimer, &button, [&] {
            thirdMarkPassed = true;
            loop.quit();
        });
        button.click();
    };
    // The second click: halfway through the first click's tick.
    auto secondClick = [&] {
        tickAtSecondClick = button.copied();
        secondClickMs = clock.elapsed();
        QTimer::singleShot(resetMs - slackMs, Qt::PreciseTimer, &button, [&] { secondMarkPassed = true; });
        QGuiApplication::clipboard()->setText("in between");
        button.click();
        copiedBySecondClick = QGuiApplication::clipboard()->text();
        QTimer::singleShot(resetMs - 3 * slackMs, Qt::PreciseTimer, &button, thirdClick);
    };

    QGuiApplication::clipboard()->setText("before");
    clock.start();
    button.click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
    EXPECT_TRUE(button.copied());
    EXPECT_EQ(button.imageName(), "checkmark.circle.fill");
    EXPECT_EQ(button.iconSize(), QSize(16, 16));
    QTimer::singleShot(resetMs / 2, Qt::PreciseTimer, &button, secondClick);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();

    ASSERT_TRUE(thirdMarkPassed) << "the clicks did not all happen";
    EXPECT_TRUE(tickAtSecondClick) << "the second click came while the tick showed";
    EXPECT_EQ(copiedBySecondClick, link);
    EXPECT_EQ(states, (QList<bool>{true, false, true, false}));
    ASSERT_EQ(backs.size(), 2u);
    // The first click's reset: 0.6 s after it, before the second click's reset is due.
    EXPECT_FALSE(backs[0].secondMarkPassed)
        << "turned back at " << backs[0].atMs << " ms, second click at " << secondClickMs << " ms";
    EXPECT_GE(backs[0].atMs, resetMs - slackMs);
    EXPECT_EQ(backs[0].image, "doc.on.clipboard.fill");
    EXPECT_EQ(backs[0].size, QSize(20, 20));
    EXPECT_TRUE(backAtThirdClick);
    // The second click's reset: 0.6 s after it, and before the third click's is due.
    EXPECT_TRUE(backs[1].secondMarkPassed);
    EXPECT_FALSE(backs[1].thirdMarkPassed)
        << "turned back at " << backs[1].atMs << " ms, third click at " << thirdClickMs << " ms";
    EXPECT_GE(backs[1].atMs - secondClickMs, resetMs - slackMs);
    EXPECT_EQ(backs[1].image, "doc.on.clipboard.fill");
    EXPECT_EQ(backs[1].size, QSize(20, 20));
}

TEST(CustomButton, HoverTintsTheTitleAndClickRunsTheAction) {
    int clicks = 0;
    QWidget window;
    auto* button = new CustomButton(
        "book.circle", 24, "Check Help Center", {418, 75, true}, [&] { ++clicks; }, &window);
    window.show();
    EXPECT_EQ(button->size(), QSize(418, 75));
    EXPECT_EQ(button->titleColor(), button->palette().color(QPalette::WindowText));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->isHovered());
    EXPECT_EQ(button->titleColor(), button->palette().color(QPalette::Highlight));
    ASSERT_TRUE(supporttest::waitFor([&] { return button->hoverScale() > 1.019; }, 2000));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->isHovered());
    ASSERT_TRUE(supporttest::waitFor([&] { return button->hoverScale() < 1.001; }, 2000));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST(ProgressFaces, CollectingTextFollowsZippingAndTheRingTurnsOnlyWhileShown) {
    int cancels = 0;
    ProfilingProgressView view([&] { ++cancels; }, false);
    EXPECT_EQ(view.textLabel()->text(), "Collecting logs...");
    EXPECT_EQ(view.subTextLabel(), nullptr);
    view.setZipping(true);
    EXPECT_EQ(view.textLabel()->text(), "Zipping logs...");
    auto* ring = static_cast<ProfilingProgressIndicator*>(view.indicator());
    EXPECT_FALSE(ring->isTurning());
    view.show();
    EXPECT_TRUE(ring->isTurning());
    view.hide();
    EXPECT_FALSE(ring->isTurning());
    view.cancelButton()->click();
    EXPECT_EQ(cancels, 1);

    UploadProgressIndicator upload;
    upload.setProgress(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(upload.percentText(), "0%");
    upload.setProgress(0.4267);
    EXPECT_EQ(upload.percentText(), "42%");
}

// The program's open panel: modal to its window, the message on top, every chosen file back, and
// a choice the validator refuses keeps it open with the refusal shown.
TEST(FileDialogPanel, MessageSeveralFilesAndRefusals) {
    QTemporaryDir dir;
    shelltest::writeFile(dir.filePath("a.txt"), "a");
    shelltest::writeFile(dir.filePath("b.txt"), "b");
    QWidget owner;
    owner.show();
    FilePanelOptions options;
    options.allowsMultipleSelection = true;
    options.message = "Pick the files";
    options.prompt = "Add";
    options.parentWindow = &owner;
    QString shownMessage, shownRefusal;
    Qt::WindowModality modality = Qt::NonModal;
    int checks = 0;
    QTimer::singleShot(300, &owner, [&] {
        auto* dialog = owner.findChild<QFileDialog*>();
        ASSERT_NE(dialog, nullptr);
        modality = dialog->windowModality();
        shownMessage = dialog->findChild<QLabel*>("filePanelMessage")->text();
        dialog->setDirectory(dir.path());
        // As a user types two names into the file name field.
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText("\"a.txt\" \"b.txt\"");
        static_cast<QDialog*>(dialog)->accept();
    });
    QTimer::singleShot(900, &owner, [&] {
        auto* dialog = owner.findChild<QFileDialog*>();
        ASSERT_NE(dialog, nullptr);
        shownRefusal = dialog->findChild<QLabel*>("accessoryErrorLabel")->text();
        static_cast<QDialog*>(dialog)->accept();
    });
    const FilePanelResult result =
        FileDialogPanel().runModal(options, nullptr, [&](const QString&) -> std::optional<qrv::Error> {
            if (++checks == 1) {
                return qrv::Error{"test", 1, "Not yet.", {}};
            }
            return std::nullopt;
        });
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_EQ(shownMessage, "Pick the files");
    EXPECT_EQ(shownRefusal, "Not yet.");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.paths, (QStringList{dir.filePath("a.txt"), dir.filePath("b.txt")}));
    EXPECT_EQ(result.path, dir.filePath("a.txt"));
}

} // namespace

int main(int argc, char** argv) {
    return supporttest::runTests(argc, argv);
}
