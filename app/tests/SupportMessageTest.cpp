#include "CaptureServer.h"
#include "CrashReporting/CrashReportConfig.h"
#include "CrashReporting/CrashReporter.h"
#include "CrashReporting/CrashReporting.h"
#include "TestHome.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Item headers of an envelope, in order.
std::vector<nlohmann::json> itemHeaders(const std::string& body, std::vector<std::string>* payloads = nullptr)
{
    std::vector<nlohmann::json> out;
    std::size_t pos = body.find('\n') + 1;
    while (pos < body.size()) {
        const std::size_t end = body.find('\n', pos);
        auto header = nlohmann::json::parse(body.substr(pos, end - pos));
        const auto length = header.at("length").get<std::size_t>();
        if (payloads != nullptr) {
            payloads->push_back(body.substr(end + 1, length));
        }
        out.push_back(std::move(header));
        pos = end + 1 + length + 1;
    }
    return out;
}

class SupportMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        mData = AppPaths::appDataDirectory();
        QDir().mkpath(mData);
        QSettings config(QDir(mData).filePath(QLatin1String(CrashReportConfig::kFileName)), QSettings::IniFormat);
        config.setValue("dsn", QString::fromStdString(mServer.dsn()));
        config.sync();
    }

    TestHome mHome;
    CaptureServer mServer{std::filesystem::path(mHome.root().toStdString()) / "server", "200"};
    QString mData;
};

TEST_F(SupportMessageTest, ConfigFileSetsTheServiceAddress)
{
    EXPECT_EQ(CrashReportConfig::load().dsn.toStdString(), mServer.dsn());
}

TEST_F(SupportMessageTest, DeclinedUserStillReachesTheServiceWithAttachmentsAndFeedback)
{
    AppSettings::setCrashConsent(false);
    writeFile(QDir(mData).filePath("dalv_log.txt"), "current\n");
    writeFile(QDir(mData).filePath("dalv_log.1.txt"), "rotated\n");
    const QString attachment = mHome.root() + "/shot.png";
    writeFile(attachment, "png");
    {
        CrashReporter reporter;
        CrashReporting::sendSupportMessage("It broke", "ann@example.org", "Ann", true,
                                           {attachment, mHome.root(), mHome.root() + "/gone.txt", QString()});
        EXPECT_EQ(CrashReporting::userConsent(), CrashReporting::UserConsent::Revoked);
    }
    // One envelope: the event, the current log, the attachment and the feedback linked to the event.
    const auto requests = mServer.requests();
    ASSERT_EQ(requests.size(), 1u);
    std::vector<std::string> payloads;
    const auto items = itemHeaders(requests[0].body, &payloads);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].at("type"), "event");
    const auto event = nlohmann::json::parse(payloads[0]);
    EXPECT_EQ(event.at("logger"), "contact-formular");
    EXPECT_EQ(event.at("message").at("formatted"), "New contact support message!");
    EXPECT_EQ(event.at("release"), "Ulvo Dalvren Viewer@0.9.0");
    EXPECT_EQ(items[1].at("filename"), "dalv_log.txt");
    EXPECT_EQ(payloads[1], "current\n");
    EXPECT_EQ(items[2].at("filename"), "shot.png");
    EXPECT_EQ(items[3].at("type"), "user_report");
    const auto report = nlohmann::json::parse(payloads[3]);
    EXPECT_EQ(report.at("event_id"), event.at("event_id"));
    EXPECT_EQ(report.at("comments"), "It broke");
    EXPECT_EQ(report.at("email"), "ann@example.org");
    EXPECT_EQ(report.at("name"), "Ann");
}

TEST_F(SupportMessageTest, WithoutDiagnosticsTheLogStaysHome)
{
    AppSettings::setCrashConsent(true);
    writeFile(QDir(mData).filePath("dalv_log.txt"), "current\n");
    {
        CrashReporter reporter;
        CrashReporting::sendSupportMessage("m", "e@example.org", "n", false, {});
        EXPECT_EQ(CrashReporting::userConsent(), CrashReporting::UserConsent::Given);
    }
    const auto requests = mServer.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto items = itemHeaders(requests[0].body);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].at("type"), "event");
    EXPECT_EQ(items[1].at("type"), "user_report");
}

TEST_F(SupportMessageTest, FirstStartSendsNoCrashReportButTheMessage)
{
    {
        CrashReporter reporter; // nothing answered yet: consent reset
        EXPECT_EQ(CrashReporting::userConsent(), CrashReporting::UserConsent::Unknown);
        CrashReporting::sendSupportMessage("m", "e@example.org", "n", false, {});
    }
    EXPECT_EQ(mServer.requests().size(), 1u);
}

// Kept messages are outside bytes at the next start: what does not read as one is dropped, nothing is sent.
TEST_F(SupportMessageTest, UnreadableKeptMessagesAreRemovedUnsent)
{
    const QString folder = CrashReporting::keptSupportMessageFolder();
    QDir().mkpath(folder);
    writeFile(QDir(folder).filePath("1-garbage.json"), "{\"message\": \"cut");
    writeFile(QDir(folder).filePath("2-array.json"), "[1, 2]");
    writeFile(QDir(folder).filePath("3-huge.json"), QByteArray(2 * 1024 * 1024, '{'));
    {
        CrashReporter reporter;
        EXPECT_TRUE(reporter.isOpen());
    }
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(mServer.requests().empty());
}

TEST_F(SupportMessageTest, WithoutARunningClientTheMessageIsKeptAndReported)
{
    EXPECT_FALSE(CrashReporting::sendSupportMessage("m", "e@example.org", "n", false, {}));
    EXPECT_EQ(QDir(CrashReporting::keptSupportMessageFolder()).entryList({"*.json"}, QDir::Files).size(), 1);
    {
        CrashReporter reporter;
        EXPECT_TRUE(CrashReporting::sendSupportMessage("second", "e@example.org", "n", false, {}));
    }
    EXPECT_TRUE(QDir(CrashReporting::keptSupportMessageFolder()).entryList({"*.json"}, QDir::Files).isEmpty());
    EXPECT_EQ(mServer.requests().size(), 2u);
}

} // namespace
