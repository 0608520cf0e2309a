#include "AttachmentTestSupport.h"
#include "CaptureServer.h"
#include "CrashReporting/CrashReportConfig.h"
#include "CrashReporting/CrashReporter.h"
#include "CrashReporting/CrashReporting.h"
#include "CrashReporting/KeptSupportMessages.h"
#include "TestHome.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

// The kept messages waiting for a later start, as the folder shows them.
QStringList keptMessages()
{
    return QDir(CrashReporting::keptSupportMessageFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// An address where nothing answers: every upload fails at once and stays in the outbox.
std::string deadDsn()
{
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    return "http://0123abcd@127.0.0.1:" + std::to_string(port) + "/42";
}

using Result = CrashReporting::SupportResult;

class SupportMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        mData = AppPaths::appDataDirectory();
        QDir().mkpath(mData);
        setDsn(mServer.dsn());
    }

    void setDsn(const std::string& dsn)
    {
        QSettings config(QDir(mData).filePath(QLatin1String(CrashReportConfig::kFileName)), QSettings::IniFormat);
        config.setValue("dsn", QString::fromStdString(dsn));
        config.sync();
    }

    // One start that sends what was kept, then ends.
    void startOnce()
    {
        CrashReporter reporter;
        EXPECT_TRUE(reporter.isOpen());
        reporter.waitForKeptMessages();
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
    writeFile(attachment, pngBytes()); // sent only as what its name says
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
    startOnce();
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(mServer.requests().empty());
}

TEST_F(SupportMessageTest, WithoutARunningClientTheMessageIsKeptAndReported)
{
    EXPECT_EQ(CrashReporting::sendSupportMessage("m", "e@example.org", "n", false, {}), Result::Kept);
    EXPECT_EQ(keptMessages().size(), 1);
    {
        CrashReporter reporter;
        reporter.waitForKeptMessages();
        EXPECT_EQ(CrashReporting::sendSupportMessage("second", "e@example.org", "n", false, {}), Result::Sent);
    }
    EXPECT_TRUE(keptMessages().isEmpty());
    EXPECT_EQ(mServer.requests().size(), 2u);
}

// A kept message carries copies of what the form accepted, bounded as the form bounds them; at the
// later start only those copies go out, checked again, whatever the original paths or the kept
// folder hold by then.
TEST_F(SupportMessageTest, AKeptMessageSendsOnlyItsOwnCheckedCopies)
{
    AttachmentFiles files(mHome.root());
    const QByteArray notes(1024 * 1024, 'a');
    const QString notesPath = files.write("notes.txt", notes);
    const QString shotPath = files.write("shot.png", pngBytes());
    const QString bigPath = files.write("big.txt", QByteArray(4 * 1024 * 1024 + 1, 'b'));
    const QString secret = files.write("secret.txt", "secret\n");
    writeFile(QDir(mData).filePath("dalv_log.txt"), "the session of the problem\n");
    setDsn("");
    QString id;
    EXPECT_EQ(CrashReporting::sendSupportMessage(
                  "It broke", "ann@example.org", "Ann", true, {notesPath, shotPath, bigPath}, &id),
        Result::Kept);
    ASSERT_EQ(keptMessages(), QStringList{id});

    // By the next start the chosen paths name other files, and the kept folder was edited: a name
    // that leads outside it, and a copy past the total size.
    writeFile(notesPath, "another file now\n");
    QFile::remove(shotPath);
    ASSERT_TRUE(QFile::link(secret, shotPath));
    writeFile(QDir(mData).filePath("dalv_log.txt"), "a later session\n");
    const QDir kept(QDir(CrashReporting::keptSupportMessageFolder()).filePath(id));
    QFile messageFile(kept.filePath("message.json"));
    ASSERT_TRUE(messageFile.open(QIODevice::ReadOnly));
    QJsonObject message = QJsonDocument::fromJson(messageFile.readAll()).object();
    messageFile.close();
    QJsonArray names = message.value("attachments").toArray();
    ASSERT_EQ(names.size(), 2) << "big.txt no longer fit the total";
    names.append(QStringLiteral("huge.txt"));
    ASSERT_TRUE(kept.mkpath("3"));
    writeFile(kept.filePath("3/huge.txt"), QByteArray(5 * 1024 * 1024, 'h'));
    message["attachments"] = names;
    writeFile(kept.filePath("message.json"), QJsonDocument(message).toJson());
    // Further kept folders lead outside: by the name, by a linked copy, by a linked slot folder.
    struct Tampered {
        QString name;
        QString linkFrom; // inside the kept folder
        QString linkTo;
    };
    const std::vector<Tampered> tampered{{QStringLiteral("../../../attachments/secret.txt"), {}, {}},
        {QStringLiteral("secret.txt"), QStringLiteral("2/secret.txt"), secret},
        {QStringLiteral("secret.txt"), QStringLiteral("2"), files.folder()}};
    for (std::size_t i = 0; i < tampered.size(); ++i) {
        QJsonObject other = message;
        QJsonArray otherNames = names;
        otherNames.replace(1, tampered[i].name);
        other["attachments"] = otherNames;
        const QString folder = QDir(CrashReporting::keptSupportMessageFolder()).filePath(id + "-" + QString::number(i));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(folder + "/" + tampered[i].linkFrom).path()));
        if (!tampered[i].linkFrom.isEmpty()) {
            ASSERT_TRUE(QFile::link(tampered[i].linkTo, folder + "/" + tampered[i].linkFrom));
        }
        writeFile(folder + "/message.json", QJsonDocument(other).toJson());
    }

    setDsn(mServer.dsn());
    startOnce();
    EXPECT_TRUE(keptMessages().isEmpty());
    const auto requests = mServer.requests();
    ASSERT_EQ(requests.size(), 4u);
    std::vector<std::string> payloads;
    const auto items = itemHeaders(requests[0].body, &payloads);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].at("type"), "event");
    EXPECT_EQ(items[1].at("filename"), "dalv_log.txt");
    EXPECT_EQ(payloads[1], "the session of the problem\n");
    EXPECT_EQ(items[2].at("filename"), "notes.txt");
    EXPECT_EQ(payloads[2], notes.toStdString());
    EXPECT_EQ(items[3].at("filename"), "shot.png");
    EXPECT_EQ(payloads[3], pngBytes().toStdString());
    EXPECT_EQ(items[4].at("type"), "user_report");
    EXPECT_EQ(nlohmann::json::parse(payloads[4]).at("comments"), "It broke");
    // The edited folders hold no copies of their own: the text goes, nothing from outside them or
    // through a link.
    for (std::size_t i = 1; i < requests.size(); ++i) {
        const auto otherItems = itemHeaders(requests[i].body);
        ASSERT_EQ(otherItems.size(), 2u) << i;
        EXPECT_EQ(otherItems[0].at("type"), "event");
        EXPECT_EQ(otherItems[1].at("type"), "user_report");
        EXPECT_EQ(requests[i].body.find("secret"), std::string::npos) << i;
    }
}

