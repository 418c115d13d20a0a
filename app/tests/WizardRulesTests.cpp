// The wizard window's rules and texts, by table.
#include "wizard/SupportRules.h"
#include "wizard/SupportTexts.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

namespace rules = wizard::rules;
namespace texts = wizard::texts;

// The strings carry no offset, so Qt reads them as local time.
QDateTime at(const QString& iso) {
    return QDateTime::fromString(iso, Qt::ISODate);
}

// Traced on the first case: the ID 4242, the first time 2026-03-10 10:00 as 260310-1000, the
// computer name with its blank removed, the given QVSD, then the second time with seconds as
// 260311-093005, all joined by underscores. With no ID, the leading part and its underscore go.
// Apostrophes, bars, hyphens, dots and underscores are stripped from the computer name, but é
// stays. An empty name leaves two underscores side by side.
TEST(WizardRules, FolderName) {
    const struct {
        std::optional<QString> user;
        QString computer;
        QString expected;
    } cases[] = {
        {QStringLiteral("4242"), QStringLiteral("Studio Mac"),
         QStringLiteral("4242_260310-1000_StudioMac_QVSD_260311-093005")},
        {std::nullopt, QStringLiteral("Studio Mac"),
         QStringLiteral("260310-1000_StudioMac_QVSD_260311-093005")},
        {std::nullopt, QStringLiteral("it's a|b-c.d_é"),
         QStringLiteral("260310-1000_itsabcdé_QVSD_260311-093005")},
        {std::nullopt, QString(), QStringLiteral("260310-1000__QVSD_260311-093005")},
        // Blanks, apostrophes and bars in the ID go too.
        {QStringLiteral("1 2'3|4"), QStringLiteral("x"),
         QStringLiteral("1234_260310-1000_x_QVSD_260311-093005")},
    };
    // Every case uses the same two times and the same QVSD part, so only the ID and the computer
    // name vary.
    for (const auto& c : cases) {
        EXPECT_EQ(rules::folderName(c.user, at("2026-03-10T10:00:00"), c.computer, QStringLiteral("QVSD"),
                                    at("2026-03-11T09:30:05")),
                  c.expected);
    }
}

TEST(WizardRules, UploadRoadAndTooLarge) {
    // The desk upload applies only below 7000000 bytes: 6999999 uses it, 7000000 does not.
    EXPECT_TRUE(rules::usesDeskUpload(6999999));
    EXPECT_FALSE(rules::usesDeskUpload(7000000));
    // Too large means strictly above 70000000 bytes.
    EXPECT_FALSE(rules::isFolderTooLarge(70000000));
    EXPECT_TRUE(rules::isFolderTooLarge(70000001));
    const struct {
        QString version;
        int number;
        bool tooLargeWhenSmall;
    } versions[] = {
        {QStringLiteral("10.11"), 1011, false},  {QStringLiteral("10.12"), 1012, true},
        {QStringLiteral("12.0"), 1200, true},    {QStringLiteral("12"), 0, false},
        {QStringLiteral("10.5.8"), 1005, false},
    };
    // The number is major times 100 plus minor: 10.11 gives 1011 and 10.5.8 gives 1005, the third
    // part ignored. A bare 12 gives 0. Without the flag, only 1012 and 1200 count as too large,
    // not 1011, 1005 or 0.
    for (const auto& v : versions) {
        EXPECT_EQ(rules::osVersion(v.version), v.number) << v.version.toStdString();
        EXPECT_EQ(rules::isSupportFolderTooLarge(v.number, false), v.tooLargeWhenSmall)
            << v.version.toStdString();
        // With the flag set, every listed version counts as too large, 0 included.
        EXPECT_TRUE(rules::isSupportFolderTooLarge(v.number, true));
    }
}

