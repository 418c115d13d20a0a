/*
 * Turns the support desk's JSON answers into plain Qt values. A body is parsed once with object(),
 * and each reader then pulls one piece out of that object: a user, field options, open ticket
 * entries, a next-page link, an upload token, a request id or a tag test. Each reader returns
 * none, empty or false when the piece is missing or has the wrong type. Every numeric id goes
 * through integer(), so all ids follow its whole-number rule. Ticket entries are QVariantMaps, and
 * sortNewestFirst and removeRepeatedTickets reorder and thin such lists in place.
 */
#include "ZendeskAnswerReader.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Key under which each ticket entry carries the value of the custom field whose id is
// kApplicationFieldID.
const QString kApplicationFieldValueKey = QStringLiteral("zendeskApplicationTag");
constexpr qint64 kApplicationFieldID = 246855;

// "yyyy-MM-dd'T'HH:mm:ss'Z'", read as UTC whatever the local time zone.
QDateTime updatedAt(const QVariantMap& ticket) {
    const QString text = ticket.value(QStringLiteral("updated_at")).toString();
    // Twenty characters are ten for the day, 'T', eight for the time and 'Z'. Any other form, such
    // as one with fractional seconds or a numeric offset, gives an invalid QDateTime, which
    // sortNewestFirst places last.
    if (text.size() != 20 || text[10] != u'T' || text[19] != u'Z') {
        return {};
    }
    // The day is the first ten characters and the time is characters 11 to 18. Both must parse, so
    // an out-of-range value such as hour 25 also yields an invalid result.
    const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
    if (!day.isValid() || !time.isValid()) {
        return {};
    }
    // Building the time as UTC keeps it as given instead of reading it in the local zone.
    return QDateTime(day, time, Qt::UTC);
}

// Scans "custom_fields" for the entry whose id equals kApplicationFieldID and returns its value. A
// missing array, non-object entries and a non-text value all end in an empty string.
QString applicationTag(const QJsonObject& ticket) {
    for (const auto& field : ticket.value(QStringLiteral("custom_fields")).toArray()) {
        const QJsonObject f = field.toObject();
        // An id that is not a whole number makes integer() return none, which never equals the
        // constant, so such entries are skipped.
        if (ZendeskAnswerReader::integer(f.value(QStringLiteral("id"))) == kApplicationFieldID) {
            return f.value(QStringLiteral("value")).toString();
        }
    }
    return QString("");
}

} // namespace