// A full outbox stores nothing: the message is kept (or stays kept) and the caller is told.
TEST_F(SupportMessageTest, AFullOutboxKeepsTheMessage)
{
    setDsn("");
    ASSERT_EQ(CrashReporting::sendSupportMessage("first", "e@example.org", "n", false, {}), Result::Kept);
    const QString outbox = QDir(mData).filePath("sentry-db/outbox");
    ASSERT_TRUE(QDir().mkpath(outbox));
    for (int i = 0; i < 200; ++i) {
        writeFile(
            QDir(outbox).filePath(QStringLiteral("0000000000000-%1-old.envelope").arg(i, 6, 10, QLatin1Char('0'))),
            "{}\n");
    }
    setDsn(deadDsn());
    {
        CrashReporter reporter;
        ASSERT_TRUE(reporter.isOpen());
        reporter.waitForKeptMessages();
        EXPECT_EQ(keptMessages().size(), 1) << "the first stays kept";
        EXPECT_EQ(CrashReporting::sendSupportMessage("second", "e@example.org", "n", false, {}), Result::Kept);
        EXPECT_EQ(keptMessages().size(), 2);
    }
    ASSERT_TRUE(QDir(outbox).removeRecursively());
    setDsn(mServer.dsn());
    startOnce();
    EXPECT_TRUE(keptMessages().isEmpty());
    const auto requests = mServer.requests();
    ASSERT_EQ(requests.size(), 2u);
    std::vector<std::string> comments;
    for (const auto& request : requests) {
        std::vector<std::string> payloads;
        itemHeaders(request.body, &payloads);
        comments.push_back(nlohmann::json::parse(payloads.back()).at("comments"));
    }
    EXPECT_EQ(comments, (std::vector<std::string>{"first", "second"}));
}

