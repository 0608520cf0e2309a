#pragma once

#include "Presentation/Log/GuiLogHandler.h"

#include <QColor>
#include <QMetaObject>
#include <QString>
#include <QTextCharFormat>

#include <spdlog/common.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include <array>
#include <mutex>

namespace spdlog::sinks {

// Formats each message, colours its level and hands it to a GuiLogHandler; never touches a widget.
// Runs on the logger's worker thread. The handler must outlive every message that reaches the sink.
template <typename Mutex>
class QueuedQtSink : public base_sink<Mutex> {
public:
    QueuedQtSink(GuiLogHandler* logHandler, bool darkColors, bool utf8)
        : mLogHandler(logHandler), mUtf8(utf8)
    {
        if (mLogHandler == nullptr) {
            throw_spdlog_ex("QueuedQtSink: mLogHandler is null");
        }
        const auto color = [this](level::level_enum lvl, Qt::GlobalColor light, Qt::GlobalColor dark, bool dim) {
            mLevelFormats.at(lvl).setForeground(QColor(dim ? dark : light));
        };
        color(level::trace, Qt::gray, Qt::darkGray, darkColors);
        color(level::debug, Qt::cyan, Qt::darkCyan, darkColors);
        color(level::info, Qt::green, Qt::darkGreen, darkColors);
        color(level::warn, Qt::yellow, Qt::darkYellow, darkColors);
        color(level::err, Qt::red, Qt::red, darkColors);
        mLevelFormats.at(level::critical).setForeground(QColor(Qt::white));
        mLevelFormats.at(level::critical).setBackground(QColor(Qt::red));
    }

    ~QueuedQtSink() override = default;

protected:
    void sink_it_(const details::log_msg& msg) override
    {
        memory_buf_t formatted; // holds 250 characters before it grows
        base_sink<Mutex>::formatter_->format(msg, formatted);

        LogItem item;
        const auto* bytes = formatted.data();
        const auto size = static_cast<qsizetype>(formatted.size());
        const bool hasRange = msg.color_range_start < msg.color_range_end;
        if (mUtf8) {
            item.text = QString::fromUtf8(bytes, size);
            if (hasRange) {
                item.colorStart = static_cast<std::int32_t>(
                    QString::fromUtf8(bytes, static_cast<qsizetype>(msg.color_range_start)).size());
                item.colorEnd = static_cast<std::int32_t>(
                    QString::fromUtf8(bytes, static_cast<qsizetype>(msg.color_range_end)).size());
            }
        } else {
            item.text = QString::fromLatin1(bytes, size);
            if (hasRange) {
                item.colorStart = static_cast<std::int32_t>(msg.color_range_start);
                item.colorEnd = static_cast<std::int32_t>(msg.color_range_end);
            }
        }
        item.levelFormat = mLevelFormats.at(static_cast<std::size_t>(msg.level));

        mLogHandler->enqueue(std::move(item));
        if (mLogHandler->queueSize() == 1) {
            QMetaObject::invokeMethod(mLogHandler, "processItems", Qt::AutoConnection);
        } else {
            QMetaObject::invokeMethod(mLogHandler, "startTimer", Qt::AutoConnection);
        }
    }

    void flush_() override {}

private:
    GuiLogHandler* mLogHandler;
    bool mUtf8;
    std::array<QTextCharFormat, 7> mLevelFormats; // trace .. off
};

} // namespace spdlog::sinks
