#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace DalvLib::Input {

// CRC-32C of images read whole or in pieces: the caller reads each piece into a slot of a ring and hands
// it on, a thread of the object's own computes each image's CRC from its pieces in order, so reading and
// checksums overlap (for sources that read pictures only whole; pieces small enough for the cache are
// cheaper checked on the reading thread itself). The reading calls come from one thread; the thread is
// joined by the destructor.
class PieceChecksums {
public:
    struct Result {
        std::uint64_t tag = 0;
        std::uint32_t crc = 0;
    };

    explicit PieceChecksums(std::size_t slots);
    ~PieceChecksums();
    PieceChecksums(const PieceChecksums&) = delete;
    PieceChecksums& operator=(const PieceChecksums&) = delete;

    // The next slot of the ring, at least bytes long, once the checksum thread is done with it.
    std::uint8_t* acquire(std::size_t bytes);
    // Hands the acquired slot's first bytes on; last: they end the image named tag.
    void submit(std::size_t bytes, bool last, std::uint64_t tag);
    // The oldest image whose CRC is done, in submission order: tryNext without waiting, waitNext waiting
    // for it; both false when none is left.
    bool tryNext(Result& out);
    bool waitNext(Result& out);

private:
    struct Piece {
        std::size_t slot = 0;
        std::size_t bytes = 0;
        bool last = false;
        std::uint64_t tag = 0;
    };

    void run();

    std::vector<std::vector<std::uint8_t>> mSlots;
    std::size_t mNextSlot = 0; // the reader's; the slot acquire returns
    std::mutex mMutex;         // guards what follows
    std::condition_variable mForChecksums;
    std::condition_variable mForReader;
    std::deque<Piece> mPieces; // handed on, not yet checksummed
    std::deque<Result> mResults;
    std::size_t mImagesOpen = 0; // images whose last piece was handed on, their result not yet taken
    bool mStop = false;
    std::thread mThread;
};

} // namespace DalvLib::Input
