/*
 * Keeps envelopes as files in the outbox and uploads them one at a time from a worker thread. The
 * file extension is the state: the worker picks up only ".envelope", while ".held" waits for
 * release() and ".part" is still being written. Callers write files and wake the worker, which
 * rescans the folder, so the folder itself is the queue and survives the process. start() must
 * tidy the folder before the worker runs; close() sets the deadline that both the worker loop and
 * a running transfer watch.
 */
#include "Transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include <uuid/uuid.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kSuffix = ".envelope";
constexpr const char* kHeldSuffix = ".held";
constexpr std::size_t kMaxEnvelopeBytes = Transport::kMaxEnvelopeBytes;

// The zero-padded time and sequence make the order of names the order of creation: within one
// millisecond, "-000007-" sorts before "-000008-". pruneOutbox() and nextPending() rely on this to
// find the oldest file. The random UUID keeps names from different runs apart.
std::string newName(unsigned sequence)
{
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    uuid_unparse_lower(id, text);
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "%013lld-%06u-", static_cast<long long>(now), sequence % 1000000u);
    return std::string(prefix) + text;
}

bool readFile(const fs::path& path, std::string& out)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > kMaxEnvelopeBytes) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // The buffer is sized up front and the read count compared with it, so a short read counts as
    // a failure instead of giving a body padded with zeros.
    out.assign(static_cast<std::size_t>(size), '\0');
    in.read(out.data(), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(in.gcount()) == size;
}

// libcurl treats any other return value as a write error and would fail the transfer, so the whole
// size is reported as consumed.
std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

} // namespace

Transport::Transport(Dsn dsn, fs::path outbox, Logger log)
    : mDsn(std::move(dsn)), mOutbox(std::move(outbox)), mLog(std::move(log))
{
}

// The worker must be joined before the members it uses go away. After an earlier close() this call
// has no thread left to join and does not move the deadline.
Transport::~Transport() { close(std::chrono::milliseconds(2000)); }

void Transport::start()
{
    std::error_code ec;
    fs::create_directories(mOutbox, ec);
    // This runs before the worker exists, so no file is renamed or removed here while it is being
    // sent.
    pruneOutbox();
    mWorker = std::thread([this] { run(); });
}

void Transport::pruneOutbox()
{
    std::error_code ec;
    std::vector<fs::path> files;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(mOutbox, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        const std::string name = path.filename().string();
        // Such a file is what an interrupted store() left behind; its content may be incomplete,
        // so it is not worth keeping.
        if (name.rfind(".tmp-", 0) == 0) {
            std::error_code removeError;
            fs::remove(path, removeError);
            continue;
        }
        if (it->is_regular_file(ec) && path.extension() == kHeldSuffix) {
            // The earlier run ended before the rest of this envelope came: send what it holds.
            std::error_code renameError;
            fs::path sendable = path;
            sendable.replace_extension(kSuffix);
            if (fs::exists(sendable, renameError)) {
                // Already sent on with its feedback; only the removal of this part was missed.
                fs::remove(path, renameError);
                continue;
            }
            fs::rename(path, sendable, renameError);
            if (renameError) {
                continue;
            }
            files.push_back(sendable);
            continue;
        }
        if (!it->is_regular_file(ec) || path.extension() != kSuffix) {
            continue;
        }
        std::error_code timeError;
        const auto written = fs::last_write_time(path, timeError);
        if (!timeError && now - written > kMaxAge) {
            mLog("dropping undelivered crash-report envelope older than 30 days: " + name);
            fs::remove(path, timeError);
            continue;
        }
        files.push_back(path);
    }
    // Sorting the names puts the oldest first, so the loop drops from the front: of 203 files the
    // three oldest go.
    std::sort(files.begin(), files.end());
    while (files.size() > kMaxOutboxFiles) {
        mLog("dropping undelivered crash-report envelope beyond the outbox limit: " + files.front().filename().string());
        std::error_code removeError;
        fs::remove(files.front(), removeError);
        files.erase(files.begin());
    }
}

