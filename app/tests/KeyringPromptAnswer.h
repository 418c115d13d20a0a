#pragma once

// The keyring's real prompt (gcr-prompter on the harness's X server, see with-keyring --prompter)
// answered as a user would, by tests/support/answer-keyring-prompt.

#include <QProcess>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

// answer-keyring-prompt, run beside the test's event loop.
class PromptAnswer {
public:
    explicit PromptAnswer(const QStringList& args) {
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(
            QString::fromLocal8Bit(qgetenv("QRV_SOURCE_DIR")) + "/tests/support/answer-keyring-prompt", args);
    }
    ~PromptAnswer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    PromptAnswer(const PromptAnswer&) = delete;
    PromptAnswer& operator=(const PromptAnswer&) = delete;

    // Waits for the helper's end while the event loop turns; its status (see the helper's usage).
    int finish() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return process_.state() == QProcess::NotRunning; }, 90000));
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

private:
    QProcess process_;
};

inline int answerPrompt(const QStringList& args) {
    PromptAnswer helper(args);
    return helper.finish();
}
