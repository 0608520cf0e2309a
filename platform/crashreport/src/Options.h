#pragma once

#include <sentry.h>

#include <string>
#include <vector>

struct sentry_options_s {
    std::string dsn;
    std::string databasePath;
    std::string release;
    std::string environment;
    bool requireUserConsent = false;
    bool debug = false;
    sentry_logger_function_t logger = nullptr;
    void* loggerData = nullptr;
};

struct sentry_scope_s {
    std::vector<std::string> attachments;
    bool userRequested = false;
};
