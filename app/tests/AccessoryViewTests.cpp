/*
 * Checks the password accessories of the import and export panels. The error values must map to
 * the texts, codes and domain that the panel's error carries. The import field needs at least one
 * character. The export pair must match exactly, with the error recomputed after each edit of
 * either field. The fields are driven through their line edits, either by simulated keys or by
 * insert() followed by the edit signal.
 */
#include "AccessoryViewError.h"
#include "ExportAccessoryViewController.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kMismatch =
    QString::fromUtf8("The \u2018Password\u2019 and \u2018Verify\u2019 fields do not match. Make "
                      "sure the \u2018Password\u2019 and \u2018Verify\u2019 fields have the "
                      "same value.");

// The error the panel shows carries the accessory's text: the description the panel draws, the
// code and the domain.
TEST(PasswordAccessoryError, TextsCodesAndDomain) {
    struct Row {
        AccessoryViewError value;
        QString text;
        int code;
    };
    // Codes follow this order: the mismatch is 0 and the empty fields are 1.
    const Row rows[] = {
        {AccessoryViewError::passwordMismatch, kMismatch, 0},
        {AccessoryViewError::emptyFields, "Please enter your password.", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(errorDescription(row.value), row.text);
        const qrv::Error error = toError(row.value);
        EXPECT_EQ(QString::fromStdString(error.description), row.text);
        EXPECT_EQ(error.domain, "Quorvel_Application.AccessoryViewError");
        EXPECT_EQ(error.code, row.code);
        EXPECT_EQ(error.failureReason, "");
    }
}

TEST(PasswordAccessory, ImportNeedsOneCharacter) {
    ImportAccessoryViewController accessory;
    EXPECT_EQ(accessory.error(), AccessoryViewError::emptyFields);
    // A single blank already counts as input, and deleting it brings the empty error back.
    QTest::keyClicks(accessory.passwordTextField(), " ");
    EXPECT_EQ(accessory.error(), std::nullopt);
    QTest::keyClick(accessory.passwordTextField(), Qt::Key_Backspace);
    EXPECT_EQ(accessory.error(), AccessoryViewError::emptyFields);
    EXPECT_EQ(accessory.passwordTextField()->echoMode(), QLineEdit::Password);
}

TEST(PasswordAccessory, ExportTable) {
    const QString precomposed = QString::fromUtf8("caf\u00e9");
    const QString decomposed = QString::fromUtf8("cafe\u0301");
    struct Row {
        QString password, verify;
        std::optional<AccessoryViewError> error;
    };
    // One empty side against a filled one is a mismatch, not emptyFields. The comparison keeps
    // case and trailing blanks, but the precomposed and decomposed accented words must count as
    // equal.
    const Row rows[] = {
        {"", "", AccessoryViewError::emptyFields},
        {"", "secret", AccessoryViewError::passwordMismatch},
        {"secret", "", AccessoryViewError::passwordMismatch},
        {"secret", "secreT", AccessoryViewError::passwordMismatch},
        {"secret", "secrat", AccessoryViewError::passwordMismatch},
        {"secret", "secret", std::nullopt},
        {precomposed, decomposed, std::nullopt},
        {" ", " ", std::nullopt},
        {"secret ", "secret", AccessoryViewError::passwordMismatch},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE((row.password + " | " + row.verify).toStdString());
        ExportAccessoryViewController accessory;
        // A fresh export accessory reports emptyFields before anything is typed.
        EXPECT_EQ(accessory.error(), AccessoryViewError::emptyFields);
        // Typed text goes through the same edit signal as keystrokes; insert() keeps combining
        // marks exactly as given.
        accessory.passwordTextField()->insert(row.password);
        emit accessory.passwordTextField()->textEdited(accessory.passwordTextField()->text());
        accessory.verifyPasswordTextField()->insert(row.verify);
        emit accessory.verifyPasswordTextField()->textEdited(accessory.verifyPasswordTextField()->text());
        EXPECT_EQ(accessory.error(), row.error);
    }
}

TEST(PasswordAccessory, ExportRecomputesOnEitherField) {
    ExportAccessoryViewController accessory;
    QTest::keyClicks(accessory.passwordTextField(), "pw");
    // Filling only the password already gives a mismatch, because the verify field is still empty.
    EXPECT_EQ(accessory.error(), AccessoryViewError::passwordMismatch);
    QTest::keyClicks(accessory.verifyPasswordTextField(), "pw");
    EXPECT_EQ(accessory.error(), std::nullopt);
    // Removing one character from the password after both matched makes them differ again, so
    // edits of either field recompute the error.
    QTest::keyClick(accessory.passwordTextField(), Qt::Key_Backspace);
    EXPECT_EQ(accessory.error(), AccessoryViewError::passwordMismatch);
    EXPECT_EQ(accessory.verifyPasswordTextField()->echoMode(), QLineEdit::Password);
}

} // namespace
