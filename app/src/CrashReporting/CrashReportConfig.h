#pragma once

#include <QString>

// Where crash reports and support messages go. Each value comes from the file "crash-report.ini"
// in the data folder when it sets it, else from the build; all are empty unless configured, and an
// empty service address turns crash reporting off.
class CrashReportConfig {
public:
    static constexpr const char* kFileName = "crash-report.ini";

    static CrashReportConfig load();

    QString dsn;
    QString serviceBaseAddress;
    QString supportEmail;
};
