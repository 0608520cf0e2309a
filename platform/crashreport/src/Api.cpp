// The C calls over the one client.
#include "Client.h"

#include <sentry.h>

#include <curl/curl.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// A value handle is a bare pointer to a heap-allocated JSON object. A null handle gives null here,
// which the capture calls test for.
nlohmann::json* jsonOf(sentry_value_t value) { return static_cast<nlohmann::json*>(value._ptr); }

// The new object belongs to the caller until a capture call or sentry_value_decref takes it.
sentry_value_t wrap(nlohmann::json json) { return sentry_value_t{new nlohmann::json(std::move(json))}; }

// Constructing std::string from a null pointer is undefined, so null becomes the empty string,
// which the client treats as unset.
std::string text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

// The lock is held for the whole change, so no capture sees it half done. With no client running
// the choice is not remembered either, since Client::setConsent is what writes the consent file.
void setConsent(Client::Consent consent)
{
    auto lk = Client::lock();
    if (Client* client = Client::current()) {
        client->setConsent(consent);
    }
}

} // namespace

extern "C" {

sentry_options_t* sentry_options_new(void) { return new sentry_options_t(); }
// Only for options never handed to sentry_init, which deletes them itself, even when it fails.
void sentry_options_free(sentry_options_t* opts) { delete opts; }
// The string setters copy, so the caller's buffer may go afterwards. opts must not be null.
void sentry_options_set_dsn(sentry_options_t* opts, const char* dsn) { opts->dsn = text(dsn); }
void sentry_options_set_database_path(sentry_options_t* opts, const char* path) { opts->databasePath = text(path); }
void sentry_options_set_release(sentry_options_t* opts, const char* release) { opts->release = text(release); }
void sentry_options_set_environment(sentry_options_t* opts, const char* environment)
{
    opts->environment = text(environment);
}
void sentry_options_set_require_user_consent(sentry_options_t* opts, int val) { opts->requireUserConsent = val != 0; }
void sentry_options_set_logger(sentry_options_t* opts, sentry_logger_function_t func, void* userdata)
{
    opts->logger = func;
    // Kept as a bare pointer: what it points to must live until sentry_close has returned.
    opts->loggerData = userdata;
}
void sentry_options_set_debug(sentry_options_t* opts, int debug) { opts->debug = debug != 0; }

void sentry_options_set_shutdown_timeout(sentry_options_t* opts, uint64_t shutdown_timeout)
{
    // Beyond a day is a day: no deadline overflows the clock.
    opts->shutdownTimeout = std::chrono::milliseconds(std::min<uint64_t>(shutdown_timeout, 86'400'000));
}

int sentry_init(sentry_options_t* options)
{
    // libcurl's global setup runs once per process and before any transport exists; starting again
    // after sentry_close does not repeat it.
    static std::once_flag curlOnce;
    std::call_once(curlOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return Client::init(options);
}

int sentry_close(void) { return Client::close(); }

void sentry_user_consent_give(void) { setConsent(Client::Consent::Given); }
void sentry_user_consent_revoke(void) { setConsent(Client::Consent::Revoked); }
void sentry_user_consent_reset(void) { setConsent(Client::Consent::Unknown); }

// Capturing with the scope is what frees it.
sentry_scope_t* sentry_local_scope_new(void) { return new sentry_scope_t(); }

void sentry_scope_attach_file(sentry_scope_t* scope, const char* path)
{
    if (scope != nullptr && path != nullptr && *path != '\0') {
        // Only the path is stored. The file is read when the event is captured, so it must still
        // exist then.
        scope->attachments.emplace_back(path);
    }
}

void sentry_scope_set_user_requested(sentry_scope_t* scope, int requested)
{
    if (scope != nullptr) {
        scope->userRequested = requested != 0;
    }
}

sentry_value_t sentry_value_new_message_event(sentry_level_t level, const char* logger, const char* message)
{
    static const char* const names[] = {"debug", "info", "warning", "error", "fatal"};
    // The levels start at -1, so one is added to index the names: SENTRY_LEVEL_WARNING is 1 and
    // picks names[2], "warning". A level outside the enum becomes "info".
    const int index = static_cast<int>(level) + 1;
    nlohmann::json event = {{"level", index >= 0 && index < 5 ? names[index] : "info"}};
    if (logger != nullptr) {
        event["logger"] = logger;
    }
    if (message != nullptr) {
        event["message"] = {{"formatted", message}};
    }
    return wrap(std::move(event));
}

sentry_value_t sentry_value_new_feedback(const char* message, const char* email, const char* name,
                                         const sentry_uuid_t* event_id)
{
    nlohmann::json feedback = {{"comments", text(message)}, {"email", text(email)}, {"name", text(name)}};
    if (event_id != nullptr) {
        // Must have the same form as the id captureEvent stores, because captureFeedback finds the
        // waiting event by comparing the two strings.
        feedback["event_id"] = Client::uuidHex(*event_id);
    }
    return wrap(std::move(feedback));
}

// For values that were never captured; after a capture the object is already gone.
void sentry_value_decref(sentry_value_t value) { delete jsonOf(value); }

sentry_uuid_t sentry_capture_event_with_scope(sentry_value_t event, sentry_scope_t* scope)
{
    // Both arguments are owned before anything can return, so they are freed also when no client
    // runs. Being declared before the lock, they are destroyed after it is released.
    std::unique_ptr<nlohmann::json> json(jsonOf(event));
    std::unique_ptr<sentry_scope_t> ownedScope(scope);
    auto lk = Client::lock();
    Client* client = Client::current();
    if (client == nullptr || !json) {
        return sentry_uuid_t{};
    }
    return client->captureEvent(std::move(*json), ownedScope.get());
}

int sentry_capture_feedback(sentry_value_t user_feedback)
{
    std::unique_ptr<nlohmann::json> json(jsonOf(user_feedback));
    auto lk = Client::lock();
    Client* client = Client::current();
    if (client == nullptr || !json) {
        return 1;
    }
    // Turns the client's true for stored into the C convention of 0 for success.
    return client->captureFeedback(std::move(*json)) ? 0 : 1;
}

int sentry_uuid_is_nil(const sentry_uuid_t* uuid)
{
    static const sentry_uuid_t nil{};
    return std::memcmp(uuid->bytes, nil.bytes, sizeof nil.bytes) == 0 ? 1 : 0;
}

void sentry_uuid_as_string(const sentry_uuid_t* uuid, char str[37])
{
    uuid_t raw;
    // uuid_t is an array of unsigned char, so the bytes are copied across. The text has the digits
    // of Client::uuidHex plus four dashes: 32 + 4 + the terminating zero fill the 37 characters.
    std::memcpy(raw, uuid->bytes, sizeof raw);
    uuid_unparse_lower(raw, str);
}

} // extern "C"
