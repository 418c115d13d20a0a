// qrv-desk: runs one support-desk operation through ZendeskController and prints each delegate
// call as a line. The desk is QRV_DESK_URL, QRV_DESK_EMAIL and QRV_DESK_TOKEN when set (see
// with-fake-desk), else the program's own settings.
//   qrv-desk fields [KEY...]                    (default tf_246855 tf_254783 tf_263331)
//   qrv-desk search EMAIL
//   qrv-desk list EMAIL                         (search, then the customer's open tickets)
//   qrv-desk upload FILE
//   qrv-desk create EMAIL TITLE DESCRIPTION [--token T] [--company C] [--requester-type R]
//   qrv-desk update TICKET EMAIL COMMENT [--token T] [--internal]
// Exit status: 0 done, 1 the desk reported a failure, 2 usage, 3 no answer in time.
#include "Bundle.h"
#include "QuorvelServices.h"
#include "RecordingDeskDelegate.h"
#include "SupportDeskSettings.h"
#include "UserDefaults.h"
#include "ZendeskController.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <cstdio>
#include <map>

namespace {

// Drives a single asynchronous controller request from the command line and turns the delegate's
// printed lines into an exit status. main builds the services, a recording delegate and the
// controller, points the delegate back at the controller, and then installs a line handler. The
// handler echoes each line, chains follow-up requests for list and fields, and exits when the
// line's first word is a key of the endings map. Each command adds its own success line to that
// map with status 0 before it starts its request. A single-shot timer of kLimitMs (90 seconds)
// ends the run with status 3 if no ending line arrives.
constexpr int kLimitMs = 90000;

// Writes the command summary to stderr and returns 2, the usage status, so callers can return its
// result directly.
int usage() {
    std::fputs("usage: qrv-desk fields [KEY...] | search EMAIL | list EMAIL | upload FILE |\n"
               "       create EMAIL TITLE DESCRIPTION [--token T] [--company C] [--requester-type R] |\n"
               "       update TICKET EMAIL COMMENT [--token T] [--internal]\n",
               stderr);
    return 2;
}

// Starts from the stored defaults and replaces each of the three values only when its variable is
// present, even if it is empty, because qEnvironmentVariableIsSet tests presence, not content.
SupportDeskSettings settingsFromEnvironment() {
    SupportDeskSettings settings = SupportDeskSettings::fromDefaults();
    const auto fromEnv = [](const char* name, QString& value) {
        if (qEnvironmentVariableIsSet(name)) {
            value = qEnvironmentVariable(name);
        }
    };
    // The URL goes through text so the same override rule applies to it. It is parsed again in
    // StrictMode, so a malformed QRV_DESK_URL gives an invalid QUrl instead of a repaired one.
    QString url = settings.baseURL.toString();
    fromEnv("QRV_DESK_URL", url);
    settings.baseURL = QUrl(url, QUrl::StrictMode);
    fromEnv("QRV_DESK_EMAIL", settings.supportEmail);
    fromEnv("QRV_DESK_TOKEN", settings.apiToken);
    return settings;
}

// Positional arguments and "--name value" options (a bare "--internal" is a flag).
struct Arguments {
    QStringList positional;
    std::map<QString, QString> options;
    bool internal = false;
};

// "--internal" anywhere sets the flag, and any other "--" word takes the next word as its value. A
// repeated option keeps its last value. A "--" word with nothing after it becomes positional, so
// "create a b c --token" has four positionals and ends in usage.
Arguments parse(const QStringList& args) {
    Arguments out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--internal") {
            out.internal = true;
        } else if (args[i].startsWith(u"--") && i + 1 < args.size()) {
            out.options[args[i]] = args[i + 1];
            ++i;
        } else {
            out.positional.append(args[i]);
        }
    }
    return out;
}

// Gives nullopt when the option was not passed, so the controller calls get "no value" instead of
// an empty string.
std::optional<QString> option(const Arguments& a, const char* name) {
    const auto it = a.options.find(QString::fromLatin1(name));
    return it == a.options.end() ? std::nullopt : std::optional<QString>(it->second);
}

