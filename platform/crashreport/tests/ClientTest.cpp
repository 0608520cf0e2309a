/*
 * Drives the client through its public C calls against a local capture server, and checks what
 * arrives, what stays in the outbox and what is logged. Each test gets a fresh folder holding both
 * the client's database and the server's recordings. The usual path is init, consent, capture,
 * then sentry_close(), which waits for the uploads, so requests and files are inspected only after
 * it. Calling init again on the same folder plays the next start of the program.
 */
#include "CaptureServer.h"

#include <sentry.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Guards gLog, because upload results are logged from the transport's worker thread.
std::mutex gLogMutex;
std::vector<std::string> gLog;

void captureLog(sentry_level_t, const char* message, va_list args, void*)
{
    char text[1024];
    // Longer messages are cut to 1023 characters plus the terminator.
    std::vsnprintf(text, sizeof text, message, args);
    std::lock_guard lock(gLogMutex);
    gLog.emplace_back(text);
}

struct Item {
    json header;
    std::string payload;
};

struct ParsedEnvelope {
    json header;
    std::vector<Item> items;
};

// Reads an envelope strictly: every item's length must match its payload and a newline follows.
ParsedEnvelope parseEnvelope(const std::string& bytes)
{
    ParsedEnvelope out;
    std::size_t pos = bytes.find('\n');
    EXPECT_NE(pos, std::string::npos);
    out.header = json::parse(bytes.substr(0, pos));
    ++pos;
    while (pos < bytes.size()) {
        const std::size_t end = bytes.find('\n', pos);
        EXPECT_NE(end, std::string::npos);
        Item item;
        item.header = json::parse(bytes.substr(pos, end - pos));
        const auto length = item.header.at("length").get<std::size_t>();
        EXPECT_LE(end + 1 + length, bytes.size());
        // The payload is taken by length and not up to a newline, since it may contain one: "log
        // line\n" is 9 bytes, and the separating newline comes after them.
        item.payload = bytes.substr(end + 1, length);
        pos = end + 1 + length;
        EXPECT_EQ(bytes[pos], '\n');
        ++pos;
        out.items.push_back(std::move(item));
    }
    return out;
}

// The envelope header carries the id without dashes, so the 36-character text form is reduced to
// 32 characters before the two are compared.
std::string eventHex(const sentry_uuid_t& id)
{
    char text[37];
    sentry_uuid_as_string(&id, text);
    std::string hex(text);
    hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
    return hex;
}

// sentry_close's deadline where the server never answers and the test waits for nothing it sends.
constexpr std::uint64_t kShortShutdownMs = 200;

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* base = std::getenv("TEST_TMPDIR");
        std::string pattern = (fs::path(base != nullptr ? base : "/tmp") / "crashreport-XXXXXX").string();
        fs::create_directories(fs::path(pattern).parent_path());
        // mkdtemp writes the chosen name over the X characters, so the string itself holds the
        // real folder afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDir = pattern;
        std::lock_guard lock(gLogMutex);
        gLog.clear();
    }

    void TearDown() override
    {
        // The client is closed before its folder is deleted, so that no worker is still using the
        // files. Most tests have closed it already, and the second call has to be harmless.
        sentry_close();
        std::error_code ec;
        fs::remove_all(mDir, ec);
    }

    // shutdownMs: sentry_close's deadline, when not the default.
    int init(const std::string& dsn, std::optional<std::uint64_t> shutdownMs = std::nullopt)
    {
        sentry_options_t* options = sentry_options_new();
        if (shutdownMs)
            sentry_options_set_shutdown_timeout(options, *shutdownMs);
        sentry_options_set_dsn(options, dsn.c_str());
        sentry_options_set_database_path(options, (mDir / "sentry-db").c_str());
        sentry_options_set_release(options, "Ulvo Dalvren Viewer@0.9.0");
        // Consent is made mandatory, so each test decides itself whether ordinary events may
        // leave.
        sentry_options_set_require_user_consent(options, 1);
        sentry_options_set_logger(options, &captureLog, nullptr);
        sentry_options_set_debug(options, 0);
        sentry_options_set_environment(options, "production");
        return sentry_init(options);
    }

    // Without a scope given, a new one is made for this capture, so no attachments carry over from
    // an earlier one.
    static sentry_uuid_t captureMessage(sentry_scope_t* scope = nullptr)
    {
        return sentry_capture_event_with_scope(
            sentry_value_new_message_event(SENTRY_LEVEL_INFO, "contact-formular", "New contact support message!"),
            scope != nullptr ? scope : sentry_local_scope_new());
    }

    std::size_t outboxCount() const
    {
        std::size_t n = 0;
        std::error_code ec;
        for (fs::directory_iterator it(mDir / "sentry-db" / "outbox", ec), end; !ec && it != end; it.increment(ec)) {
            // Only sendable envelopes count. An event still held for its feedback has another
            // extension and is not included; a missing outbox gives 0.
            n += it->path().extension() == ".envelope" ? 1 : 0;
        }
        return n;
    }

    fs::path mDir;
};

