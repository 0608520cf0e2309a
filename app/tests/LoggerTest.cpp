/*
 * Tests the process-wide Logger between start and shutdown: the two library listeners, the Qt
 * message handler, the log file with its rotation and console fallback, and the named sinks. The
 * fixture starts the logger in a TestHome and connects a sink that keeps messages in memory;
 * stop() shuts the logger down, which writes out the queue, and returns what was kept. Tests log
 * between start() and stop() and compare messages or files after that. Because the Logger is one
 * shared instance, TearDown shuts it down and removes the capture sink before the next test.
 */
#include "TestHome.h"

#include "Core/DalvLogger.h"
#include "Core/Logger.h"
#include "Core/VulkanLogger.h"
#include "Utils/AppPaths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <spdlog/sinks/base_sink.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

struct Captured {
    spdlog::level::level_enum level;
    std::string text;
};

// Keeps every message it is given.
class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<Captured> messages()
    {
        // base_sink holds mutex_ while it calls sink_it_, so under the same lock the copy cannot
        // catch a message half added.
        std::lock_guard lock(mutex_);
        return mMessages;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        // The payload is a view that need not outlive this call, so its text is copied.
        mMessages.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<Captured> mMessages;
};

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }

    void TearDown() override
    {
        // A failed ASSERT leaves a test before its stop(), so a logger still running is shut down
        // here.
        if (started) {
            stop();
        }
        // Registered sinks outlive shutdown() and the fixture; without this the next test would
        // find the old sink's name. RegistryAfterStart has already removed it, and the call is
        // made all the same.
        Logger::instance().removeSink("capture");
    }

    void start()
    {
        Logger& logger = Logger::instance();
        logger.init();
        // Set as soon as init() is through, so TearDown also shuts down when a later step here
        // throws.
        started = true;
        capture = std::make_shared<CaptureSink>();
        // Registration comes before connect(), which throws std::out_of_range for a name it does
        // not know.
        logger.addSink("capture", "test", capture);
        logger.connect(logger.defaultLogger(), "capture");
    }

    // Shutdown writes every queued message before it returns.
    std::vector<Captured> stop()
    {
        Logger::instance().shutdown();
        started = false;
        return capture ? capture->messages() : std::vector<Captured>{};
    }

    QByteArray logFile() const
    {
        QFile file(home.dataDirectory() + "/dalv_log.txt");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Built before SetUp() and destroyed after TearDown(), so the logger is down before the home
    // goes.
    TestHome home;
    bool started = false;
    std::shared_ptr<CaptureSink> capture;
};

// libraryLevel is cast to both libraries' enums, so numbers such as -1 can be tried too. Where
// written is false, level is not looked at.
struct LevelCase {
    int libraryLevel;
    bool written;
    spdlog::level::level_enum level;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << "library level " << c.libraryLevel; }

class ListenerLevelTest : public LoggerTest, public ::testing::WithParamInterface<LevelCase> {};

