#pragma once

#include <QString>

#include <ostream>

// Readable failure messages for Qt texts; every test source of a program that prints them includes this.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