TEST_F(ClientTest, EnvelopeCarriesEventReleaseEnvironmentAndAuth)
{
    CaptureServer server(mDir / "server", "200");
    ASSERT_EQ(init(server.dsn()), 0);
    sentry_user_consent_give();
    const sentry_uuid_t id = captureMessage();
    ASSERT_FALSE(sentry_uuid_is_nil(&id));
    // The close waits for the upload, so the server has recorded the request by the time it is
    // read.
    sentry_close();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The "42" is the project at the end of the server's address, and the key checked below comes
    // from the same address.
    EXPECT_EQ(requests[0].path, "/api/42/envelope/");
    EXPECT_NE(requests[0].auth.find("Sentry sentry_version=7"), std::string::npos);
    EXPECT_NE(requests[0].auth.find("sentry_key=0123abcd"), std::string::npos);
    const auto envelope = parseEnvelope(requests[0].body);
    char idText[37];
    sentry_uuid_as_string(&id, idText);
    std::string hex(idText);
    hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
    EXPECT_EQ(envelope.header.at("event_id"), hex);
    ASSERT_EQ(envelope.items.size(), 1u);
    EXPECT_EQ(envelope.items[0].header.at("type"), "event");
    const auto event = json::parse(envelope.items[0].payload);
    EXPECT_EQ(event.at("release"), "Ulvo Dalvren Viewer@0.9.0");
    EXPECT_EQ(event.at("environment"), "production");
    EXPECT_EQ(event.at("level"), "info");
    EXPECT_EQ(event.at("logger"), "contact-formular");
    EXPECT_EQ(event.at("message").at("formatted"), "New contact support message!");
    // A 200 answer must also remove the stored file.
    EXPECT_EQ(outboxCount(), 0u);
}

