/*
 * Keeps the one running client and turns events, feedback and crash records into envelopes for the
 * transport. captureEvent stores an envelope and keeps it in mHeld; captureFeedback adds to that
 * envelope or sends its own, and releaseHeld lets a waiting one go. Records the crash handler left
 * on disk are submitted or deleted at init and at each consent change. Callers of current(), the
 * captures and setConsent hold the lock, while init and close take it themselves and must be
 * called without it.
 */
#include "Client.h"

#include "CrashHandler.h"
#include "CrashRecord.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Guards gClient and the state of the client it points to. It is not recursive.
std::mutex gMutex;
std::unique_ptr<Client> gClient;

// 64 MiB, checked before the file is read, since an attachment is held in memory whole.
constexpr std::uintmax_t kMaxAttachmentBytes = 64u * 1024u * 1024u;
// Room left in an event's envelope for the feedback that joins it.
constexpr std::size_t kFeedbackReserveBytes = 1024u * 1024u;
// Holds one character, '1' for given or '0' for revoked; no file means the user has not answered.
constexpr const char* kConsentFile = "user-consent";

// False for anything that cannot be read as a regular file of at most kMaxAttachmentBytes; an
// empty file is accepted and gives an empty string.
bool readAttachment(const std::string& path, std::string& out)
{
    std::error_code ec;
    // Keeps out folders, pipes and devices, which have no usable size and could block the read.
    if (!fs::is_regular_file(path, ec)) {
        return false;
    }
    const auto size = fs::file_size(path, ec);
    if (ec || size > kMaxAttachmentBytes) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(static_cast<std::size_t>(size), '\0');
    in.read(out.data(), static_cast<std::streamsize>(size));
    // The file may have shrunk since its size was taken, so only the bytes really read are kept.
    // What was appended meanwhile, as to a live log, is left out.
    out.resize(static_cast<std::size_t>(in.gcount()));
    return true;
}

} // namespace

Client::Client(sentry_options_t options, Dsn dsn) : mOptions(std::move(options)), mDsn(std::move(dsn))
{
    // The default is relative to the process's working directory.
    mDatabase = mOptions.databasePath.empty() ? fs::path(".sentry-native") : fs::path(mOptions.databasePath);
    std::error_code ec;
    fs::create_directories(mDatabase, ec);
    std::ifstream consent(mDatabase / kConsentFile);
    char c = 0;
    if (consent.get(c)) {
        // Anything but the two known characters counts as no answer.
        mConsent = c == '1' ? Consent::Given : (c == '0' ? Consent::Revoked : Consent::Unknown);
    }
    // The callback keeps this, which holds because the client lives on the heap and is never
    // moved. mTransport is declared after mOptions and so destroyed before it, leaving the logger
    // valid for as long as the transport exists.
    mTransport = std::make_unique<Transport>(mDsn, mDatabase / "outbox",
                                             [this](const std::string& text) { log(mOptions, "%s", text.c_str()); });
}

int Client::init(sentry_options_t* options)
{
    if (options == nullptr) {
        return 1;
    }
    // The options are consumed from here on, whatever the result. Only a null argument returns
    // before this, and it leaves a running client alone.
    sentry_options_t taken = std::move(*options);
    delete options;
    // Comes before lock(), because close takes the same mutex and would deadlock under it. It also
    // comes before the address checks, so a failed init leaves no client running.
    close();
    std::optional<Dsn> dsn;
    if (taken.dsn.empty()) {
        log(taken, "%s", "crash reporting disabled: no service address configured");
        return 1;
    }
    dsn = Dsn::parse(taken.dsn);
    if (!dsn) {
        log(taken, "%s", "crash reporting disabled: the service address is malformed");
        return 1;
    }
    auto lk = lock();
    gClient.reset(new Client(std::move(taken), std::move(*dsn)));
    gClient->mTransport->start();
    // Records of earlier runs are dealt with before the handler is installed for this one.
    gClient->processCrashRecords();
    std::error_code ec;
    fs::create_directories(gClient->mDatabase / "crashes", ec);
    CrashHandler::install((gClient->mDatabase / "crashes").string(), gClient->mOptions.release);
    // The constructor has read the stored answer by now, so the handler starts with the consent of
    // the last run.
    CrashHandler::setConsentGiven(gClient->consentAllowsSending());
    return 0;
}

int Client::close()
{
    std::unique_ptr<Client> client;
    {
        auto lk = lock();
        // Taking the client out under the lock means no other call is still using it, and later
        // calls find none. The wait for the transport below can then run without blocking them.
        client = std::move(gClient);
    }
    if (!client) {
        return 1;
    }
    // Consent goes first, so a crash while the handlers are being taken down leaves no record.
    CrashHandler::setConsentGiven(false);
    CrashHandler::uninstall();
    client->releaseHeld();
    client->mTransport->close(client->mOptions.shutdownTimeout);
    return 0;
}

