#include "CaptureServer.h"
#include "CrashRecord.h"

#include <sentry.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

int initAt(const fs::path& db, const std::string& dsn)
{
    sentry_options_t* options = sentry_options_new();
    sentry_options_set_dsn(options, dsn.c_str());
    sentry_options_set_database_path(options, db.c_str());
    sentry_options_set_release(options, "Ulvo Dalvren Viewer@0.9.0");
    sentry_options_set_require_user_consent(options, 1);
    sentry_options_set_environment(options, "production");
    return sentry_init(options);
}

// A fresh folder below TEST_TMPDIR.
fs::path scratchFolder(const char* prefix)
{
    const char* base = std::getenv("TEST_TMPDIR");
    std::string pattern = (fs::path(base != nullptr ? base : "/tmp") / (std::string(prefix) + "-XXXXXX")).string();
    fs::create_directories(fs::path(pattern).parent_path());
    return mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
}

// Runs the crash in a child that first applies the consent; gives the child's wait status.
int crashInChild(const fs::path& db, const std::string& dsn, bool consent, void (*crash)())
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (initAt(db, dsn) != 0) {
            _exit(90);
        }
        consent ? sentry_user_consent_give() : sentry_user_consent_revoke();
        crash();
        _exit(91);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

std::vector<fs::path> recordFiles(const fs::path& db)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(db / "crashes", ec), end; !ec && it != end; it.increment(ec)) {
        out.push_back(it->path());
    }
    return out;
}

std::optional<CrashRecord> readRecord(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return CrashRecord::parse(bytes.str());
}

struct CrashCase {
    const char* name;
    int signal;
    void (*crash)();
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }


[[noreturn]] void throwFromNoexcept() noexcept(false)
{
    std::set_terminate(std::get_terminate());
    std::terminate();
}

// Deep enough to run past any thread's stack; the frame's bytes keep each call from being folded.
[[gnu::noinline]] int exhaustStack(long depth)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth == 0) {
        return frame[0];
    }
    return exhaustStack(depth - 1) + frame[0];
}

const CrashCase kCrashes[] = {
    {"Segv", SIGSEGV, [] { std::raise(SIGSEGV); }},
    {"Abort", SIGABRT, [] { std::abort(); }},
    {"Fpe", SIGFPE, [] { std::raise(SIGFPE); }},
    {"Terminate", SIGABRT, [] { throwFromNoexcept(); }},
    // A thread other than the one that installed the handler runs it on its own stack.
    {"SegvOnAnotherThread", SIGSEGV, [] { std::thread([] { std::raise(SIGSEGV); }).join(); }},
    // The installing thread's overflow is recorded on the alternate stack.
    {"StackOverflow", SIGSEGV, [] { std::_Exit(exhaustStack(1L << 30) == 0 ? 92 : 93); }},
};

// A scratch database folder for each test, and the client closed after it.
class CrashFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mDir = scratchFolder("crashhandler");
        ASSERT_FALSE(mDir.empty());
    }
    void TearDown() override
    {
        sentry_close();
        std::error_code ec;
        fs::remove_all(mDir, ec);
    }

    std::vector<fs::path> records() const { return recordFiles(mDir / "db"); }

    fs::path mDir;
};

class CrashHandlerTest : public CrashFolderTest, public ::testing::WithParamInterface<CrashCase> {
protected:
    int crashChild(const std::string& dsn, bool consent) { return crashInChild(mDir / "db", dsn, consent, GetParam().crash); }
};

TEST_P(CrashHandlerTest, RecordWithConsentIsUploadedAtNextInit)
{
    CaptureServer server(mDir / "server", "200");
    const int status = crashChild(server.dsn(), true);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);
    const auto files = records();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".record");
    const auto record = readRecord(files[0]);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->signal, GetParam().signal);
    EXPECT_EQ(record->release, "Ulvo Dalvren Viewer@0.9.0");
    EXPECT_FALSE(record->frames.empty());
    EXPECT_NE(record->maps.find("crashreport_handler_tests"), std::string::npos);

    ASSERT_EQ(initAt(mDir / "db", server.dsn()), 0);
    sentry_close();
    EXPECT_TRUE(records().empty());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& body = requests[0].body;
    const auto lineEnd = body.find('\n', body.find('\n') + 1);
    const auto itemStart = body.find('\n') + 1;
    const auto header = json::parse(body.substr(itemStart, lineEnd - itemStart));
    const auto event = json::parse(body.substr(lineEnd + 1, header.at("length").get<std::size_t>()));
    EXPECT_EQ(event.at("level"), "fatal");
    EXPECT_EQ(event.at("release"), "Ulvo Dalvren Viewer@0.9.0");
    EXPECT_EQ(event.at("exception").at("values").at(0).at("mechanism").at("handled"), false);
    EXPECT_NE(body.find("\"filename\":\"maps.txt\""), std::string::npos);
}

