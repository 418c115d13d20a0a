// Every reader of the support desk's answers and every text scan of the support-desk client, on
// arbitrary bytes. Seeds: the fake desk's answers in both shapes.
#include "ZendeskAnswerReader.h"
#include "ZendeskText.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

void readAnswer(const QJsonObject& answer) {
    ZendeskAnswerReader::firstUser(answer);
    ZendeskAnswerReader::fieldOptions(answer);
    ZendeskAnswerReader::nextPage(answer);
    ZendeskAnswerReader::uploadToken(answer);
    ZendeskAnswerReader::allowsLargeFileUpload(answer);
    ZendeskAnswerReader::requestID(answer);
    auto tickets = ZendeskAnswerReader::ticketEntries(answer);
    tickets.append(tickets);
    ZendeskAnswerReader::sortNewestFirst(tickets);
    ZendeskAnswerReader::removeRepeatedTickets(tickets);
}

void scanText(const QString& text) {
    ZendeskText::valueForKey(QStringLiteral("\"token\":\""), text, u'"');
    ZendeskText::valueForKey(QStringLiteral("/api/v2/requests/"), text, u'.');
    const QString once = ZendeskText::encodeStringForPost(text);
    // Encoding is idempotent: the create request encodes its description twice.
    if (ZendeskText::encodeStringForPost(once) != once) {
        std::abort();
    }
    ZendeskText::osTag(text);
    ZendeskText::trimmedApplicationName(text);
    ZendeskText::deviceModelTag(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto answer = ZendeskAnswerReader::object(bytes)) {
        readAnswer(*answer);
    }
    scanText(QString::fromUtf8(bytes));
    return 0;
}
