/*
 * Runs the network checker against a local capture server and checks the answer given to its
 * callback. A URL check reports true or false exactly once: later for a request that goes out, but
 * before returning for an invalid URL. The tests therefore spin the event loop until the first
 * call, then wait longer to catch a second one.
 */
#include "CaptureServer.h"
#include "Presentation/ContactSupport/NetworkChecker.h"
#include "TestHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkInformation>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

class NetworkCheckerTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }

    TestHome mHome;
    // Members are built in order: the server's folder lies inside mHome, and the checker takes
    // mOwner, so both must be declared earlier.
    CaptureServer mServer{std::filesystem::path(mHome.root().toStdString()) / "server", "200"};
    QObject mOwner;
    NetworkChecker mChecker{&mOwner};
};

struct UrlCase {
    const char* name;
    const char* path;
    bool head;
    bool expected;
};

// GoogleTest calls this to print a parameter, giving the case name instead of raw bytes.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class NetworkCheckerUrlTest : public NetworkCheckerTest, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(NetworkCheckerUrlTest, AnswersByTheServersStatus)
{
    int calls = 0;
    std::optional<bool> result;
    mChecker.checkUrl(QString::fromStdString(mServer.url(GetParam().path)),
                      [&](bool ok) { ++calls; result = ok; }, 3000, GetParam().head);
    // Nothing has run the event loop yet, so a valid URL must not have been answered.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 5000));
    EXPECT_EQ(result, GetParam().expected);
    QTest::qWait(50);
    EXPECT_EQ(calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Statuses, NetworkCheckerUrlTest,
    ::testing::Values(UrlCase{"HeadOk", "/status/200", true, true}, UrlCase{"GetOk", "/status/200", false, true},
                      UrlCase{"HeadMissing", "/status/404", true, false},
                      UrlCase{"ServerError", "/status/500", false, false}),
    [](const ::testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

TEST_F(NetworkCheckerTest, SilentServerGivesFalseOnceAtTheTimeOut)
{
    int calls = 0;
    std::optional<bool> result;
    QElapsedTimer clock;
    clock.start();
    // Stays 0 until the callback runs. With a 300 ms limit and 5 % tolerance, the earliest
    // accepted time is 285.
    qint64 calledAt = 0;
    mChecker.checkUrl(QString::fromStdString(mServer.url("/hang")),
                      [&](bool ok) { ++calls; result = ok; calledAt = clock.elapsed(); }, 300, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 5000));
    EXPECT_EQ(result, false);
    // A coarse timer may fire up to 5 % early.
    EXPECT_GE(calledAt, 285);
    // The aborted reply finishes too; it must not report again.
    QTest::qWait(300);
    EXPECT_EQ(calls, 1);
}

TEST_F(NetworkCheckerTest, InvalidUrlFailsBeforeReturning)
{
    // Three ways to be invalid: empty, an unclosed bracket in the host, and a space in the host.
    for (const char* url : {"", "http://[::1", "http://exa mple.com:99999/"}) {
        int calls = 0;
        std::optional<bool> result;
        mChecker.checkUrl(QString::fromLatin1(url), [&](bool ok) { ++calls; result = ok; }, 3000, true);
        // No event loop runs in between, so the count proves a direct call.
        EXPECT_EQ(calls, 1) << url;
        EXPECT_EQ(result, false) << url;
    }
    EXPECT_TRUE(mServer.requests().empty());
}

// A machine without NetworkManager still gets a reachability answer (GLib's network monitor)
// instead of always counting as offline.
TEST_F(NetworkCheckerTest, AReachabilityBackEndIsLoadedWhereAnyIsInstalled)
{
    if (QNetworkInformation::availableBackends().isEmpty()) {
        GTEST_SKIP() << "no reachability back end installed";
    }
    const QNetworkInformation* info = QNetworkInformation::instance();
    // instance() is null until a back end is loaded, and this test loads none itself.
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->supports(QNetworkInformation::Feature::Reachability));
    // Only full Online counts; a machine that reaches just its local network is reported as not
    // online.
    EXPECT_EQ(mChecker.isOnline(), info->reachability() == QNetworkInformation::Reachability::Online);
}

} // namespace
