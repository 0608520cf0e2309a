#include "DalvHashList/FileHasher.h"

#include "DalvHashList/Error.h"
#include "FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace DalvHashList {

namespace {

constexpr std::size_t kBlockBytes = 1u << 20;
constexpr std::size_t kBlocks = 8; // read-ahead while the slowest format hashes one

std::string failure(const std::filesystem::path& file, const char* what, int error) {
    return std::string(what) + " \"" + file.string() + "\": " + std::strerror(error);
}

// Blocks handed from the reader thread to one hashing thread per format, in file order. A block is
// read again only once every format has hashed it.
struct Ring {
    struct Block {
        std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kBlockBytes);
        std::size_t used = 0;
    };
    explicit Ring(std::size_t consumers) : consumed(consumers, 0) {}
    std::array<Block, kBlocks> blocks;
    std::mutex mutex; // guards the fields below
    std::condition_variable changed;
    std::size_t filled = 0;            // blocks read so far
    std::vector<std::size_t> consumed; // blocks hashed so far, per format
    bool ended = false;                // the reader has read its last block (or failed)
    bool stop = false;                 // the work was given up
    int error = 0;

    std::size_t slowest() const { return *std::min_element(consumed.begin(), consumed.end()); }
};

void readAll(int fd, Ring& ring) {
    for (;;) {
        std::size_t index;
        {
            std::unique_lock lock(ring.mutex);
            ring.changed.wait(lock, [&] { return ring.stop || ring.filled - ring.slowest() < kBlocks; });
            if (ring.stop) return;
            index = ring.filled % kBlocks;
        }
        auto& block = ring.blocks[index];
        block.used = 0;
        int error = 0;
        while (block.used < block.bytes.size()) {
            const ssize_t got = ::read(fd, block.bytes.data() + block.used, block.bytes.size() - block.used);
            if (got < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            if (got == 0) break;
            block.used += static_cast<std::size_t>(got);
        }
        std::lock_guard lock(ring.mutex);
        if (error != 0) {
            ring.error = error;
            ring.ended = true;
        } else {
            if (block.used > 0) ++ring.filled;
            if (block.used < block.bytes.size()) ring.ended = true;
        }
        ring.changed.notify_all();
        if (ring.ended) return;
    }
}

// Hashes every block for one format; false when the work was stopped. `afterBlock` runs after each
// block with the bytes hashed so far and may stop the work by returning false.
template <class AfterBlock>
bool consume(Ring& ring, std::size_t consumer, Hasher& hasher, AfterBlock&& afterBlock) {
    std::uint64_t bytes = 0;
    for (;;) {
        std::size_t index;
        {
            std::unique_lock lock(ring.mutex);
            ring.changed.wait(lock, [&] { return ring.stop || ring.filled > ring.consumed[consumer] || ring.ended; });
            if (ring.stop) return false;
            if (ring.filled == ring.consumed[consumer]) return true;
            index = ring.consumed[consumer] % kBlocks;
        }
        const auto& block = ring.blocks[index];
        hasher.update({block.bytes.data(), block.used});
        bytes += block.used;
        {
            std::lock_guard lock(ring.mutex);
            ++ring.consumed[consumer];
            ring.changed.notify_all();
        }
        if (!afterBlock(bytes)) return false;
    }
}

void stopAll(Ring& ring) {
    std::lock_guard lock(ring.mutex);
    ring.stop = true;
    ring.changed.notify_all();
}

} // namespace

FileDigests hashFile(const std::filesystem::path& file, const std::vector<HashFormat>& formats,
                     const ProgressControl& control) {
    UniqueFd fd;
    fd.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd.fd < 0) throw Error(failure(file, "Could not open", errno));
    struct stat info {};
    if (::fstat(fd.fd, &info) != 0) throw Error(failure(file, "Could not read the attributes of", errno));
    if (!S_ISREG(info.st_mode)) throw Error("\"" + file.string() + "\" is not a regular file.");
    ::posix_fadvise(fd.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (formats.empty()) throw Error("No hash format was chosen.");

    // The slowest format (md5, then C4's SHA-512) on the calling thread, which reports progress; each other
    // format on a thread of its own, so the formats cost the time of the slowest alone.
    std::vector<Hasher> hashers;
    for (HashFormat format : formats) hashers.emplace_back(format);
    std::stable_partition(hashers.begin(), hashers.end(), [](const Hasher& h) { return h.format() != HashFormat::Xxh64; });

    Ring ring(hashers.size());
    std::thread reader;
    std::vector<std::thread> others;
    others.reserve(hashers.size() - 1);
    try {
        reader = std::thread([&] { readAll(fd.fd, ring); });
        for (std::size_t i = 1; i < hashers.size(); ++i)
            others.emplace_back([&, i] { consume(ring, i, hashers[i], [](std::uint64_t) { return true; }); });
    } catch (const std::system_error& e) {
        // A start the system refused: the threads already running end before the error leaves.
        stopAll(ring);
        for (auto& t : others) t.join();
        if (reader.joinable()) reader.join();
        throw Error("Could not start the threads to hash \"" + file.string() + "\": " + e.code().message());
    }
    std::uint64_t hashed = 0;
    bool finished = false;
    std::exception_ptr thrown; // by the control: passed on once every thread has ended
    try {
        finished = consume(ring, 0, hashers[0], [&](std::uint64_t bytes) {
            hashed = bytes;
            return !control || control(bytes);
        });
    } catch (...) {
        thrown = std::current_exception();
    }
    if (!finished) stopAll(ring);
    for (auto& t : others) t.join();
    stopAll(ring);
    reader.join();
    if (thrown) std::rethrow_exception(thrown);
    if (!finished) throw Cancelled();
    if (ring.error != 0) throw Error(failure(file, "Could not read", ring.error));
    FileDigests result;
    result.size = hashed;
    for (auto& hasher : hashers) result.digests[hasher.format()] = hasher.finish();
    return result;
}

} // namespace DalvHashList