std::optional<QJsonObject> ZendeskAnswerReader::object(const QByteArray& data) {
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(data, &error);
    // A parse error and a body whose top level is an array or a scalar both read as none.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

std::optional<qint64> ZendeskAnswerReader::integer(const QJsonValue& value) {
    // Any JSON number reports isDouble(), so integral and fractional numbers both pass this test.
    // Text, booleans and null do not.
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // toInteger answers its default for anything but a whole number in range.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    // The two defaults differ, so the results agree only when toInteger returns the number itself.
    // For 7 both calls give 7 and the value is kept. For 3.5 they give 0 and 1, and the value
    // reads as none.
    if (a != b) {
        return std::nullopt;
    }
    return a;
}

std::optional<ZendeskAnswerReader::User> ZendeskAnswerReader::firstUser(const QJsonObject& answer) {
    QJsonObject user;
    if (answer.value(QStringLiteral("users")).isArray()) {
        // at(0) on an empty array yields an undefined value whose object is empty, so the id check
        // below rejects it.
        user = answer.value(QStringLiteral("users")).toArray().at(0).toObject();
    } else {
        user = answer.value(QStringLiteral("user")).toObject();
    }
    const auto id = integer(user.value(QStringLiteral("id")));
    // Negative ids are refused, so the unsigned conversion below never wraps around.
    if (!id || *id < 0) {
        return std::nullopt;
    }
    User out;
    out.id = QString::number(quint64(*id));
    out.verified = user.value(QStringLiteral("verified")).toBool(false);
    const auto organization = integer(user.value(QStringLiteral("organization_id")));
    // The text "null" marks a user without an organization, and organization listing is skipped on
    // that value.
    out.organizationID = organization ? QString::number(*organization) : QStringLiteral("null");
    out.name = user.value(QStringLiteral("name")).toString();
    return out;
}

std::optional<QList<QVariantMap>> ZendeskAnswerReader::fieldOptions(const QJsonObject& answer) {
    const QJsonObject field = answer.value(QStringLiteral("ticket_field")).toObject();
    const QJsonValue id = field.value(QStringLiteral("id"));
    // Only the id's presence is checked, not its type. A field whose options array is missing
    // still yields an empty list rather than none.
    if (id.isUndefined() || id.isNull()) {
        return std::nullopt;
    }
    QList<QVariantMap> options;
    for (const auto& option : field.value(QStringLiteral("custom_field_options")).toArray()) {
        if (option.isObject()) {
            options.append(option.toObject().toVariantMap());
        }
    }
    return options;
}

QVariantMap ZendeskAnswerReader::ticketEntry(const QJsonObject& ticket) {
    // "selected" always starts false, and the application tag is always present. The other three
    // keys appear only when their JSON types match, so readers of an entry must allow them to be
    // missing. "updated_at" stays text and is parsed later by sortNewestFirst.
    QVariantMap entry{{QStringLiteral("selected"), false},
                      {kApplicationFieldValueKey, applicationTag(ticket)}};
    if (const QJsonValue subject = ticket.value(QStringLiteral("subject")); subject.isString()) {
        entry.insert(QStringLiteral("subject"), subject.toString());
    }
    if (const auto id = integer(ticket.value(QStringLiteral("id")))) {
        entry.insert(QStringLiteral("ticketID"), *id);
    }
    if (const QJsonValue updated = ticket.value(QStringLiteral("updated_at")); updated.isString()) {
        entry.insert(QStringLiteral("updated_at"), updated.toString());
    }
    return entry;
}

QList<QVariantMap> ZendeskAnswerReader::ticketEntries(const QJsonObject& answer) {
    // "requests" is used only when it holds an array. Otherwise "tickets" is read, and if that is
    // missing too, the list is empty.
    const QString key = answer.value(QStringLiteral("requests")).isArray() ? QStringLiteral("requests")
                                                                           : QStringLiteral("tickets");
    QList<QVariantMap> entries;
    for (const auto& element : answer.value(key).toArray()) {
        const QJsonObject ticket = element.toObject();
        const QJsonValue status = ticket.value(QStringLiteral("status"));
        // Non-object elements become empty objects with no status, so they are dropped here along
        // with solved and closed tickets.
        if (!status.isString() || status.toString() == u"solved" || status.toString() == u"closed") {
            continue;
        }
        entries.append(ticketEntry(ticket));
    }
    return entries;
}

std::optional<QString> ZendeskAnswerReader::nextPage(const QJsonObject& answer) {
    const QJsonValue next = answer.value(QStringLiteral("next_page"));
    return next.isString() ? std::optional<QString>(next.toString()) : std::nullopt;
}

std::optional<QString> ZendeskAnswerReader::uploadToken(const QJsonObject& answer) {
    // The top-level "token" wins when both are text.
    for (const QJsonValue& token :
         {answer.value(QStringLiteral("token")),
          answer.value(QStringLiteral("upload")).toObject().value(QStringLiteral("token"))}) {
        if (token.isString()) {
            return token.toString();
        }
    }
    return std::nullopt;
}

bool ZendeskAnswerReader::allowsLargeFileUpload(const QJsonObject& answer) {
    const QJsonArray tags =
        answer.value(QStringLiteral("ticket")).toObject().value(QStringLiteral("tags")).toArray();
    // Tags that are not text read as empty strings and never match.
    return std::any_of(tags.begin(), tags.end(),
                       [](const QJsonValue& tag) { return tag.toString() == u"allowlargefileupload"; });
}

std::optional<QVariant> ZendeskAnswerReader::requestID(const QJsonObject& answer) {
    const QJsonValue id = answer.value(QStringLiteral("request")).toObject().value(QStringLiteral("id"));
    // The number is tried first, so a numeric id comes back as a LongLong variant, and callers can
    // tell it apart from text by its type.
    if (const auto number = integer(id)) {
        return QVariant(*number);
    }
    if (id.isString()) {
        return QVariant(id.toString());
    }
    return std::nullopt;
}

void ZendeskAnswerReader::sortNewestFirst(QList<QVariantMap>& tickets) {
    // Each date is read once; an unparsable one sorts last, which keeps the order strict and weak.
    std::vector<std::pair<QDateTime, QVariantMap>> dated;
    dated.reserve(std::size_t(tickets.size()));
    for (auto& ticket : tickets) {
        // Each map is moved into the pair, so the list's elements are left moved-from until the
        // list is cleared and refilled below.
        dated.emplace_back(updatedAt(ticket), std::move(ticket));
    }
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
        if (!a.first.isValid() || !b.first.isValid()) {
            // Two unparsable dates compare as equal, and stable_sort then keeps their original
            // order. A valid date always precedes an invalid one.
            return a.first.isValid() && !b.first.isValid();
        }
        // A later time sorts first. For example, 12:00:00 comes before 09:00:00 on the same day.
        return a.first > b.first;
    });
    tickets.clear();
    for (auto& [date, ticket] : dated) {
        tickets.append(std::move(ticket));
    }
}

void ZendeskAnswerReader::removeRepeatedTickets(QList<QVariantMap>& tickets) {
    QSet<qint64> seen;
    QList<QVariantMap> kept;
    for (const auto& ticket : tickets) {
        const QVariant id = ticket.value(QStringLiteral("ticketID"));
        // Entries without "ticketID" skip both the check and the set, so any number of them stay.
        // The first entry with a given id wins, and the list keeps its order.
        if (id.isValid() && seen.contains(id.toLongLong())) {
            continue;
        }
        if (id.isValid()) {
            seen.insert(id.toLongLong());
        }
        kept.append(ticket);
    }
    tickets = kept;
}
