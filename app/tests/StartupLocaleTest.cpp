// The program's application object made for a user who works in German (inside
// tests/support/with-german-locale): what the user reads follows the language, while every
// number the C library reads or prints in the process keeps the C form ("29.97").
#include "QuorvelApplication.h"
#include "StartupTestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale.h>
#include <string>

namespace {

TEST(ProgramInGerman, TheUserLanguageIsInEffectForWhatTheUserReads) {
    for (int category : {LC_CTYPE, LC_MESSAGES, LC_TIME, LC_COLLATE}) {
        EXPECT_STREQ(std::setlocale(category, nullptr), "de_DE.UTF-8") << category;
    }
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    EXPECT_EQ(QLocale().toString(29.97), QStringLiteral("29,97"));
    // The locale is there, with a comma for the decimal point: the C library could read numbers
    // in German here.
    const locale_t german = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", locale_t{});
    ASSERT_NE(german, locale_t{});
    EXPECT_EQ(strtod_l("29,97", nullptr, german), 29.97);
    freelocale(german);
}

TEST(ProgramInGerman, TheCLibraryReadsAndPrintsNumbersInTheCForm) {
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(std::strtod("29.97", nullptr), 29.97);
    double read = 0;
    ASSERT_EQ(std::sscanf("59.94", "%lf", &read), 1);
    EXPECT_EQ(read, 59.94);
    char text[32];
    std::snprintf(text, sizeof text, "%g", 1.5);
    EXPECT_STREQ(text, "1.5");
}

} // namespace

int main(int argc, char** argv) {
    const std::string root = startuptest::makePrivateHome("sendaro-german");
    if (root.empty()) {
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    int status = 0;
    {
        SendaroApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return status;
}