// Level 1 arrives as error, 2 as warning and 4 as info. 5 and 8 lie above the maximum of 4 that
// ListenersDropBeforeStartAndAfterShutdown checks, and leave nothing; 3, 0 and -1 are not above it
// but have no match, and arrive as critical with a marker in front.
TEST_P(ListenerLevelTest, BothLibrariesMapTheirLevels)
{
    start();
    DalvQt::DalvLogger::instance().log(static_cast<DalvLib::LogLevel>(GetParam().libraryLevel),
                                       "[DalvLib] read /clips/a/take.mxf", __FILE__, __LINE__);
    DalvQt::VulkanLogger::instance().log(static_cast<UlvoVulkanLib::LogLevel>(GetParam().libraryLevel),
                                         "[UlvoVulkanLib] read /clips/a/take.mxf", __FILE__, __LINE__);
    const std::vector<Captured> messages = stop();
    if (!GetParam().written) {
        EXPECT_TRUE(messages.empty());
        return;
    }
    ASSERT_EQ(messages.size(), 2u);
    for (const Captured& message : messages) {
        EXPECT_EQ(message.level, GetParam().level);
    }
    if (GetParam().level == spdlog::level::critical) {
        // Unsupported levels are marked, and their paths are filtered like every other message.
        EXPECT_EQ(messages[0].text, "Unsupported log level message: [DalvLib] read take.mxf");
        EXPECT_EQ(messages[1].text, "Unsupported log level message: [UlvoVulkanLib] read take.mxf");
    } else {
        EXPECT_EQ(messages[0].text, "[DalvLib] read take.mxf");
        EXPECT_EQ(messages[1].text, "[UlvoVulkanLib] read take.mxf");
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ListenerLevelTest,
                         ::testing::Values(LevelCase{1, true, spdlog::level::err},
                                           LevelCase{2, true, spdlog::level::warn},
                                           LevelCase{4, true, spdlog::level::info},
                                           LevelCase{8, false, spdlog::level::off},
                                           LevelCase{5, false, spdlog::level::off},
                                           LevelCase{3, true, spdlog::level::critical},
                                           LevelCase{0, true, spdlog::level::critical},
                                           LevelCase{-1, true, spdlog::level::critical}));

TEST_F(LoggerTest, ListenersDropBeforeStartAndAfterShutdown)
{
    DalvQt::DalvLogger::instance().log(DalvLib::LogLevel::Error, "before", __FILE__, __LINE__);
    start();
    EXPECT_EQ(DalvQt::DalvLogger::instance().target().maxLevel(), 4);
    DalvQt::DalvLogger::instance().log(DalvLib::LogLevel::Error, "during", __FILE__, __LINE__);
    // A null text is still a message: it arrives as an empty one, which makes two.
    DalvQt::DalvLogger::instance().log(DalvLib::LogLevel::Error, nullptr, __FILE__, __LINE__);
    const std::vector<Captured> messages = stop();
    DalvQt::DalvLogger::instance().log(DalvLib::LogLevel::Error, "after", __FILE__, __LINE__);
    DalvQt::VulkanLogger::instance().log(UlvoVulkanLib::LogLevel::Error, "after", __FILE__, __LINE__);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "during");
    EXPECT_EQ(messages[1].text, "");
}

struct QtLevelCase {
    QtMsgType type;
    spdlog::level::level_enum level;
};

void PrintTo(const QtLevelCase& c, std::ostream* os) { *os << "Qt type " << int(c.type); }

class QtHandlerLevelTest : public LoggerTest, public ::testing::WithParamInterface<QtLevelCase> {};

TEST_P(QtHandlerLevelTest, QtMessagesKeepTheirLevelWithPathsStripped)
{
    start();
    // Calling the handler directly lets the fatal case run, as a real qFatal() would end the
    // process after the handler returned. The path shrinks to its last part while the words around
    // it stay.
    DalvQt::qtMessageHandler(GetParam().type, QMessageLogContext(), "cannot open /home/u/x/grade.cube now");
    const std::vector<Captured> messages = stop();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].level, GetParam().level);
    EXPECT_EQ(messages[0].text, "cannot open grade.cube now");
}

INSTANTIATE_TEST_SUITE_P(Types, QtHandlerLevelTest,
                         ::testing::Values(QtLevelCase{QtDebugMsg, spdlog::level::debug},
                                           QtLevelCase{QtInfoMsg, spdlog::level::info},
                                           QtLevelCase{QtWarningMsg, spdlog::level::warn},
                                           QtLevelCase{QtCriticalMsg, spdlog::level::err},
                                           QtLevelCase{QtFatalMsg, spdlog::level::critical}));

