/*
 * Builds the application's asynchronous logger and feeds it from Qt's message handler and the two
 * library listeners. A message passes through stripPaths on the calling thread and enters spdlog's
 * queue; a worker thread then hands it to the distribution sink, which passes it to the connected
 * sinks. mSinks records names and connections, while mDefaultDistSink decides what receives
 * output, so connect, disconnect and removeSink change both. Logging works between init() and
 * shutdown().
 */
#include "Core/Logger.h"

#include "Core/DalvLogger.h"
#include "Core/PathFilter.h"
#include "Core/VulkanLogger.h"
#include "Presentation/Log/QueuedQtSink.h"
#include "Utils/AppPaths.h"

#include <QDebug>
#include <QDir>
#include <QString>

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <sstream>
#include <stdexcept>

namespace {

constexpr const char* kDefaultLoggerName = "default";
// Lets library levels 1, 2 and 4 (error, warning, info) through and stops 8, debug, in
// ListenerTarget::write.
constexpr std::int8_t kListenerMaxLevel = 4;

Logger::SinkInfo& entry(std::map<std::string, Logger::SinkInfo>& sinks, const std::string& name)
{
    const auto found = sinks.find(name);
    if (found == sinks.end()) {
        throw std::out_of_range("map::at:  key not found");
    }
    return found->second;
}

} // namespace

Logger& Logger::instance()
{
    static Logger logger;
    return logger;
}

void Logger::init()
{
    // The logger below takes its pool from spdlog::thread_pool(), so the pool has to exist first.
    // One worker keeps the messages in queue order.
    spdlog::init_thread_pool(kQueueSize, 1);

    const QString dataDir = AppPaths::appDataDirectory();
    if (!QDir(dataDir).exists()) {
        QDir().mkpath(dataDir);
    }
    const std::string path = QDir(dataDir).filePath(QLatin1String(AppPaths::kLogFileName)).toUtf8().toStdString();

    auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
    std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> file;
    std::string fileError;
    try {
        // The constructor opens the file and throws when it can't, so mLogFilePath is set only for
        // a file that is open.
        file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, kMaxFileSize, kRotatedFiles, false);
        mLogFilePath = path;
    } catch (const spdlog::spdlog_ex& error) {
        fileError = error.what();
        mLogFilePath.clear();
    }

    if (file) {
        addSink("file", "file rotating sink with 10mb size max and 3 rotated files", file);
        mSinks.at("file").connectedLoggers.insert(kDefaultLoggerName);
    }
    addSink("console", "writes to stdout stream", console);
    mSinks.at("console").connectedLoggers.insert(kDefaultLoggerName);

    // The logger gets this single sink; sinks can then be added or removed under its lock while
    // the worker is writing.
    mDefaultDistSink = std::make_shared<spdlog::sinks::dist_sink_mt>();
    mDefaultDistSink->add_sink(console);
    if (file) {
        mDefaultDistSink->add_sink(file);
        file->set_level(spdlog::level::debug);
    }
    console->set_level(spdlog::level::debug);
    mDefaultDistSink->set_level(spdlog::level::debug);

    // With the block policy a caller waits when all 8192 queue places are taken, so no message is
    // dropped for lack of room.
    auto logger = std::make_shared<spdlog::async_logger>(kDefaultLoggerName, mDefaultDistSink, spdlog::thread_pool(),
                                                         spdlog::async_overflow_policy::block);
    logger->set_level(spdlog::level::debug);
    spdlog::flush_every(std::chrono::seconds(kFlushIntervalSeconds));
    spdlog::register_logger(logger);

    DalvQt::DalvLogger::instance().target().attach(logger, kListenerMaxLevel);
    DalvQt::VulkanLogger::instance().target().attach(logger, kListenerMaxLevel);
    // Comes after register_logger because the handler looks the logger up by name and drops
    // messages while it finds none.
    DalvQt::installMessageHandler();

    if (!file) {
        // Held back until here because no logger existed when opening failed; the exception text
        // can contain the file's path.
        logger->warn("Log file could not be opened, logging to the console only: {}",
                     DalvQt::stripPaths(QString::fromStdString(fileError)).toStdString());
    }
}

void Logger::shutdown()
{
    // Detaching first stops new library messages before the queue is emptied.
    DalvQt::DalvLogger::instance().target().detach();
    DalvQt::VulkanLogger::instance().target().detach();
    // Waits for the worker to empty the queue, so the flush below must follow it to cover the last
    // messages.
    spdlog::shutdown();
    // The sinks stay open until the process ends; what was written reaches the disk now.
    if (mDefaultDistSink) {
        mDefaultDistSink->flush();
    }
}

std::shared_ptr<spdlog::logger> Logger::defaultLogger() const { return spdlog::get(kDefaultLoggerName); }

void Logger::addQtSink(GuiLogHandler* handler, const std::string& name, const std::string& description,
                       spdlog::level::level_enum level)
{
    auto sink = std::make_shared<spdlog::sinks::QueuedQtSink<std::mutex>>(handler, false, false);
    sink->set_level(level);
    // The sink is only registered here and gets messages once connect() has added it to the
    // distribution sink.
    addSink(name, description, std::move(sink));
}