Client* Client::current() { return gClient.get(); }

std::unique_lock<std::mutex> Client::lock() { return std::unique_lock(gMutex); }

void Client::setConsent(Consent consent)
{
    // An event captured under the earlier consent still goes out.
    releaseHeld();
    mConsent = consent;
    // The handler keeps its own copy of the answer, as it cannot take the lock in a signal. It
    // must follow each change of mConsent.
    CrashHandler::setConsentGiven(consentAllowsSending());
    // Needs the new mConsent: records kept while the user had not answered are now sent or
    // deleted.
    processCrashRecords();
    std::error_code ec;
    const fs::path file = mDatabase / kConsentFile;
    if (consent == Consent::Unknown) {
        fs::remove(file, ec);
        return;
    }
    const fs::path tmp = mDatabase / ".tmp-user-consent";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << (consent == Consent::Given ? '1' : '0');
    }
    // The rename replaces the old file in one step, so a reader finds the old answer or the new
    // one, not an empty file.
    fs::rename(tmp, file, ec);
}

namespace {

// Covers the signals CrashHandler installs for; any other number in a record gets the generic
// name.
const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
    }
}

std::string hexAddress(std::uint64_t value)
{
    // "0x", at most 16 digits and the terminating zero need 19 bytes.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// UTC in ISO 8601 form: 86400 gives 1970-01-02T00:00:00Z. A time whose year does not fit std::tm
// falls back to now.
std::string isoTime(std::int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&t, &utc) == nullptr) {
        return Client::timestampNow();
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace

void Client::processCrashRecords()
{
    // With the answer still open the records stay on disk until setConsent calls this again.
    if (mConsent == Consent::Unknown && mOptions.requireUserConsent) {
        return;
    }
    const fs::path folder = mDatabase / "crashes";
    std::error_code ec;
    std::vector<fs::path> records;
    // Names are gathered first and files removed later, so the folder does not change under the
    // iterator. A missing folder sets ec and gives no records.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(".tmp-", 0) == 0 || it->path().extension() == ".record") {
            records.push_back(it->path());
        }
    }
    // Names begin with the crash time in seconds, so finished records go out oldest first.
    std::sort(records.begin(), records.end());
    for (const auto& path : records) {
        // With consent refused the loop only deletes. The handler's temporary names also end in
        // .record, so a leftover one is parsed like the rest.
        if (consentAllowsSending() && path.extension() == ".record") {
            std::string bytes;
            std::optional<CrashRecord> record;
            std::error_code sizeError;
            const auto size = fs::file_size(path, sizeError);
            // The size is checked before the buffer is allocated; a larger file leaves record
            // empty and is dropped as unreadable.
            if (!sizeError && size <= CrashRecord::kMaxBytes) {
                std::ifstream in(path, std::ios::binary);
                bytes.assign(static_cast<std::size_t>(size), '\0');
                in.read(bytes.data(), static_cast<std::streamsize>(size));
                bytes.resize(static_cast<std::size_t>(in.gcount()));
                record = CrashRecord::parse(bytes);
            }
            if (!record) {
                log(mOptions, "unreadable crash record dropped: %s", path.filename().c_str());
            } else {
                submitCrash(*record);
            }
        }
        std::error_code removeError;
        // Files go after one pass, so an unreadable record is not tried again at every start.
        fs::remove(path, removeError);
    }
}

void Client::submitCrash(const CrashRecord& record)
{
    nlohmann::json frames = nlohmann::json::array();
    // Innermost frame last, as the service expects.
    for (auto it = record.frames.rbegin(); it != record.frames.rend(); ++it) {
        frames.push_back({{"instruction_addr", hexAddress(*it)}});
    }
    nlohmann::json event = {
        {"level", "fatal"},
        {"timestamp", isoTime(record.time)},
        {"exception",
         {{"values",
           nlohmann::json::array({{{"type", signalName(record.signal)},
                                   {"value", std::string(signalName(record.signal)) + " (signal " + std::to_string(record.signal)
                                                 + ", code " + std::to_string(record.code) + ") at "
                                                 + hexAddress(record.address)},
                                   {"thread_id", record.thread},
                                   {"mechanism", {{"type", "signalhandler"}, {"handled", false}}},
                                   {"stacktrace", {{"frames", frames}}}}})}}},
    };
    uuid_t raw;
    uuid_generate_random(raw);
    sentry_uuid_t id{};
    std::memcpy(id.bytes, raw, sizeof id.bytes);
    const std::string hex = uuidHex(id);
    event["event_id"] = hex;
    applyDefaults(event);
    if (!record.release.empty()) {
        // Must follow applyDefaults, which sets the running release: the crash belongs to the
        // release that wrote the record, which an update may have replaced since. The timestamp
        // set above survives because applyDefaults fills it only when absent.
        event["release"] = record.release;
    }
    Envelope envelope(hex, mDsn.text());
    envelope.addJsonItem("event", event);
    // The frames are raw addresses of a process that is gone; its memory map is what relates them
    // to the loaded modules.
    envelope.addAttachment("maps.txt", record.maps);
    if (!mTransport->submit(envelope.bytes())) {
        log(mOptions, "crash event %s not stored for sending", hex.c_str());
    }
}