// Nowhere to keep it: sent straight when the client takes it, otherwise the caller hears of both.
TEST_F(SupportMessageTest, WhenKeepingFailsTheResultSaysSo)
{
    writeFile(CrashReporting::keptSupportMessageFolder(), "a plain file");
    setDsn("");
    EXPECT_EQ(CrashReporting::sendSupportMessage("m", "e@example.org", "n", false, {}), Result::NotKept);
    setDsn(mServer.dsn());
    {
        CrashReporter reporter;
        reporter.waitForKeptMessages();
        EXPECT_EQ(CrashReporting::sendSupportMessage("m", "e@example.org", "n", false, {}), Result::Sent);
    }
    EXPECT_EQ(mServer.requests().size(), 1u);
}

// A support message neither uses nor changes the crash-report consent: an undecided user stays
// undecided on disk, and crash records wait for the answer.
TEST_F(SupportMessageTest, AnUndecidedUserStaysUndecided)
{
    const QString crashes = QDir(mData).filePath("sentry-db/crashes");
    ASSERT_TRUE(QDir().mkpath(crashes));
    const QString record = QDir(crashes).filePath("1-waiting.record");
    writeFile(record, "a crash record");
    {
        CrashReporter reporter;
        EXPECT_EQ(CrashReporting::sendSupportMessage("m", "e@example.org", "n", false, {}), Result::Sent);
        EXPECT_EQ(CrashReporting::userConsent(), CrashReporting::UserConsent::Unknown);
    }
    EXPECT_EQ(mServer.requests().size(), 1u);
    EXPECT_FALSE(QFile::exists(QDir(mData).filePath("sentry-db/user-consent")));
    EXPECT_TRUE(QFile::exists(record));
}

// A start sends a bounded number of kept messages, off the thread that starts it; the rest wait.
TEST_F(SupportMessageTest, AStartSendsABoundedNumberOffItsOwnThread)
{
    setDsn("");
    const int count = CrashReporter::kMaxKeptMessagesPerStart + 1;
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(
            CrashReporting::sendSupportMessage(QString::number(i), "e@example.org", "n", false, {}), Result::Kept);
    }
    setDsn(mServer.dsn());
    std::vector<QThread*> senders;
    {
        static std::mutex mutex;
        static std::vector<QThread*>* seen = nullptr;
        seen = &senders;
        const QtMessageHandler previous
            = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
                  if (text.startsWith(QLatin1String("Kept support message sent"))) {
                      std::lock_guard lock(mutex);
                      seen->push_back(QThread::currentThread());
                  }
              });
        startOnce();
        qInstallMessageHandler(previous);
    }
    EXPECT_EQ(mServer.requests().size(), static_cast<std::size_t>(CrashReporter::kMaxKeptMessagesPerStart));
    EXPECT_EQ(keptMessages().size(), 1);
    ASSERT_EQ(senders.size(), static_cast<std::size_t>(CrashReporter::kMaxKeptMessagesPerStart));
    for (QThread* thread : senders) {
        EXPECT_NE(thread, QThread::currentThread());
    }
    startOnce();
    EXPECT_TRUE(keptMessages().isEmpty());
    EXPECT_EQ(mServer.requests().size(), static_cast<std::size_t>(count));
}

// The comments of the feedback items the server received, in order.
std::vector<std::string> sentComments(const std::vector<CaptureServer::Request>& requests)
{
    std::vector<std::string> comments;
    for (const auto& request : requests) {
        std::vector<std::string> payloads;
        itemHeaders(request.body, &payloads);
        comments.push_back(nlohmann::json::parse(payloads.back()).at("comments"));
    }
    return comments;
}

