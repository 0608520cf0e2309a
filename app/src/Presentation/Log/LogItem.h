#pragma once

#include <QString>
#include <QTextCharFormat>

#include <cstdint>

// One formatted message on its way to the log view.
struct LogItem {
    QString text;                 // the formatted line with its line break
    QTextCharFormat levelFormat;  // colour of the message's level
    std::int32_t colorStart = 0;  // coloured range [colorStart, colorEnd); empty when end <= start
    std::int32_t colorEnd = 0;
};