TEST_F(LoggerTest, QtMessageFunctionsAreRoutedOnceStarted)
{
    start();
    // QDebug puts quotes round a QString, so the handler gets a quoted path; the opening quote
    // goes with the folders.
    qWarning() << "warned about" << QString("/tmp/x/file.ini");
    // Used as a format string, this text would ask for arguments that are not there, so the
    // handler has to pass it on as data.
    qInfo("braces {} and {0} are text");
    const std::vector<Captured> messages = stop();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].level, spdlog::level::warn);
    // The filter keeps what follows the file name, here the closing quote of the debug stream.
    EXPECT_EQ(messages[0].text, "warned about file.ini\"");
    EXPECT_EQ(messages[1].text, "braces {} and {0} are text");
    EXPECT_TRUE(logFile().contains("braces {} and {0} are text"));
}

TEST_F(LoggerTest, WritesTheLogFileInTheDataFolderAndAppends)
{
    QDir().mkpath(home.dataDirectory());
    QFile existing(home.dataDirectory() + "/dalv_log.txt");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("earlier run\n");
    existing.close();

    start();
    EXPECT_EQ(Logger::instance().logFilePath(), (home.dataDirectory() + "/dalv_log.txt").toStdString());
    Logger::instance().defaultLogger()->info("this run");
    stop();
    const QByteArray content = logFile();
    EXPECT_TRUE(content.startsWith("earlier run\n"));
    EXPECT_TRUE(content.contains("[default] [info] this run"));
}

