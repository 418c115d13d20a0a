// SecretsFilter::maskURL side by side with the older masking it replaced, which repeated two
// passes (login, then secret query values) until nothing changed, on the same addresses in one
// run. The address is "s://" followed by N times "streamid=/&a=b@": each masked stream identifier
// takes with it the "/" that ended the login part, so the older form needs a round, a pass over
// the whole text, per repeat. N = 4,000 (60 KB) and 40,000 (600 KB).
// Results are compared before anything is timed on the smaller address, and after the older
// form's timing on each; a mismatch ends the run with an error.
#include "SecretQueryKeys.h"
#include "SecretsFilter.h"

#include <benchmark/benchmark.h>

#include <QRegularExpression>
#include <QString>

#include <cstdio>

namespace {

constexpr int smallRepeats = 4000;
constexpr int largeRepeats = 40000;

QString craftedAddress(int repeats) {
    return QStringLiteral("s://") + QStringLiteral("streamid=/&a=b@").repeated(repeats);
}

// The older masking, kept here as the reference only.
QString oldMaskUserinfo(const QString& url) {
    static const QRegularExpression userinfo(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://)[^/?#]*@"));
    return QString(url).replace(userinfo, QStringLiteral("\\1") + SecretsFilter::mask + QStringLiteral("@"));
}

QString oldMaskSecretQueryValues(const QString& text) {
    static const QRegularExpression item(QStringLiteral("([A-Za-z0-9%._~+-]+)=([^&]*)"));
    QString out;
    qsizetype copied = 0;
    for (auto it = item.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        if (!qrv::isSecretQueryKey(match.captured(1).toStdString())) {
            continue;
        }
        out += QStringView(text).mid(copied, match.capturedStart(2) - copied);
        out += SecretsFilter::mask;
        copied = match.capturedEnd(2);
    }
    out += QStringView(text).mid(copied);
    return out;
}

QString oldRepeatedPassMaskURL(const QString& url) {
    QString out = url;
    for (QString previous; previous != out;) {
        previous = out;
        out = oldMaskSecretQueryValues(oldMaskUserinfo(out));
    }
    return out;
}

void MaskURL(benchmark::State& state) {
    const QString address = craftedAddress(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(SecretsFilter::maskURL(address));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * address.size()));
}

void MaskURL_OldRepeatedPasses(benchmark::State& state) {
    const QString address = craftedAddress(static_cast<int>(state.range(0)));
    QString masked;
    for (auto _ : state) {
        masked = oldRepeatedPassMaskURL(address);
        benchmark::DoNotOptimize(masked);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * address.size()));
    if (masked != SecretsFilter::maskURL(address)) {
        state.SkipWithError("the older masking gives another result");
    }
}

BENCHMARK(MaskURL)->Arg(smallRepeats)->Arg(largeRepeats)->Unit(benchmark::kMillisecond);
BENCHMARK(MaskURL_OldRepeatedPasses)->Arg(smallRepeats)->Arg(largeRepeats)->Unit(benchmark::kMillisecond);

bool resultsAgree() {
    const QString address = craftedAddress(smallRepeats);
    const QString ours = SecretsFilter::maskURL(address);
    const bool equal = ours == oldRepeatedPassMaskURL(address);
    std::printf("%lld characters masked to \"%s\": %s\n", static_cast<long long>(address.size()),
                qPrintable(ours), equal ? "equal to the older masking" : "DIFFERS from the older masking");
    return equal;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!resultsAgree()) {
        std::fprintf(stderr, "results differ from the reference: nothing timed\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