TEST_P(CrashHandlerTest, NoRecordWithoutConsent)
{
    const int status = crashChild("http://k@127.0.0.1:9/1", false);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);
    EXPECT_TRUE(records().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashHandlerTest, ::testing::ValuesIn(kCrashes),
                         [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

using CrashHandlerThreadTest = CrashFolderTest;

// Another thread has no alternate stack for its overflow unless its creator gave it one: the kernel
// then ends the process by the signal at once. Whatever is left is a whole record or nothing.
TEST_F(CrashHandlerThreadTest, OverflowOnAnotherThreadStillEndsByTheSignal)
{
    const int status = crashInChild(mDir / "db", "http://k@127.0.0.1:9/1", true, [] {
        std::thread([] { std::_Exit(exhaustStack(1L << 30) == 0 ? 92 : 93); }).join();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    for (const fs::path& file : records()) {
        EXPECT_EQ(file.extension(), ".record") << file;
        EXPECT_TRUE(readRecord(file).has_value()) << file;
    }
}

// Several threads fault at once: the first one's record is whole, the others wait for it.
TEST_F(CrashHandlerThreadTest, ThreadsFaultingTogetherLeaveOneWholeRecord)
{
    const int status = crashInChild(mDir / "db", "http://k@127.0.0.1:9/1", true, [] {
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&go] {
                while (!go.load()) {
                }
                std::raise(SIGSEGV);
            });
        }
        go.store(true);
        for (std::thread& thread : threads) {
            thread.join();
        }
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const auto files = records();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".record") << files[0];
    EXPECT_TRUE(readRecord(files[0]).has_value());
}

TEST(CrashRecordTest, RevokedConsentDeletesRecords)
{
    const fs::path dir = scratchFolder("crashrecord");
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir / "db" / "crashes");
    std::ofstream(dir / "db" / "crashes" / "crash-1-2.record") << "signal 11\ntime 1\nmaps\n";
    CaptureServer server(dir / "server", "200");
    ASSERT_EQ(initAt(dir / "db", server.dsn()), 0);
    sentry_user_consent_reset();
    EXPECT_TRUE(fs::exists(dir / "db" / "crashes" / "crash-1-2.record"));
    sentry_user_consent_revoke();
    EXPECT_FALSE(fs::exists(dir / "db" / "crashes" / "crash-1-2.record"));
    sentry_close();
    EXPECT_TRUE(server.requests().empty());
    fs::remove_all(dir);
}

struct ParseCase {
    const char* name;
    const char* bytes;
    bool valid;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }


class CrashRecordParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CrashRecordParseTest, AcceptsOnlyWholeRecords)
{
    EXPECT_EQ(CrashRecord::parse(GetParam().bytes).has_value(), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Records, CrashRecordParseTest,
    ::testing::Values(
        ParseCase{"Whole", "signal 11\ncode 1\naddress 0x10\nthread 5\ntime 7\nrelease r\nframe 0xff\nmaps\nx", true},
        ParseCase{"Minimal", "signal 6\ntime 0\nmaps\n", true},
        ParseCase{"NoMaps", "signal 6\ntime 0\n", false},
        ParseCase{"Truncated", "signal 6\ntime 0\nfra", false},
        ParseCase{"NoSignal", "time 0\nmaps\n", false},
        ParseCase{"SignalOutOfRange", "signal 99\ntime 0\nmaps\n", false},
        ParseCase{"SignalOverflow", "signal 99999999999999999999\ntime 0\nmaps\n", false},
        ParseCase{"AddressWithoutPrefix", "signal 6\ntime 0\naddress 10\nmaps\n", false},
        ParseCase{"FrameNotHex", "signal 6\ntime 0\nframe 0xzz\nmaps\n", false},
        ParseCase{"Empty", "", false}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(CrashRecordTest, FramesAreCapped)
{
    std::string bytes = "signal 11\ntime 1\n";
    for (int i = 0; i < 1000; ++i) {
        bytes += "frame 0x1\n";
    }
    bytes += "maps\n";
    const auto record = CrashRecord::parse(bytes);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->frames.size(), CrashRecord::kMaxFrames);
}

} // namespace