TEST_F(LoggerTest, RotatesAtOneMebibyteKeepingThreeFiles)
{
    const QString dir = home.dataDirectory();
    QDir().mkpath(dir);
    auto write = [&](const QString& name, const QByteArray& content) {
        QFile file(dir + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    // The old log is 100 bytes short of 1048576. A line with 200 n's takes it past the limit, so
    // the files move up first: the old log becomes .1, "one" .2 and "two" .3, while "three" is
    // dropped.
    write("dalv_log.txt", QByteArray(1048576 - 100, 'c'));
    write("dalv_log.1.txt", "one");
    write("dalv_log.2.txt", "two");
    write("dalv_log.3.txt", "three");

    start();
    Logger::instance().defaultLogger()->info("{}", std::string(200, 'n'));
    stop();

    auto read = [&](const QString& name) {
        QFile file(dir + "/" + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_EQ(read("dalv_log.1.txt"), QByteArray(1048576 - 100, 'c'));
    EXPECT_EQ(read("dalv_log.2.txt"), "one");
    EXPECT_EQ(read("dalv_log.3.txt"), "two");
    EXPECT_FALSE(QFileInfo::exists(dir + "/dalv_log.4.txt"));
    EXPECT_TRUE(read("dalv_log.txt").contains(std::string(200, 'n').c_str()));
    EXPECT_LT(read("dalv_log.txt").size(), 1000);
}

TEST_F(LoggerTest, FileThatCannotBeOpenedFallsBackToTheConsole)
{
    // A file in the data folder's place: neither the folder nor the log file can be made.
    QDir().mkpath(home.legacyDirectory());
    QFile blocker(home.dataDirectory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // Capture begins before start(), because the fallback warning can be written as early as
    // init().
    testing::internal::CaptureStdout();
    ASSERT_NO_THROW(start());
    EXPECT_TRUE(Logger::instance().logFilePath().empty());
    ASSERT_TRUE(Logger::instance().defaultLogger());
    Logger::instance().defaultLogger()->info("still logging");
    const std::vector<Captured> messages = stop();
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().text, "still logging");
    EXPECT_NE(console.find("[warning] Log file could not be opened, logging to the console only:"), std::string::npos)
        << console;
    EXPECT_NE(console.find("dalv_log.txt"), std::string::npos) << console;
    // The warning names the file but not the folders above it.
    EXPECT_EQ(console.find(home.root().toStdString()), std::string::npos) << console;
    EXPECT_FALSE(QFileInfo(home.dataDirectory()).isDir());
}

TEST_F(LoggerTest, RegistryAfterStart)
{
    start();
    Logger& logger = Logger::instance();
    // Takes away the fixture's own sink, so the description lists just the sinks that init()
    // registered.
    logger.removeSink("capture");
    EXPECT_TRUE(logger.hasSink("console"));
    EXPECT_TRUE(logger.hasSink("file"));
    EXPECT_FALSE(logger.hasSink("debugWidget"));
    EXPECT_EQ(logger.sinkDescriptions(),
              "Sink name: console\nDescription: writes to stdout stream\nConnected loggers: [default]\n\n"
              "Sink name: file\nDescription: file rotating sink with 10mb size max and 3 rotated files\n"
              "Connected loggers: [default]\n\n");
}

TEST_F(LoggerTest, ConnectingTwiceListsOnceAndDeliversTwice)
{
    start();
    Logger& logger = Logger::instance();
    // start() made the first connection. This second one puts the sink on the logger again, so a
    // message is delivered twice, while the description names the logger once.
    logger.connect(logger.defaultLogger(), "capture");
    EXPECT_NE(logger.sinkDescriptions().find("Sink name: capture\nDescription: test\nConnected loggers: [default]\n"),
              std::string::npos);
    logger.defaultLogger()->info("twice");
    EXPECT_EQ(stop().size(), 2u);
}

TEST_F(LoggerTest, DisconnectRemovesEveryOccurrence)
{
    start();
    Logger& logger = Logger::instance();
    logger.connect(logger.defaultLogger(), "capture");
    // One call undoes both connections; the sink itself stays registered, with an empty list, even
    // after shutdown.
    logger.disconnect(logger.defaultLogger(), "capture");
    logger.defaultLogger()->info("gone");
    EXPECT_TRUE(stop().empty());
    EXPECT_NE(logger.sinkDescriptions().find("Sink name: capture\nDescription: test\nConnected loggers: []\n"),
              std::string::npos);
}

TEST_F(LoggerTest, UnknownSinkNameThrowsAndChangesNothing)
{
    start();
    Logger& logger = Logger::instance();
    const std::string before = logger.sinkDescriptions();
    try {
        logger.connect(logger.defaultLogger(), "nowhere");
        FAIL() << "no exception";
    } catch (const std::out_of_range& error) {
        // This matches the text of libc++'s std::map::at, two spaces included: the lookup's own
        // exception reaches the caller.
        EXPECT_STREQ(error.what(), "map::at:  key not found");
    }
    EXPECT_THROW(logger.disconnect(logger.defaultLogger(), "nowhere"), std::out_of_range);
    EXPECT_EQ(logger.sinkDescriptions(), before);
}

TEST_F(LoggerTest, QtSinkNeedsAHandler)
{
    start();
    try {
        Logger::instance().addQtSink(nullptr, "debugWidget", "Widget which logs debug messages.",
                                     spdlog::level::info);
        FAIL() << "no exception";
    } catch (const spdlog::spdlog_ex& error) {
        EXPECT_STREQ(error.what(), "QueuedQtSink: mLogHandler is null");
    }
    // A refused handler leaves no entry under the name.
    EXPECT_FALSE(Logger::instance().hasSink("debugWidget"));
}

TEST_F(LoggerTest, MessagesFromManyThreadsAllArriveInOrderPerThread)
{
    start();
    constexpr int kThreads = 4;
    constexpr int kEach = 2500; // more than the queue holds: callers block, nothing is dropped
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                // The temporary string ends with this statement, so log() may not rely on the
                // pointer after it returns.
                DalvQt::DalvLogger::instance().log(DalvLib::LogLevel::Info,
                                                   (std::to_string(t) + " " + std::to_string(i)).c_str(), "", 0);
            }
        });
    }
    for (std::thread& thread : threads) {
        // All producers end before stop(), so no message can arrive during the shutdown.
        thread.join();
    }
    const std::vector<Captured> messages = stop();
    ASSERT_EQ(messages.size(), std::size_t(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const Captured& message : messages) {
        // "3 17" is message 17 of thread 3: stoi stops at the space. next holds the number due
        // from each thread, so a gap, a repeat or a swap fails.
        const int t = std::stoi(message.text);
        const int i = std::stoi(message.text.substr(message.text.find(' ') + 1));
        ASSERT_EQ(i, next[t]);
        ++next[t];
    }
}

} // namespace
