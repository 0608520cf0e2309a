#pragma once

#include <spdlog/common.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

#include <QtGlobal>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class GuiLogHandler;

// The process-wide logging set-up: one asynchronous logger "default" whose sinks (console, rotating
// file, and the log view's queued sink) hang off one distribution sink; Qt messages and both
// libraries' listeners are routed into it. init, shutdown and the registry calls run on the GUI thread.
class Logger {
public:
    struct SinkInfo {
        std::string name;
        std::string description;
        std::set<std::string> connectedLoggers;
        std::shared_ptr<spdlog::sinks::sink> sink;
    };

    static constexpr std::size_t kQueueSize = 8192;
    static constexpr std::size_t kMaxFileSize = 1048576;
    static constexpr std::size_t kRotatedFiles = 3;
    static constexpr int kFlushIntervalSeconds = 3;

    static Logger& instance();

    // Starts logging. A log file that cannot be opened leaves the console alone with one warning.
    void init();
    // Detaches the listeners, writes every queued message and stops the worker.
    void shutdown();

    std::shared_ptr<spdlog::logger> defaultLogger() const;
    // The log file actually written, empty when logging runs on the console alone.
    std::string logFilePath() const { return mLogFilePath; }

    void addQtSink(GuiLogHandler* handler, const std::string& name, const std::string& description,
                   spdlog::level::level_enum level);
    // Registers a sink under a free name; an existing entry stays unchanged.
    void addSink(const std::string& name, const std::string& description, std::shared_ptr<spdlog::sinks::sink> sink);
    // Disconnects the sink everywhere and forgets it, for sinks whose target is going away.
    void removeSink(const std::string& name);
    void connect(const std::shared_ptr<spdlog::logger>& logger, const std::string& sinkName);
    void disconnect(const std::shared_ptr<spdlog::logger>& logger, const std::string& sinkName);
    bool hasSink(const std::string& name) const;
    std::string sinkDescriptions() const;
    void setLevel(const std::shared_ptr<spdlog::logger>& logger, spdlog::level::level_enum level);

private:
    Logger() = default;

    std::map<std::string, SinkInfo> mSinks;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> mDefaultDistSink;
    std::string mLogFilePath;
};

namespace DalvQt {

// Routes Qt's message functions into the "default" logger; drops messages while none is running.
void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
// Installs qtMessageHandler on the first call only.
void installMessageHandler();

// Shared by both library listeners: a logger reference that is set at start and cleared at shutdown,
// read from any thread (a call holding a copy finishes on a logger that still exists).
class ListenerTarget {
public:
    void attach(std::shared_ptr<spdlog::logger> logger, std::int8_t maxLevel);
    void detach();
    // Filters the message and writes it at the mapped level; library level numbers 1, 2, 4, 8.
    void write(int level, const char* message) const;
    std::int8_t maxLevel() const;

private:
    mutable std::mutex mLock; // guards both fields
    std::shared_ptr<spdlog::logger> mLogger;
    std::int8_t mMaxLevel = 8;
};

} // namespace DalvQt
