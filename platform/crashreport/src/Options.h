/*
 * Plain data for the client's settings and for one capture's scope; unless set otherwise, consent
 * is not required and shutdown may take 2 s.
 */
#pragma once

#include <sentry.h>

#include <chrono>
#include <string>
#include <vector>

struct sentry_options_s {
    std::string dsn;
    std::string databasePath;
    std::string release;
    std::string environment;
    bool requireUserConsent = false;
    bool debug = false;
    std::chrono::milliseconds shutdownTimeout{2000};
    sentry_logger_function_t logger = nullptr;
    void* loggerData = nullptr;
};

struct sentry_scope_s {
    std::vector<std::string> attachments;
    bool userRequested = false;
};
