#include "DalvHashList/FileHasher.h"

#include "DalvHashList/Error.h"
#include "FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace DalvHashList {

namespace {

constexpr std::size_t kBlockBytes = 4u << 20;
constexpr std::size_t kBlocks = 4; // read-ahead of three blocks while one is hashed

std::string failure(const std::filesystem::path& file, const char* what, int error) {
    return std::string(what) + " \"" + file.string() + "\": " + std::strerror(error);
}

// Blocks handed from the reader thread to the hashing thread, in file order.
struct Ring {
    struct Block {
        std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kBlockBytes);
        std::size_t used = 0;
    };
    std::array<Block, kBlocks> blocks;
    std::mutex mutex; // guards the fields below
    std::condition_variable changed;
    std::size_t filled = 0;   // blocks read so far
    std::size_t consumed = 0; // blocks hashed so far
    bool ended = false;       // the reader has read its last block (or failed)
    bool stop = false;        // the hashing side gave up
    int error = 0;
};

void readAll(int fd, Ring& ring) {
    for (;;) {
        std::size_t index;
        {
            std::unique_lock lock(ring.mutex);
            ring.changed.wait(lock, [&] { return ring.stop || ring.filled - ring.consumed < kBlocks; });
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

    std::vector<Hasher> hashers;
    for (HashFormat format : formats) hashers.emplace_back(format);

    Ring ring;
    std::thread reader([&] { readAll(fd.fd, ring); });
    FileDigests result;
    bool cancelled = false;
    for (;;) {
        std::size_t index;
        {
            std::unique_lock lock(ring.mutex);
            ring.changed.wait(lock, [&] { return ring.filled > ring.consumed || ring.ended; });
            if (ring.filled == ring.consumed) break;
            index = ring.consumed % kBlocks;
        }
        const auto& block = ring.blocks[index];
        const std::span<const std::uint8_t> bytes(block.bytes.data(), block.used);
        for (auto& hasher : hashers) hasher.update(bytes);
        result.size += block.used;
        {
            std::lock_guard lock(ring.mutex);
            ++ring.consumed;
            ring.changed.notify_all();
        }
        if (control && !control(result.size)) {
            cancelled = true;
            break;
        }
    }
    {
        std::lock_guard lock(ring.mutex);
        ring.stop = true;
        ring.changed.notify_all();
    }
    reader.join();
    if (cancelled) throw Cancelled();
    if (ring.error != 0) throw Error(failure(file, "Could not read", ring.error));
    for (auto& hasher : hashers) result.digests[hasher.format()] = hasher.finish();
    return result;
}

} // namespace DalvHashList