bool Client::consentAllowsSending() const
{
    // The stored answer counts only when the options require consent.
    return !mOptions.requireUserConsent || mConsent == Consent::Given;
}

void Client::applyDefaults(nlohmann::json& event) const
{
    if (!event.contains("timestamp")) {
        event["timestamp"] = timestampNow();
    }
    event["platform"] = "native";
    if (!mOptions.release.empty()) {
        event["release"] = mOptions.release;
    }
    event["environment"] = mOptions.environment.empty() ? std::string("production") : mOptions.environment;
}

void Client::releaseHeld()
{
    if (mHeld) {
        // The null payload sends the stored envelope as it is. With nothing held the call does
        // nothing, so callers need not check.
        mTransport->release(mHeld->handle, nullptr);
        mHeld.reset();
    }
}

sentry_uuid_t Client::captureEvent(nlohmann::json event, const sentry_scope_t* scope)
{
    // Done before the consent check, so the earlier event goes out even when this one is refused.
    releaseHeld();
    sentry_uuid_t id{};
    const bool userRequested = scope != nullptr && scope->userRequested;
    if (!consentAllowsSending() && !userRequested) {
        return id;
    }
    uuid_t raw;
    uuid_generate_random(raw);
    std::memcpy(id.bytes, raw, sizeof id.bytes);
    const std::string hex = uuidHex(id);
    event["event_id"] = hex;
    applyDefaults(event);
    Envelope envelope(hex, mDsn.text());
    envelope.addJsonItem("event", event);
    if (scope != nullptr) {
        for (const auto& path : scope->attachments) {
            std::string bytes;
            if (!readAttachment(path, bytes)) {
                // A bad attachment costs only itself; the event and the other attachments still
                // go.
                log(mOptions, "attachment skipped: %s", path.c_str());
            } else if (envelope.bytes().size() + bytes.size() > Transport::kMaxEnvelopeBytes - kFeedbackReserveBytes) {
                log(mOptions, "attachment skipped, the envelope would be too large: %s", path.c_str());
            } else {
                envelope.addAttachment(fs::path(path).filename().string(), bytes);
            }
        }
    }
    // An empty handle means the envelope was not stored. The caller then gets the nil id, and
    // nothing is held.
    std::string handle = mTransport->hold(envelope.bytes());
    if (handle.empty()) {
        log(mOptions, "event %s not stored for sending", hex.c_str());
        return sentry_uuid_t{};
    }
    // The envelope is kept in memory too, because captureFeedback appends to it and hands the
    // whole of it to the transport again.
    mHeld = HeldEvent{hex, std::move(handle), std::move(envelope), userRequested};
    return id;
}

bool Client::captureFeedback(nlohmann::json feedback)
{
    const std::string eventId = feedback.value("event_id", std::string());
    // Feedback without an event id, or for an event already let go, does not match and is sent in
    // an envelope of its own.
    const bool forHeld = mHeld && !eventId.empty() && mHeld->eventId == eventId;
    // The exception covers only feedback for the waiting event the user asked to send; other
    // feedback needs consent.
    if (!consentAllowsSending() && !(forHeld && mHeld->userRequested)) {
        releaseHeld();
        return false;
    }
    if (forHeld) {
        HeldEvent held = std::move(*mHeld);
        // Cleared before the release, so that on success or failure no later call releases the
        // same handle again.
        mHeld.reset();
        held.envelope.addJsonItem("user_report", feedback);
        if (!mTransport->release(held.handle, &held.envelope.bytes())) {
            log(mOptions, "feedback for event %s not stored for sending; the event is dropped", eventId.c_str());
            return false;
        }
        return true;
    }
    releaseHeld();
    Envelope envelope(eventId, mDsn.text());
    envelope.addJsonItem("user_report", feedback);
    if (!mTransport->submit(envelope.bytes())) {
        log(mOptions, "feedback for event %s not stored for sending", eventId.c_str());
        return false;
    }
    return true;
}

void Client::log(const sentry_options_t& options, const char* format, ...)
{
    // Static and given the options, so that init can report a refused address before any client
    // exists.
    if (options.logger == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    // The logger gets the format and its arguments unformatted, and must use args before it
    // returns.
    options.logger(SENTRY_LEVEL_WARNING, format, args, options.loggerData);
    va_end(args);
}

std::string Client::uuidHex(const sentry_uuid_t& id)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char byte : id.bytes) {
        // char may be signed, and a negative value would index before the table. The byte 0xab
        // gives 10 and 11, so "ab"; 16 bytes make 32 digits without dashes.
        const auto b = static_cast<unsigned char>(byte);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string Client::timestampNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}