TEST_F(ClientTest, ConsentDecidesAtCapture)
{
    CaptureServer server(mDir / "server", "200");
    ASSERT_EQ(init(server.dsn()), 0);
    // Undecided and declined are separate states, and both have to give a nil id.
    sentry_user_consent_reset();
    sentry_uuid_t id = captureMessage();
    EXPECT_TRUE(sentry_uuid_is_nil(&id));
    sentry_user_consent_revoke();
    id = captureMessage();
    EXPECT_TRUE(sentry_uuid_is_nil(&id));
    sentry_user_consent_give();
    id = captureMessage();
    EXPECT_FALSE(sentry_uuid_is_nil(&id));
    // Revoked after the capture: the envelope is already the transport's and still goes out.
    sentry_user_consent_revoke();
    sentry_close();
    // Of the three captures, only the one made under consent arrives.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ClientTest, ConsentPersistsAcrossStarts)
{
    CaptureServer server(mDir / "server", "200");
    ASSERT_EQ(init(server.dsn()), 0);
    sentry_user_consent_give();
    sentry_close();
    // Consent is not given again in this run, so the capture below succeeds only if the earlier
    // choice was read from the database folder.
    ASSERT_EQ(init(server.dsn()), 0);
    sentry_uuid_t id = captureMessage();
    EXPECT_FALSE(sentry_uuid_is_nil(&id));
    sentry_user_consent_revoke();
    sentry_close();
    ASSERT_EQ(init(server.dsn()), 0);
    id = captureMessage();
    EXPECT_TRUE(sentry_uuid_is_nil(&id));
}

TEST_F(ClientTest, SupportMessageUnderRevokedConsentArrivesWithAttachmentsAndFeedback)
{
    CaptureServer server(mDir / "server", "200");
    ASSERT_EQ(init(server.dsn()), 0);
    sentry_user_consent_revoke();
    const fs::path log = mDir / "dalv_log.txt";
    std::ofstream(log) << "log line\n";
    const fs::path folder = mDir / "folder";
    fs::create_directories(folder);

    sentry_scope_t* scope = sentry_local_scope_new();
    sentry_scope_attach_file(scope, log.c_str());
    // A folder and a missing file are attached on purpose. Neither may become an item or stop the
    // send, which is why three items are expected below and not five.
    sentry_scope_attach_file(scope, folder.c_str());
    sentry_scope_attach_file(scope, (mDir / "gone.txt").c_str());
    // Consent is given just around the capture and the feedback, then withdrawn, so the test also
    // shows that the withdrawal does not hold back what was already captured.
    sentry_user_consent_give();
    sentry_uuid_t id = captureMessage(scope);
    sentry_capture_feedback(sentry_value_new_feedback("Help please", "a@example.org", "Ann", &id));
    sentry_user_consent_revoke();
    sentry_close();

    // One envelope: the event, its attachments, and the feedback linked to it.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto envelope = parseEnvelope(requests[0].body);
    ASSERT_EQ(envelope.items.size(), 3u);
    EXPECT_EQ(envelope.items[0].header.at("type"), "event");
    EXPECT_EQ(envelope.items[1].header.at("type"), "attachment");
    EXPECT_EQ(envelope.items[1].header.at("filename"), "dalv_log.txt");
    EXPECT_EQ(envelope.items[1].payload, "log line\n");
    EXPECT_EQ(envelope.items[2].header.at("type"), "user_report");
    const auto report = json::parse(envelope.items[2].payload);
    EXPECT_EQ(report.at("event_id"), envelope.header.at("event_id"));
    EXPECT_EQ(report.at("comments"), "Help please");
    EXPECT_EQ(report.at("email"), "a@example.org");
    EXPECT_EQ(report.at("name"), "Ann");

    // Still revoked at the next start.
    ASSERT_EQ(init(server.dsn()), 0);
    id = captureMessage();
    EXPECT_TRUE(sentry_uuid_is_nil(&id));
}

// Item types of each request, in order of arrival.
std::vector<std::vector<std::string>> itemTypes(const std::vector<CaptureServer::Request>& requests)
{
    std::vector<std::vector<std::string>> out;
    for (const auto& request : requests) {
        std::vector<std::string> types;
        for (const auto& item : parseEnvelope(request.body).items) {
            types.push_back(item.header.at("type").get<std::string>());
        }
        out.push_back(std::move(types));
    }
    return out;
}

TEST_F(ClientTest, EventWaitsForItsFeedbackOnlyUntilTheNextCapture)
{
    CaptureServer server(mDir / "server", "200");
    ASSERT_EQ(init(server.dsn()), 0);
    sentry_user_consent_give();
    const sentry_uuid_t first = captureMessage();
    const sentry_uuid_t second = captureMessage();
    // The second capture has already let the first event go, so this feedback finds nothing to
    // join and travels in an envelope of its own. That makes three requests.
    sentry_capture_feedback(sentry_value_new_feedback("late", "a@example.org", "Ann", &first));
    sentry_close();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::vector<std::string> event{"event"};
    const std::vector<std::string> feedback{"user_report"};
    EXPECT_EQ(itemTypes(requests), (std::vector<std::vector<std::string>>{event, event, feedback}));
    // The order of arrival follows the order of capture, so the middle request has to be the
    // second event.
    EXPECT_EQ(parseEnvelope(requests[1].body).header.at("event_id"), eventHex(second));
    EXPECT_EQ(outboxCount(), 0u);
}

TEST_F(ClientTest, EventLeftWaitingByAnEndedRunIsSentAtTheNextStart)
{
    CaptureServer server(mDir / "server", "200");
    // The fork comes before init, so the client and its worker thread exist only in the child; a
    // thread would not survive a fork.
    const pid_t pid = fork();
    if (pid == 0) {
        if (init(server.dsn()) != 0) {
            // The child leaves by _exit, because a failed assertion there would carry on running
            // the parent's tests. The code 90 tells a failed init from other endings.
            _exit(90);
        }
        sentry_user_consent_give();
        captureMessage();
        _exit(0); // ends without close, before any feedback
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The event was held and not sent, so the server has seen nothing so far.
    EXPECT_TRUE(server.requests().empty());
    // Starting again makes the held file sendable, and the close then waits for its upload.
    ASSERT_EQ(init(server.dsn()), 0);
    sentry_close();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(itemTypes(requests), (std::vector<std::vector<std::string>>{{"event"}}));
    EXPECT_EQ(outboxCount(), 0u);
}

TEST_F(ClientTest, FeedbackJoinsItsEventInAFullOutbox)
{
    // The server never answers: the close waits out its deadline, kept short here.
    CaptureServer server(mDir / "server", "hang");
    ASSERT_EQ(init(server.dsn(), kShortShutdownMs), 0);
    sentry_user_consent_give();
    // Older envelopes fill the outbox to one below its limit; the worker hangs on the first.
    const fs::path outbox = mDir / "sentry-db" / "outbox";
    for (int i = 0; i < 199; ++i) {
        char name[64];
        // A time of all zeros sorts before any real one, so the worker picks these files first and
        // the new event is not reached.
        std::snprintf(name, sizeof name, "0000000000000-%06d-old.envelope", i);
        std::ofstream(outbox / name) << "{}\n";
    }
    // The held event is file number 200. Its replacement with the feedback is still accepted,
    // because the held part it replaces is not counted against the limit.
    sentry_uuid_t id = captureMessage();
    sentry_capture_feedback(sentry_value_new_feedback("Help please", "a@example.org", "Ann", &id));
    sentry_close();
    std::vector<std::vector<std::string>> stored;
    for (fs::directory_iterator it(outbox), end; it != end; ++it) {
        // The filler files are skipped; they have no items and are not what is being checked.
        if (it->path().filename().string().find("-old.") != std::string::npos) {
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> types;
        for (const auto& item : parseEnvelope(bytes).items) {
            types.push_back(item.header.at("type").get<std::string>());
        }
        stored.push_back(std::move(types));
    }
    // Exactly one file with both items must remain, so the held part is gone and the event is not
    // stored twice.
    EXPECT_EQ(stored, (std::vector<std::vector<std::string>>{{"event", "user_report"}}));
}

// A full outbox takes neither the event nor the feedback that would join it, and says so.
TEST_F(ClientTest, FullOutboxRefusesTheEventAndTheFeedback)
{
    CaptureServer server(mDir / "server", "hang");
    ASSERT_EQ(init(server.dsn(), kShortShutdownMs), 0);
    sentry_user_consent_give();
    const fs::path outbox = mDir / "sentry-db" / "outbox";
    const auto addOld = [&outbox](int count) {
        // The counter is static so that a later call continues the numbering. After 200 files,
        // addOld(1) creates number 200 and does not overwrite an existing one.
        static int next = 0;
        for (int i = 0; i < count; ++i, ++next) {
            char name[64];
            std::snprintf(name, sizeof name, "0000000000000-%06d-old.envelope", next);
            std::ofstream(outbox / name) << "{}\n";
        }
    };
    addOld(200);
    sentry_uuid_t id = captureMessage();
    EXPECT_TRUE(sentry_uuid_is_nil(&id)) << "nothing was stored";
    // The feedback refers to a nil id and the outbox is full, so it has to report failure as well.
    EXPECT_NE(sentry_capture_feedback(sentry_value_new_feedback("Help please", "a@example.org", "Ann", &id)), 0);

    // Room for the event, but not for the feedback as well: the event is not left to go out without it.
    fs::remove(outbox / "0000000000000-000199-old.envelope");
    id = captureMessage();
    ASSERT_FALSE(sentry_uuid_is_nil(&id));
    // Removing one file left 199, and the held event made 200. This one makes 201, which reaches
    // the limit of 200 plus the one being replaced, so the feedback is refused.
    addOld(1);
    EXPECT_NE(sentry_capture_feedback(sentry_value_new_feedback("Help please", "a@example.org", "Ann", &id)), 0);
    sentry_close();
    for (fs::directory_iterator it(outbox), end; it != end; ++it) {
        // Only filler files may be left: the refused replacement takes the held event with it,
        // under either extension.
        EXPECT_NE(it->path().filename().string().find("-old."), std::string::npos) << it->path();
    }
}

struct ConsentCase {
    const char* name;
    void (*apply)();
    const char* fileAfter; // null: no consent file
};

// GoogleTest finds this function by argument-dependent lookup and prints the case's name in place
// of the raw bytes of the struct.
void PrintTo(const ConsentCase& c, std::ostream* os)
{
    *os << c.name;
}

class UserRequestedTest : public ClientTest, public ::testing::WithParamInterface<ConsentCase> { };

// A support message goes out without crash-report consent and leaves the consent, its file and the
// crash records waiting for it as they were.
TEST_P(UserRequestedTest, SentWithoutConsentWhichStaysAsItWas)
{
    CaptureServer server(mDir / "server", "200");
    ASSERT_EQ(init(server.dsn()), 0);
    GetParam().apply();
    const fs::path record = mDir / "sentry-db" / "crashes" / "1-waiting.record";
    // The text is no valid record. What counts is that the file is still there afterwards, as a
    // start with consent would have processed it.
    std::ofstream(record) << "not yet decided";

    sentry_scope_t* scope = sentry_local_scope_new();
    sentry_scope_set_user_requested(scope, 1);
    const sentry_uuid_t id = captureMessage(scope);
    ASSERT_FALSE(sentry_uuid_is_nil(&id));
    EXPECT_EQ(sentry_capture_feedback(sentry_value_new_feedback("Help please", "a@example.org", "Ann", &id)), 0);
    // The exemption belongs to the scope and not to the client, so a plain capture straight after
    // it is still refused.
    const sentry_uuid_t crash = captureMessage();
    EXPECT_TRUE(sentry_uuid_is_nil(&crash)) << "other events still need consent";
    sentry_close();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The event and its feedback share one envelope here too, just as they do with consent.
    EXPECT_EQ(itemTypes(requests), (std::vector<std::vector<std::string>>{{"event", "user_report"}}));
    EXPECT_TRUE(fs::exists(record));
    const fs::path consent = mDir / "sentry-db" / "user-consent";
    // Undecided must not have turned into a stored answer, and declined must still read "0".
    if (GetParam().fileAfter == nullptr) {
        EXPECT_FALSE(fs::exists(consent));
    } else {
        std::ifstream in(consent);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, GetParam().fileAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(Consents, UserRequestedTest,
    ::testing::Values(ConsentCase{"Undecided", &sentry_user_consent_reset, nullptr},
        ConsentCase{"Declined", &sentry_user_consent_revoke, "0"}),
    [](const ::testing::TestParamInfo<ConsentCase>& info) { return std::string(info.param.name); });

TEST_F(ClientTest, ServerErrorKeepsEnvelopeForNextStart)
{
    {
        CaptureServer failing(mDir / "failing", "500");
        ASSERT_EQ(init(failing.dsn()), 0);
        sentry_user_consent_give();
        captureMessage();
        sentry_close();
        // One request shows that a failed envelope is not tried again within the same run.
        EXPECT_EQ(failing.requests().size(), 1u);
    }
    // A 500 counts as a failure and not as a rejection, so the file stays.
    EXPECT_EQ(outboxCount(), 1u);
    // The new server listens on another port. The stored envelope goes to the address given at
    // this start, not to the one it was captured under.
    CaptureServer server(mDir / "server", "200");
    ASSERT_EQ(init(server.dsn()), 0);
    sentry_close();
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(outboxCount(), 0u);
}

TEST_F(ClientTest, RejectedEnvelopeIsDroppedWithLogLine)
{
    CaptureServer server(mDir / "server", "400");
    ASSERT_EQ(init(server.dsn()), 0);
    sentry_user_consent_give();
    captureMessage();
    sentry_close();
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(outboxCount(), 0u);
    // The log is read after the close, when the worker has finished writing to it.
    std::lock_guard lock(gLogMutex);
    EXPECT_TRUE(std::any_of(gLog.begin(), gLog.end(),
                            [](const std::string& line) { return line.find("status 400") != std::string::npos; }));
}

// The default deadline of 2 s, and one set shorter: the close waits it out and no longer.
TEST_F(ClientTest, CloseKeepsItsDeadlineAgainstSilentServer)
{
    for (const std::optional<std::uint64_t> set : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(300)}) {
        const auto deadline = std::chrono::milliseconds(set.value_or(2000));
        SCOPED_TRACE(deadline.count());
        // Each pass has its own recording folder, while the client's database is shared by both.
        CaptureServer server(mDir / (set ? "server-set" : "server"), "hang");
        ASSERT_EQ(init(server.dsn(), set), 0);
        sentry_user_consent_give();
        captureMessage();
        const auto start = std::chrono::steady_clock::now();
        sentry_close();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // The lower bound allows 50 ms because the deadline and the measurement do not start at
        // the same instant. The upper one leaves 600 ms for the transfer loop, which looks at the
        // deadline about every 100 ms, and for the shutdown itself.
        EXPECT_GE(elapsed, deadline - std::chrono::milliseconds(50));
        EXPECT_LT(elapsed, deadline + std::chrono::milliseconds(600));
        // What was not sent stays for the next start (the first run's too).
        EXPECT_EQ(outboxCount(), set ? 2u : 1u);
    }
}

struct BadDsnCase {
    const char* name;
    const char* dsn;
    const char* logLine;
};

void PrintTo(const BadDsnCase& c, std::ostream* os) { *os << c.name; }


constexpr const char* kNoDsn = "crash reporting disabled: no service address configured";
constexpr const char* kMalformed = "crash reporting disabled: the service address is malformed";

class DisabledClientTest : public ClientTest, public ::testing::WithParamInterface<BadDsnCase> {};

TEST_P(DisabledClientTest, EveryCallIsSilentNoOp)
{
    // A failed init must leave the client in a state where the calls below are still allowed.
    EXPECT_NE(init(GetParam().dsn), 0);
    sentry_user_consent_give();
    sentry_scope_t* scope = sentry_local_scope_new();
    sentry_scope_attach_file(scope, "/etc/hostname");
    sentry_uuid_t id = captureMessage(scope);
    EXPECT_TRUE(sentry_uuid_is_nil(&id));
    sentry_capture_feedback(sentry_value_new_feedback("m", "e", "n", &id));
    // There is no running client to close, and the result says so.
    EXPECT_NE(sentry_close(), 0);
    std::lock_guard lock(gLogMutex);
    // One line from init and none from the later calls: being disabled is reported once.
    ASSERT_EQ(gLog.size(), 1u);
    EXPECT_EQ(gLog[0], GetParam().logLine);
    // Not even the outbox folder may be created without a usable address.
    EXPECT_FALSE(fs::exists(mDir / "sentry-db" / "outbox"));
}

// Each malformed address fails at a different step: no "://", a scheme other than http or https,
// no "@", an empty project after the slash, letters in the project, and a space in the key. Only
// the empty address gets the "not configured" message.
INSTANTIATE_TEST_SUITE_P(Dsns, DisabledClientTest,
    ::testing::Values(BadDsnCase{"Empty", "", kNoDsn},
                      BadDsnCase{"NoUrl", "not a url", kMalformed},
                      BadDsnCase{"OtherScheme", "ftp://key@host/1", kMalformed},
                      BadDsnCase{"NoKey", "https://host/1", kMalformed},
                      BadDsnCase{"NoProject", "https://key@host/", kMalformed},
                      BadDsnCase{"ProjectNotNumber", "https://key@host/abc", kMalformed},
                      BadDsnCase{"SpaceInKey", "https://k y@host/1", kMalformed}),
    [](const ::testing::TestParamInfo<BadDsnCase>& info) { return std::string(info.param.name); });

} // namespace