bool Transport::submit(const std::string& envelope)
{
    std::string name;
    {
        // The lock covers just the stopping flag and the sequence number. It has to be released
        // before store(), which takes the same non-recursive mutex in wake().
        std::lock_guard lock(mMutex);
        if (mStopping) {
            mLog("crash-report client closed; envelope not stored");
            return false;
        }
        name = newName(mSequence++);
    }
    return store(name + kSuffix, envelope);
}

std::string Transport::hold(const std::string& envelope)
{
    std::string name;
    {
        std::lock_guard lock(mMutex);
        if (mStopping) {
            mLog("crash-report client closed; envelope not stored");
            return {};
        }
        name = newName(mSequence++);
    }
    // The handle is the name without its suffix, so release() can derive both the held and the
    // sendable file from it. The wake-up in store() does no harm, since nextPending() passes over
    // held files.
    return store(name + kHeldSuffix, envelope) ? name : std::string();
}

bool Transport::release(const std::string& handle, const std::string* replacement)
{
    const fs::path held = mOutbox / (handle + kHeldSuffix);
    std::error_code ec;
    if (replacement == nullptr) {
        fs::rename(held, mOutbox / (handle + kSuffix), ec);
        if (ec) {
            mLog("cannot release crash-report envelope " + handle + "; it is sent at the next start");
            return false;
        }
        wake();
        return true;
    }
    // The held part makes room for its replacement.
    if (!store(handle + kSuffix, *replacement, 1)) {
        // Sent alone it would lack what the caller now keeps to send again.
        fs::remove(held, ec);
        return false;
    }
    // The replacement is in place before the held part goes, so if the process ends in between,
    // the event is not lost. pruneOutbox() removes the held part when it finds both.
    fs::remove(held, ec);
    return true;
}

bool Transport::store(const std::string& name, const std::string& bytes, std::size_t replaced)
{
    if (bytes.size() > kMaxEnvelopeBytes) {
        mLog("crash-report envelope of " + std::to_string(bytes.size())
            + " bytes is larger than the outbox takes; not stored");
        return false;
    }
    std::error_code ec;
    std::size_t pending = 0;
    for (fs::directory_iterator it(mOutbox, ec), end; !ec && it != end; it.increment(ec)) {
        const auto extension = it->path().extension();
        pending += extension == kSuffix || extension == kHeldSuffix ? 1 : 0;
    }
    // With 199 other files and one held, pending is 200. A new envelope is refused at that point,
    // but the replacement passes `replaced` as 1 and is measured against 201.
    if (pending >= kMaxOutboxFiles + replaced) {
        mLog("crash-report outbox full; envelope not stored");
        return false;
    }
    // The temporary name has another suffix, so the worker never sends a file still being written.
    const fs::path tmp = mOutbox / (".tmp-" + name + ".part");
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushing before the check brings write errors such as a full disk to light while the
        // file still has its temporary name.
        out.flush();
        if (!out) {
            out.close();
            fs::remove(tmp, ec);
            mLog("cannot write crash-report envelope to " + mOutbox.string());
            return false;
        }
    }
    // Both names are in the same folder, so the rename makes the finished file appear in one step.
    fs::rename(tmp, mOutbox / name, ec);
    if (ec) {
        fs::remove(tmp, ec);
        mLog("cannot store crash-report envelope in " + mOutbox.string());
        return false;
    }
    wake();
    return true;
}

void Transport::wake()
{
    // Taking the lock orders this wake-up after a worker's scan that missed the new file.
    {
        std::lock_guard lock(mMutex);
    }
    mWake.notify_one();
}

bool Transport::pastDeadline() const
{
    // The flag is read first and close() writes it last, so a set flag means the deadline value is
    // there. Both are atomic because send() polls them without the mutex.
    return mDeadlineSet.load()
        && std::chrono::steady_clock::now().time_since_epoch().count() >= mDeadline.load();
}