TEST(WizardRules, EmailEdges) {
    const struct {
        const char* typed;
        const char* cleaned;
        bool invalid;
    } cases[] = {
        {"a@b.com", "a@b.com", false},
        {" a @ b.c om\t\n", "a@b.com", false},
        {"", "", false},
        {"a@b@c.com", "a@b@c.com", true},
        {"a@bcom", "a@bcom", true},
        {"a@.b.com", "a@.b.com", true},
        {"a@b..com", "a@b..com", true},
        {"a@b.", "a@b.", true},
        {"a@b.c.", "a@b.c.", false},
        {"a@b.c..", "a@b.c..", false},
        {"ab.com", "ab.com", true},
    };
    for (const auto& c : cases) {
        const auto check = rules::checkEmailAddress(QString::fromUtf8(c.typed));
        EXPECT_EQ(check.cleaned, QString::fromUtf8(c.cleaned)) << c.typed;
        EXPECT_EQ(check.invalid, c.invalid) << c.typed;
    }
}

TEST(WizardRules, DeskPages) {
    const QUrl base(QStringLiteral("https://help.example.com/"));
    // The page path is resolved against the base, which gives the base host plus /home.
    EXPECT_EQ(rules::deskPage(base, QStringLiteral("/home")).toString(), "https://help.example.com/home");
    EXPECT_EQ(rules::ticketPage(base, QStringLiteral("123")).toString(),
              "https://help.example.com/tickets/123");
    // The ID goes into one path segment under tickets/, with /, ? and # percent-encoded, so
    // 1/../x?y#z cannot add segments, a query or a fragment.
    EXPECT_EQ(rules::ticketPage(base, QStringLiteral("1/../x?y#z")).toString(QUrl::FullyEncoded),
              "https://help.example.com/tickets/1%2F..%2Fx%3Fy%23z");
}

TEST(WizardTexts, Progress) {
    // Totals under 1 MB get three decimals; otherwise both values are whole numbers, so 3.4 shows
    // as 3. A done value above the total yields no text.
    EXPECT_EQ(texts::progressText(0.25, 0.5), "0.250 MB of 0.500 MB");
    EXPECT_EQ(texts::progressText(3.4, 12), "3 MB of 12 MB");
    EXPECT_EQ(texts::progressText(13, 12), std::nullopt);
    const struct {
        double seconds;
        const char* text;
    } remaining[] = {
        {90000, "-  About 1 day(s) remaining"},
        {7200, "-  About 2 h remaining"},
        {125, "-  2 min remaining"},
        {30, "-  30 s remaining"},
    };
    // 90000 s is over a day and shows as 1 day, 7200 s as 2 h, and 125 s as 2 min with the 5 s
    // dropped.
    for (const auto& r : remaining) {
        EXPECT_EQ(texts::remainingText(r.seconds), r.text) << r.seconds;
    }
    // Input is in KB/s: 1500 becomes 1.50 MB/s, while 1000 stays in KB/s, so MB are used only
    // above 1000. 850.4 rounds to 850.
    EXPECT_EQ(texts::speedText(1500), "(1.50 MB/s)");
    EXPECT_EQ(texts::speedText(1000), "(1000 KB/s)");
    EXPECT_EQ(texts::speedText(850.4), "(850 KB/s)");
    // 3725 s is 1 h, 2 min, 5 s.
    EXPECT_EQ(texts::durationText(3725), "01:02:05");
    // 8000000 bytes show as 8 MB. The average is 8000000 / 4 s / 1000 = 2000.00 KB/s, and the
    // given minimum and maximum are printed with two decimals.
    EXPECT_EQ(
        texts::uploadLogLine(QStringLiteral("b"), 8000000, 4, 900, 2100),
        "Contact Quorvel Support: Logs file uploaded to: 'b'. File Size: 8 MB. Upload Duration: 00:00:04. "
        "Average Upload Speed: 2000.00 KB/s. Minimum Upload Speed: 900.00 KB/s. Maximum Upload Speed: "
        "2100.00 KB/s.");
}

