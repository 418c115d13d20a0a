#include "QRVUtilities.h"
#include "UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace qrv::testing;

std::string sha1sum(const std::string& path) {
    return run("sha1sum '" + path + "'").substr(0, 40);
}

TEST(Sha1, FileDigestEqualsSha1sum) {
    TempDir dir;
    const struct {
        const char* name;
        size_t size;
    } cases[] = {{"empty", 0}, {"one", 1}, {"block", 65536}, {"three-mib", 3 * 1024 * 1024 + 7}};
    for (const auto& c : cases) {
        const auto path = dir / c.name;
        writeFile(path, pseudoRandomBytes(c.size));
        uint8_t digest[20] = {};
        ASSERT_EQ(qrv::SHA1ForFileAtPath(path.c_str(), digest), 0) << c.name;
        EXPECT_EQ(hex(digest, 20), sha1sum(path)) << c.name;
    }
}

TEST(Sha1, FailsWithoutWaitingOnWhatIsNoRegularFile) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    uint8_t digest[20];
    std::fill(std::begin(digest), std::end(digest), 0xAA);
    for (const auto& path : {dir / "missing", dir / "fifo", dir.path()}) {
        EXPECT_EQ(qrv::SHA1ForFileAtPath(path.c_str(), digest), -1) << path;
    }
    EXPECT_EQ(digest[0], 0xAA);
}

TEST(Sha1, DataDigestEqualsSha1sum) {
    TempDir dir;
    const auto data = pseudoRandomBytes(1000);
    writeFile(dir / "data", data);
    EXPECT_EQ(hex(*qrv::CopySHA1ForData(data)), sha1sum(dir / "data"));
    EXPECT_FALSE(qrv::CopySHA1ForData({}));
}

TEST(Sha1, SwapBufferReverses) {
    const struct {
        qrv::Bytes in, out;
    } cases[] = {
        {{}, {}}, {{1}, {1}}, {{1, 2}, {2, 1}}, {{1, 2, 3}, {3, 2, 1}}, {{1, 2, 3, 4}, {4, 3, 2, 1}}};
    for (auto c : cases) {
        qrv::swapBuffer(c.in.data(), c.in.size());
        EXPECT_EQ(c.in, c.out);
    }
}

} // namespace