// A claim is its sender's only while that sender lives, which its lock on "claim.lock" tells, not its
// pid: in a container every start has the same pid, and a pid is handed on once its process ends.
TEST_F(SupportMessageTest, ClaimsNoLiveSenderHoldsAreSentOnce)
{
    struct ClaimCase {
        const char* id;
        qint64 pid;
        bool lockFile; // the lock file of this version, unlocked; older versions took no lock
    };
    const std::vector<ClaimCase> cases{
        {"1-own-pid-earlier-start", QCoreApplication::applicationPid(), true},
        {"2-own-pid-older-version", QCoreApplication::applicationPid(), false},
        {"3-live-other-process", ::getppid(), true},
        {"4-live-other-process-older-version", ::getppid(), false},
    };
    const QDir folder(CrashReporting::keptSupportMessageFolder());
    const auto keep = [&folder](const QString& name, const QString& text) {
        ASSERT_TRUE(folder.mkpath(name));
        writeFile(folder.filePath(name + "/message.json"),
            QJsonDocument(QJsonObject{{"message", text}, {"email", "e@example.org"}, {"name", "n"},
                              {"includeDiagnostics", false}, {"attachments", QJsonArray()}})
                .toJson());
    };
    for (const ClaimCase& c : cases) {
        const QString name = QString::fromLatin1(c.id) + ".sending-" + QString::number(c.pid);
        keep(name, c.id);
        if (c.lockFile) {
            writeFile(folder.filePath(name + "/claim.lock"), "");
        }
    }
    // A live sender: this test holds the claim's lock, as the sending process does.
    const QString held = "5-held.sending-" + QString::number(::getppid());
    keep(held, "5-held");
    const int lock = ::open(
        QFile::encodeName(folder.filePath(held + "/claim.lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    startOnce();
    EXPECT_EQ(sentComments(mServer.requests()),
        (std::vector<std::string>{"1-own-pid-earlier-start", "2-own-pid-older-version", "3-live-other-process",
            "4-live-other-process-older-version"}));
    EXPECT_EQ(keptMessages().join(' ').toStdString(), held.toStdString()) << "a claim whose sender lives stays its own";

    ::close(lock);
    startOnce();
    EXPECT_EQ(sentComments(mServer.requests()),
        (std::vector<std::string>{"1-own-pid-earlier-start", "2-own-pid-older-version", "3-live-other-process",
            "4-live-other-process-older-version", "5-held"}));
    EXPECT_TRUE(keptMessages().isEmpty());
}

// A kept copy that cannot be put back is not called kept: it is removed, so a second Send is the
// only copy that goes out.
TEST_F(SupportMessageTest, ACopyThatCannotBePutBackIsNotKept)
{
    const QDir folder(CrashReporting::keptSupportMessageFolder());
    const KeptSupportMessages kept(folder.path());
    int captures = 0;
    // The capture fails, and meanwhile a folder takes the name the copy would be put back under.
    const auto failAndBlock = [&](const KeptSupportMessages::Message&) {
        ++captures;
        const QStringList claims = folder.entryList({"*.sending-*"}, QDir::Dirs);
        if (claims.size() == 1) {
            const QString id = claims[0].left(claims[0].lastIndexOf(".sending-"));
            folder.mkpath(id + "/in-the-way");
        }
        return false;
    };
    QString keptId;
    EXPECT_EQ(CrashReporting::sendSupportMessageThrough(
                  kept, {"first", "e@example.org", "n", false, {}, {}}, failAndBlock, &keptId),
        Result::NotKept);
    EXPECT_EQ(captures, 1);
    EXPECT_TRUE(keptId.isEmpty());
    EXPECT_TRUE(folder.entryList({"*.sending-*"}, QDir::Dirs).isEmpty()) << "no claimed copy stays";

    ASSERT_EQ(CrashReporting::sendSupportMessage("second", "e@example.org", "n", false, {}, &keptId), Result::Kept);
    startOnce();
    EXPECT_EQ(sentComments(mServer.requests()), std::vector<std::string>{"second"});
}

} // namespace