// Gives the oldest sendable file not yet tried in this run, or an empty path. Without the
// mAttempted test, a file kept after a failed upload would be picked again at once and the worker
// would spin on it.
fs::path Transport::nextPending()
{
    std::error_code ec;
    fs::path best;
    for (fs::directory_iterator it(mOutbox, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        if (path.extension() != kSuffix || mAttempted.count(path.filename().string()) != 0) {
            continue;
        }
        if (best.empty() || path.filename() < best.filename()) {
            best = path;
        }
    }
    return best;
}

void Transport::run()
{
    for (;;) {
        fs::path path;
        {
            std::unique_lock lock(mMutex);
            // The order of the checks matters: the deadline ends the thread even with files
            // pending, while mStopping counts only once nothing is pending. That is how close()
            // drains the outbox first.
            for (;;) {
                if (pastDeadline()) {
                    return;
                }
                path = nextPending();
                if (!path.empty()) {
                    mAttempted.insert(path.filename().string());
                    break;
                }
                if (mStopping) {
                    return;
                }
                // There is no predicate because each wake-up, a spurious one included, leads back
                // to a fresh scan. The mutex is held from the scan until the wait, so wake()
                // cannot slip in between.
                mWake.wait(lock);
            }
        }
        // Reading and sending happen outside the lock, so submit() and hold() do not wait for a
        // slow upload.
        std::string body;
        if (!readFile(path, body)) {
            mLog("unreadable crash-report envelope dropped: " + path.filename().string());
            std::error_code ec;
            fs::remove(path, ec);
            continue;
        }
        const Outcome outcome = send(body);
        std::error_code ec;
        if (outcome == Outcome::Delivered) {
            fs::remove(path, ec);
        } else if (outcome == Outcome::Rejected) {
            fs::remove(path, ec);
        } else {
            mLog("crash-report envelope not delivered, kept for the next start: " + path.filename().string());
        }
    }
}

Transport::Outcome Transport::send(const std::string& body)
{
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        return Outcome::Failed;
    }
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/x-sentry-envelope");
    headers = curl_slist_append(headers, mDsn.authHeader().c_str());
    // A header name with nothing after the colon removes libcurl's own header, which avoids the
    // wait for a "100 Continue" on larger bodies.
    headers = curl_slist_append(headers, "Expect:");
    const std::string url = mDsn.envelopeUrl();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the data, so body has to outlive the transfer; it
    // does, as the transfer ends within this call.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl must not use signals for its timeouts here, because this is not the process's only
    // thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A redirect is not followed, so a 3xx status ends as Failed and the file is kept.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discardBody);
    // The multi interface lets close() cut a transfer short within a tenth of a second.
    CURLM* multi = curl_multi_init();
    // Starting from an error means that a missing multi handle is reported as a failed upload and
    // not as an answer with status 0.
    CURLcode result = CURLE_FAILED_INIT;
    if (multi != nullptr && curl_multi_add_handle(multi, curl) == CURLM_OK) {
        int running = 1;
        result = CURLE_OK;
        while (running > 0) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            if (running == 0) {
                break;
            }
            if (pastDeadline()) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            // Only an OK result is replaced, so the abort set at the deadline is not overwritten.
            if (msg->msg == CURLMSG_DONE && result == CURLE_OK) {
                result = msg->data.result;
            }
        }
        curl_multi_remove_handle(multi, curl);
    }
    if (multi != nullptr) {
        curl_multi_cleanup(multi);
    }
    // The status has to be read before the easy handle is cleaned up.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) {
        mLog(std::string("crash-report upload failed: ") + curl_easy_strerror(result));
        return Outcome::Failed;
    }
    if (status >= 200 && status < 300) {
        return Outcome::Delivered;
    }
    // 408 and 429 describe a passing condition, so they fall through to Failed like a 500 and the
    // envelope is kept. A 400 would be answered the same way again, so that envelope is dropped.
    if (status >= 400 && status < 500 && status != 408 && status != 429) {
        mLog("crash-report service rejected an envelope with status " + std::to_string(status) + "; dropped");
        return Outcome::Rejected;
    }
    mLog("crash-report service answered status " + std::to_string(status));
    return Outcome::Failed;
}

void Transport::close(std::chrono::milliseconds deadline)
{
    {
        std::lock_guard lock(mMutex);
        // The first caller fixes the deadline; a later call cannot extend it.
        if (!mDeadlineSet.load()) {
            mDeadline.store((std::chrono::steady_clock::now() + deadline).time_since_epoch().count());
            mDeadlineSet.store(true);
        }
        mStopping = true;
    }
    mWake.notify_all();
    if (mWorker.joinable()) {
        mWorker.join();
    }
}