void Logger::addSink(const std::string& name, const std::string& description, std::shared_ptr<spdlog::sinks::sink> sink)
{
    mSinks.try_emplace(name, SinkInfo{name, description, {}, std::move(sink)});
}

void Logger::removeSink(const std::string& name)
{
    const auto found = mSinks.find(name);
    if (found == mSinks.end()) {
        return;
    }
    // The distribution sink holds its own reference, so erasing the entry alone would keep
    // messages flowing to the sink.
    if (mDefaultDistSink) {
        mDefaultDistSink->remove_sink(found->second.sink);
    }
    mSinks.erase(found);
}

void Logger::connect(const std::shared_ptr<spdlog::logger>& logger, const std::string& sinkName)
{
    SinkInfo& info = entry(mSinks, sinkName);
    info.connectedLoggers.insert(logger->name());
    if (logger->name() == kDefaultLoggerName && mDefaultDistSink) {
        mDefaultDistSink->add_sink(info.sink);
    }
}

void Logger::disconnect(const std::shared_ptr<spdlog::logger>& logger, const std::string& sinkName)
{
    SinkInfo& info = entry(mSinks, sinkName);
    info.connectedLoggers.erase(logger->name());
    if (logger->name() == kDefaultLoggerName && mDefaultDistSink) {
        mDefaultDistSink->remove_sink(info.sink);
    }
}

bool Logger::hasSink(const std::string& name) const { return mSinks.count(name) != 0; }

std::string Logger::sinkDescriptions() const
{
    std::ostringstream text;
    for (const auto& [name, info] : mSinks) {
        text << "Sink name: " << name << "\nDescription: " << info.description << "\nConnected loggers: [";
        bool first = true;
        for (const std::string& logger : info.connectedLoggers) {
            text << (first ? "" : ", ") << logger;
            first = false;
        }
        text << "]\n\n";
    }
    return text.str();
}

void Logger::setLevel(const std::shared_ptr<spdlog::logger>& logger, spdlog::level::level_enum level)
{
    logger->set_level(level);
}

namespace DalvQt {

void qtMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    const std::shared_ptr<spdlog::logger> logger = Logger::instance().defaultLogger();
    if (!logger) {
        return;
    }
    const std::string text = stripPaths(message).toStdString();
    spdlog::level::level_enum level = spdlog::level::critical;
    // Mapped by name because Qt's numbers do not follow severity: QtInfoMsg is 4, above QtFatalMsg
    // with 3.
    switch (type) {
    case QtDebugMsg:
        level = spdlog::level::debug;
        break;
    case QtInfoMsg:
        level = spdlog::level::info;
        break;
    case QtWarningMsg:
        level = spdlog::level::warn;
        break;
    case QtCriticalMsg:
        level = spdlog::level::err;
        break;
    case QtFatalMsg:
        level = spdlog::level::critical;
        break;
    }
    // The string view overload writes the text as it is, so braces in a message are not taken as
    // format fields.
    logger->log(level, spdlog::string_view_t(text));
}

void installMessageHandler()
{
    static std::once_flag installed;
    std::call_once(installed, [] { qInstallMessageHandler(qtMessageHandler); });
}

void ListenerTarget::attach(std::shared_ptr<spdlog::logger> logger, std::int8_t maxLevel)
{
    std::lock_guard lock(mLock);
    mLogger = std::move(logger);
    mMaxLevel = maxLevel;
}

void ListenerTarget::detach()
{
    std::lock_guard lock(mLock);
    mLogger.reset();
}

std::int8_t ListenerTarget::maxLevel() const
{
    std::lock_guard lock(mLock);
    return mMaxLevel;
}

void ListenerTarget::write(int level, const char* message) const
{
    std::shared_ptr<spdlog::logger> logger;
    std::int8_t maxLevel = 0;
    {
        // Only the copies are made under the lock, since logging can wait on a full queue and
        // would hold up attach, detach and other writers.
        std::lock_guard lock(mLock);
        logger = mLogger;
        maxLevel = mMaxLevel;
    }
    if (!logger || level > maxLevel) {
        return;
    }
    const QString received = QString::fromUtf8(message != nullptr ? message : "");
    const std::string text = stripPaths(received).toStdString();
    // The known levels are powers of two, so a value between them, such as 3, passes the limit of
    // 4 and is logged as critical by the default branch.
    switch (level) {
    case 1:
        logger->log(spdlog::level::err, spdlog::string_view_t(text));
        break;
    case 2:
        logger->log(spdlog::level::warn, spdlog::string_view_t(text));
        break;
    case 4:
        logger->log(spdlog::level::info, spdlog::string_view_t(text));
        break;
    case 8:
        logger->log(spdlog::level::debug, spdlog::string_view_t(text));
        break;
    default:
        // Filtered like every other message: the log file goes out with support requests.
        logger->critical("Unsupported log level message: {}", text);
        break;
    }
}

} // namespace DalvQt
