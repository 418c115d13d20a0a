#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Naming helpers on text: unique copy names for duplicates, character replacement and simple
// checks of typed input.
class FinderNaming {
public:
    // A name not in existing: name itself when it does not clash, otherwise "<base><sep>copy <i>"
    // (forCopy) or "<base><sep><i>" for the first free i = 1, 2, ... With forCopy, a trailing
    // "<sep>copy<sep><number>" tail of name is stripped to find the base.
    static QString generateUniqueDisplayNameForDisplayName(const QString& name, const QStringList& existing,
                                                           bool forCopy, const QString& separator);
    // The same, with the names in use told by isTaken, asked at the moment each is tried.
    static QString generateUniqueDisplayNameForDisplayName(const QString& name,
                                                           const std::function<bool(const QString&)>& isTaken,
                                                           bool forCopy, const QString& separator);

    // Replaces each of ~ . < > : ” " | ? * [ ] \ by replacement, which is read as a
    // regular-expression template: "$0" stands for the replaced character, a backslash makes
    // the next character literal. The result is NOT a safe file name: "/" and NUL stay.
    static QString stringByReplacingInvalidPathCharactersWithString2(const QString& string,
                                                                     const QString& replacement);
    // Replaces the same thirteen characters by "_"; the argument is not used. The result is
    // NOT a safe file name either.
    static QString stringByReplacingInvalidPathCharactersWithString(const QString& string,
                                                                    const QString& replacement);

    // The whole text matches ^.+@([A-Za-z0-9-]+\.)+[A-Za-z]{2}[A-Za-z]*$.
    static bool isValidEmail(const QString& string);
    // Every code point is a letter (with its combining marks), "-" or " "; "" answers true.
    static bool isAlphabeticalOnly(const QString& string);

    // An optionally signed ASCII integer filling the whole text, else nothing.
    static std::optional<qlonglong> numberFromString(const QString& string);
    // Leading blanks, an optional sign and the leading digits, clamped to the 32-bit range;
    // 0 when there are no digits.
    static int intValue(const QString& string);
};
