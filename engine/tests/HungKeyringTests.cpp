// Runs inside tests/support/with-keyring. Each test stops the keyring daemon with SIGSTOP for a
// while, as a secret service that hangs: it owns its name on the bus, takes calls and answers none.
#include "KeyringPrompt.h"
#include "KeyringTestSupport.h"
#include "PresetTestSupport.h"
#include "QRVKeychain.h"
#include "QRVStreamingPreset.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using namespace qrv::keychain;

const std::string kNoAnswer = "The keyring did not answer within 5 seconds.";

// Iterates the thread's default context until done() holds; false when a generous bound passed
// first, so that a step that never answers fails the test instead of hanging it.
bool iterateUntil(const std::function<bool()>& done) {
    bool expired = false;
    const guint bound = g_timeout_add_seconds(
        120,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired) {
        g_main_context_iteration(nullptr, TRUE);
    }
    if (!expired) {
        g_source_remove(bound);
    }
    return done();
}

// The call ends once its bound has passed: the text says so, and the time it took shows it (a call
// that waited for the bus's own time-out would say the same).
TEST(HungKeyring, TheFacadeSaysTheKeyringDidNotAnswer) {
    ASSERT_TRUE(QRVKeychain::setPassword("kept", "test.hung.facade", "acc"));
    qrv::Error error;
    {
        qrvtest::StoppedKeyringDaemon daemon;
        ASSERT_TRUE(daemon.stopped());
        const qrvtest::SteadyWatch watch;
        EXPECT_EQ(QRVKeychain::passwordForService("test.hung.facade", "acc", &error), std::nullopt);
        const auto took = watch.elapsed();
        EXPECT_TRUE(qrvtest::isOneBound(took)) << took.count() << " ms";
    }
    EXPECT_EQ(error.domain, QRVKeyChainErrorDomain);
    EXPECT_EQ(error.code, -25291);
    EXPECT_EQ(error.description, kNoAnswer);
    // Outside an operation nothing is remembered: the service is asked again, and answers.
    EXPECT_EQ(QRVKeychain::passwordForService("test.hung.facade", "acc"), "kept");
}

// One operation of a preset asks a service that does not answer once, whatever number of items
// it would have read or written, and ends its keyring part with that failure within one bound.
// Once the service answers again the same operation asks it several times (so "once" means
// something) and works.
TEST(HungKeyring, OneOperationAsksAServiceThatDoesNotAnswerOnce) {
    using Outcome = std::optional<qrv::Error>;
    struct Row {
        const char* what;
        std::function<Outcome(QRVStreamingPreset&, const std::string& folder)> run;
        bool fileRemains;
        // Whether the operation says why it failed (the check answers yes or no only).
        bool toldWhy = true;
    };
    const std::vector<Row> rows = {
        {"save",
         [](QRVStreamingPreset& p, const std::string& folder) {
             p.setStreamKey("NEW-KEY");
             return p.saveFileAtPath(folder);
         },
         true},
        {"read every secret", [](QRVStreamingPreset& p, const std::string&) { return p.loadSecrets(); },
         true},
        {"check the secrets",
         [](QRVStreamingPreset& p, const std::string&) {
             return p.canRetrieveAuthenticationDataInKeychainWithErrorString()
                        ? Outcome()
                        : Outcome(QRVKeychainQuery::errorWithCode(StatusItemNotFound));
         },
         true, false},
        {"delete", [](QRVStreamingPreset& p, const std::string&) { return p.deleteFile(); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        qrvtest::TempDir dir;
        auto original = qrvtest::customPreset("Hung");
        original->setAuthLogin("user");
        original->setAuthPassword("OLD-PW");
        original->setStreamKey("OLD-KEY");
        ASSERT_EQ(original->saveFileAtPath(dir.path()), std::nullopt);
        const std::string path = dir / "Hung.plist";

        auto hung = QRVStreamingPreset::initWithContentOfFile(path);
        Outcome error;
        qrvtest::ServiceCallWatch asked;
        {
            qrvtest::StoppedKeyringDaemon daemon;
            ASSERT_TRUE(daemon.stopped());
            const qrvtest::SteadyWatch watch;
            error = row.run(*hung, dir.path());
            const auto took = watch.elapsed();
            EXPECT_TRUE(qrvtest::isOneBound(took)) << took.count() << " ms";
        }
        EXPECT_EQ(asked.count(), 1) << asked.seen();
        ASSERT_TRUE(error);
        if (row.toldWhy) {
            EXPECT_EQ(error->domain, QRVStreamingPresetErrorKeyChainDomain);
            EXPECT_EQ(error->code, -25291);
            EXPECT_EQ(error->description, kNoAnswer);
        }
        ASSERT_TRUE(std::filesystem::exists(path));
        const auto text = qrvtest::readText(path);
        for (const char* secret : {"OLD-KEY", "NEW-KEY", "OLD-PW"}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        }

        auto answered = QRVStreamingPreset::initWithContentOfFile(path);
        qrvtest::ServiceCallWatch askedAgain;
        EXPECT_EQ(row.run(*answered, dir.path()), std::nullopt);
        EXPECT_GT(askedAgain.count(), 1) << askedAgain.seen();
        EXPECT_EQ(std::filesystem::exists(path), row.fileRemains);
    }
}

// The step that makes the keyring ready gives a service that does not answer its look-ups (before
// any prompt) the same meaning, once, on the caller's context, once its bound has passed.
TEST(HungKeyring, TheKeyringStepsSayTheKeyringDidNotAnswer) {
    using Starter = std::shared_ptr<PendingKeyringStep> (*)(KeyringStepHandler);
    for (Starter start : {makeDefaultCollectionReady, reauthenticateDefaultCollection}) {
        std::vector<Result> answers;
        std::shared_ptr<PendingKeyringStep> step;
        {
            qrvtest::StoppedKeyringDaemon daemon;
            ASSERT_TRUE(daemon.stopped());
            const qrvtest::SteadyWatch watch;
            step = start([&](Result r) { answers.push_back(std::move(r)); });
            EXPECT_TRUE(iterateUntil([&] { return !answers.empty(); }));
            const auto took = watch.elapsed();
            EXPECT_TRUE(qrvtest::isOneBound(took)) << took.count() << " ms";
        }
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].status, StatusNotAvailable) << answers[0].message;
        EXPECT_EQ(answers[0].message, kNoAnswer);
        EXPECT_FALSE(step->isPending());
        // A second step's answer comes after anything the first could still have delivered.
        std::vector<Result> second;
        auto next = makeDefaultCollectionReady([&](Result r) { second.push_back(std::move(r)); });
        EXPECT_TRUE(iterateUntil([&] { return !second.empty(); }));
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(second[0].status, StatusSuccess) << second[0].message;
        EXPECT_EQ(answers.size(), 1u);
    }
}

} // namespace
