#pragma once

#include "Options.h"
#include "Envelope.h"
#include "Transport.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class CrashRecord;

// The initialised client: options, consent and the transport. At most one exists, behind the C calls.
class Client {
public:
    enum class Consent { Unknown, Given, Revoked };

    static int init(sentry_options_t* options);
    static int close();
    // The running client, or null; callers hold the lock returned by lock().
    static Client* current();
    static std::unique_lock<std::mutex> lock();

    void setConsent(Consent consent);
    sentry_uuid_t captureEvent(nlohmann::json event, const sentry_scope_t* scope);
    // False when the feedback was not stored for sending.
    bool captureFeedback(nlohmann::json feedback);

    static void log(const sentry_options_t& options, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static std::string uuidHex(const sentry_uuid_t& id);
    static std::string timestampNow();

private:
    Client(sentry_options_t options, Dsn dsn);

    bool consentAllowsSending() const;
    // Given: each crash record becomes a fatal event; revoked: the records are deleted.
    void processCrashRecords();
    void submitCrash(const CrashRecord& record);
    void applyDefaults(nlohmann::json& event) const;
    // Lets the held event go out alone.
    void releaseHeld();

    sentry_options_t mOptions;
    Dsn mDsn;
    std::filesystem::path mDatabase;
    Consent mConsent = Consent::Unknown;
    std::unique_ptr<Transport> mTransport;
    // The last captured event, stored but not sent until its feedback joins it in the same envelope,
    // or until the next capture, consent change or close sends it alone.
    struct HeldEvent {
        std::string eventId;
        std::string handle;
        Envelope envelope;
        // Captured at the user's request: its feedback is taken whatever the consent.
        bool userRequested = false;
    };
    std::optional<HeldEvent> mHeld;
};
