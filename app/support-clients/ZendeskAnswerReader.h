#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Reads the support desk's JSON answers. A body that is not a JSON object reads as none; a value
// of the wrong type reads as absent. Both the desk's documented keys and the older ones the
// program was first written against are understood. Qt Core only.
class ZendeskAnswerReader {
public:
    struct User {
        QString id; // unsigned decimal text
        bool verified = false;
        QString organizationID; // decimal text, "null" without an organization
        QString name;
    };

    static std::optional<QJsonObject> object(const QByteArray& data);
    // A whole number held exactly (past 2^53 too); none for any other value.
    static std::optional<qint64> integer(const QJsonValue& value);

    // The first user of "users", else the object "user"; none when neither holds a user with a
    // numeric id (an empty "users" array is no user).
    static std::optional<User> firstUser(const QJsonObject& answer);
    // "ticket_field" → "custom_field_options" (objects only); none when the field has no id.
    static std::optional<QList<QVariantMap>> fieldOptions(const QJsonObject& answer);
    // Ticket entries of "requests", else "tickets": open ones only (a status other than "solved"
    // and "closed").
    static QList<QVariantMap> ticketEntries(const QJsonObject& answer);
    // "next_page" when it is text.
    static std::optional<QString> nextPage(const QJsonObject& answer);
    // "token", else "upload" → "token".
    static std::optional<QString> uploadToken(const QJsonObject& answer);
    // Whether "ticket" → "tags" holds "allowlargefileupload".
    static bool allowsLargeFileUpload(const QJsonObject& answer);
    // "request" → "id" as the desk gave it (a whole number, or text).
    static std::optional<QVariant> requestID(const QJsonObject& answer);

    // Newest "updated_at" first; entries whose date does not parse go last, in their order.
    static void sortNewestFirst(QList<QVariantMap>& tickets);
    // One entry per "ticketID" (the first one kept); entries without an id stay.
    static void removeRepeatedTickets(QList<QVariantMap>& tickets);

private:
    static QVariantMap ticketEntry(const QJsonObject& ticket);
};