// Prints one line per ticket that the controller holds after a listing.
void printTickets(const ZendeskController& controller) {
    for (const auto& t : controller.relatedTickets()) {
        const QString line =
            QStringLiteral("ticket %1 updated_at=%2 tag=%3 %4")
                .arg(t.value("ticketID").toString(), t.value("updated_at").toString(),
                     t.value("zendeskApplicationTag").toString(), t.value("subject").toString());
        std::printf("%s\n", qPrintable(line));
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // mid(1) drops the program name, so args[0] is the command word and only the rest is parsed as
    // options and positionals.
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        return usage();
    }
    const QString command = args[0];
    const Arguments a = parse(args.mid(1));

    SendaroServices services(Bundle::mainBundle(), UserDefaults::standardUserDefaults());
    // The delegate gets the controller pointer only after the controller is built with the
    // delegate's address. Both live on main's stack for the whole event loop.
    RecordingDeskDelegate delegate(services.applicationInformationForSupport());
    ZendeskController controller(&delegate, settingsFromEnvironment());
    delegate.setController(&controller);

    // Which lines end the run, and with which status.
    std::map<QString, int> endings{{"zendeskConnectionDidFail", 1},
                                   {"userInfoRetrievedFailed", 1},
                                   {"creationTicketFailedErrorDescription", 1},
                                   {"updateTicketFailedErrorDescription", 1}};
    QStringList fieldKeys;
    delegate.setLineHandler([&](const QString& line) {
        QString shown = line;
        // Newlines are escaped so that each delegate call stays on exactly one output line.
        std::printf("%s\n", qPrintable(shown.replace(u'\n', QStringLiteral("\\n"))));
        std::fflush(stdout);
        // The first space-separated word names the delegate call, and the endings map and the
        // chaining below match on it.
        const QString name = line.section(u' ', 0, 0);
        // For list, a found user starts the ticket search, and the early return skips the endings
        // check. The run then waits for ticketListingRetrieved, while userInfoRetrievedFailed
        // still ends it with 1.
        if (command == u"list" && name == u"userInfoRetrieved") {
            controller.getTicketsWithCustomerEmail(a.positional.value(0));
            return;
        }
        if (command == u"list" && name == u"ticketListingRetrieved") {
            printTickets(controller);
        }
        // Each fields answer requests the next key while any remain. With the three default keys,
        // the first is requested at startup and the next two here, and only the third answer
        // reaches the endings check and exits 0.
        if (command == u"fields" && name == u"ticketFieldsInfoRetrievedWithFieldUniqueID" &&
            !fieldKeys.isEmpty()) {
            controller.getTicketFieldsInfoWithID(fieldKeys.takeFirst());
            return;
        }
        // Lines that are not in the map, such as intermediate answers, are only printed.
        if (const auto it = endings.find(name); it != endings.end()) {
            app.exit(it->second);
        }
    });

    // Each branch checks the positional count, registers its success line, and only then starts
    // the request. A wrong count reaches usage before any request is sent or any timer is armed.
    const QStringList& p = a.positional;
    if (command == u"fields") {
        fieldKeys = p.isEmpty() ? QStringList{"tf_246855", "tf_254783", "tf_263331"} : p;
        endings["ticketFieldsInfoRetrievedWithFieldUniqueID"] = 0;
        controller.getTicketFieldsInfoWithID(fieldKeys.takeFirst());
    } else if (command == u"search" && p.size() == 1) {
        endings["userInfoRetrieved"] = 0;
        controller.getUserInfoWithEmail(p[0]);
    } else if (command == u"list" && p.size() == 1) {
        endings["ticketListingRetrieved"] = 0;
        controller.getUserInfoWithEmail(p[0]);
    } else if (command == u"upload" && p.size() == 1) {
        endings["filesUploadedWithToken"] = 0;
        controller.uploadFilesAtPath(p[0]);
    } else if (command == u"create" && p.size() == 3) {
        endings["zendeskTicketSentSuccessFullyWithTicketUniqueID"] = 0;
        // Passes email, title and description in command order, an empty QString and nullopt for
        // two parameters this tool does not set, and "end_user" when --requester-type is absent.
        controller.createZendeskTicketWithUploadToken(option(a, "--token"), QString(), p[0], p[1], p[2],
                                                      option(a, "--company"), std::nullopt,
                                                      option(a, "--requester-type").value_or("end_user"));
    } else if (command == u"update" && p.size() == 3) {
        endings["zendeskTicketUpdatedSuccessFullyWithTicketUniqueID"] = 0;
        if (a.internal) {
            // An internal note tells the delegate nothing: the run ends with its request.
            QObject::connect(controller.findChild<QNetworkAccessManager*>(), &QNetworkAccessManager::finished,
                             &app, [&app] {
                                 std::printf("internalNoteSent\n");
                                 app.exit(0);
                             });
        }
        // The positionals are TICKET EMAIL COMMENT, but the call takes the comment before the
        // email, hence p[0], p[2], p[1].
        controller.updateZendeskTicketWithUploadToken(option(a, "--token"), p[0], p[2], p[1], a.internal);
    } else {
        return usage();
    }
    // Armed only after a valid command has started its request.
    QTimer::singleShot(kLimitMs, &app, [&app] {
        std::fputs("qrv-desk: no answer in time\n", stderr);
        app.exit(3);
    });
    // Returns the code given to whichever app.exit call came first.
    return app.exec();
}