TEST(WizardTexts, TicketDescriptionAndNote) {
    const QUrl archive(QStringLiteral("https://s3.example/b/logs/a%20b%3Cx%3E.zip"));
    const auto withLink =
        texts::ticketDescription(QStringLiteral("It broke"), archive, QStringLiteral("ignored"));
    // The link text is the URL's last segment decoded (a b<x>.zip), then HTML-escaped, while the
    // href keeps the encoded URL. The error text is ignored when a link exists.
    EXPECT_EQ(withLink.html, "It broke<br><br>---------<br>Attachments:<br> <a "
                             "href='https://s3.example/b/logs/a%20b%3Cx%3E.zip'>a b&lt;x&gt;.zip</a>");
    EXPECT_FALSE(withLink.uploadFailed);
    const auto withError =
        texts::ticketDescription(QStringLiteral("It broke"), std::nullopt, QStringLiteral("<403>"));
    // With no archive, the error is escaped after the same separator and the result is marked
    // failed. With neither, the description comes back unchanged.
    EXPECT_EQ(withError.html,
              "It broke<br><br>---------<br>Attachments:<br>The upload of the file(s) threw an error "
              ": &lt;403&gt;");
    EXPECT_TRUE(withError.uploadFailed);
    EXPECT_EQ(texts::ticketDescription(QStringLiteral("plain"), std::nullopt, std::nullopt).html, "plain");
    // The hrefs use single quotes, so apostrophes in both the address and the name become &#39;.
    // The links follow each other with no separator.
    EXPECT_EQ(texts::privateNote(
                  {{QUrl(QStringLiteral("https://s/f/x'.zip")), QStringLiteral("x'; rm -rf ~ #.zip")},
                   {QUrl(QStringLiteral("https://s/f/b")), QStringLiteral("<b>")}}),
              "The user has uploaded following files:<a href='https://s/f/x&#39;.zip'>x&#39;; rm -rf ~ "
              "#.zip</a><a href='https://s/f/b'>&lt;b&gt;</a>");
}

TEST(WizardTexts, ConfirmationsEscapeValuesAndLinkAddresses) {
    const QUrl ticket(QStringLiteral("https://desk.example/tickets/7"));
    // The address is escaped in the text, while the ticket link uses double quotes and repeats the
    // URL as its text.
    const auto created = texts::newTicketCreated(QStringLiteral("7"), ticket, QStringLiteral("<a@b.c>"));
    EXPECT_EQ(created.title, "Thank you!");
    EXPECT_TRUE(created.html.startsWith("A new support ticket (#7) has now been created.<br>"));
    EXPECT_TRUE(created.html.contains(
        "<a href=\"https://desk.example/tickets/7\">https://desk.example/tickets/7</a>"));
    EXPECT_TRUE(created.html.contains("this address: &lt;a@b.c&gt;."));
    const auto updated = texts::ticketUpdated(QStringLiteral("7"), QStringLiteral("<img src=x>"), ticket,
                                              QStringLiteral("a@b.c"));
    // The ticket subject is escaped inside the heading.
    EXPECT_TRUE(updated.html.startsWith("Your ticket (#7 - &lt;img src=x&gt;) has been updated."));
    const auto collected =
        texts::logsCollected(QStringLiteral("/tmp/out/a b.zip"),
                             QUrl(QStringLiteral("https://maker.example/support/upload-files")),
                             QUrl(QStringLiteral("https://desk.example")));
    // The local path becomes a percent-encoded file URL for the href, and the raw path is the link
    // text.
    EXPECT_TRUE(collected.html.contains("<a href=\"file:///tmp/out/a%20b.zip\">/tmp/out/a b.zip</a>"));
    EXPECT_TRUE(collected.html.endsWith("<a href=\"https://desk.example\">https://desk.example</a>"));
    const auto failed = texts::ticketFailed(
        QStringLiteral(
            "We could not create your support ticket.\n\n<x>\n\nPlease try again or manually create a "
            "ticket on our support desk.\nhttps://desk.example."),
        QUrl(QStringLiteral("https://desk.example")));
    EXPECT_EQ(failed.title, "Error!");
    EXPECT_TRUE(failed.html.contains("&lt;x&gt;"));
    // The desk address at the end of the message becomes a link, with the closing period kept
    // after it, while the rest of the message is escaped.
    EXPECT_TRUE(failed.html.endsWith("<a href=\"https://desk.example\">https://desk.example</a>."));
    const auto partial = texts::almostDoneUpdate(std::nullopt, QUrl(QStringLiteral("https://m/u")), ticket);
    // With no archive path, the sentence about collecting and compressing is left out.
    EXPECT_FALSE(partial.html.contains("collected and compressed"));
}

} // namespace
