/*
 * Runs a bounded producer and consumer pair over a ring of buffers. The reading thread calls
 * acquire, fills the slot and calls submit; run takes the pieces in that order, carries the CRC
 * from piece to piece and queues a Result at each image's last one. tryNext and waitNext then
 * collect the results. Slot contents are touched outside the mutex: the queue length decides which
 * thread owns a slot.
 */
#include "PieceChecksums.h"

#include "DalvLib/Input/Compare.h"

namespace DalvLib::Input {

// At least one slot is needed: with none, acquire would wait forever and submit would divide by
// zero.
PieceChecksums::PieceChecksums(std::size_t slots) : mSlots(slots == 0 ? 1 : slots)
{
    mThread = std::thread([this] { run(); });
}

PieceChecksums::~PieceChecksums()
{
    {
        const std::lock_guard lock(mMutex);
        mStop = true;
    }
    mForChecksums.notify_one();
    mThread.join();
}

// Does not advance the ring: without a submit in between, a second call returns the same slot.
std::uint8_t* PieceChecksums::acquire(std::size_t bytes)
{
    {
        // Pieces are checksummed in ring order: the next slot is free once fewer than all are handed on.
        std::unique_lock lock(mMutex);
        mForReader.wait(lock, [&] { return mPieces.size() < mSlots.size(); });
    }
    std::vector<std::uint8_t>& slot = mSlots[mNextSlot];
    if (slot.size() < bytes)
        slot.resize(bytes);
    return slot.data();
}

void PieceChecksums::submit(std::size_t bytes, bool last, std::uint64_t tag)
{
    {
        const std::lock_guard lock(mMutex);
        mPieces.push_back(Piece{mNextSlot, bytes, last, tag});
        // Counted at hand-over, not at completion, so waitNext knows a result is still coming
        // while the CRC is being computed.
        if (last)
            ++mImagesOpen;
    }
    mNextSlot = (mNextSlot + 1) % mSlots.size();
    mForChecksums.notify_one();
}

bool PieceChecksums::tryNext(Result& out)
{
    const std::lock_guard lock(mMutex);
    if (mResults.empty())
        return false;
    out = mResults.front();
    mResults.pop_front();
    --mImagesOpen;
    return true;
}

bool PieceChecksums::waitNext(Result& out)
{
    std::unique_lock lock(mMutex);
    mForReader.wait(lock, [&] { return !mResults.empty() || mImagesOpen == 0; });
    if (mResults.empty())
        return false;
    out = mResults.front();
    mResults.pop_front();
    --mImagesOpen;
    return true;
}

void PieceChecksums::run()
{
    std::uint32_t crc = 0;
    for (;;) {
        Piece piece;
        {
            std::unique_lock lock(mMutex);
            mForChecksums.wait(lock, [&] { return mStop || !mPieces.empty(); });
            // Stopping wins over queued pieces: destruction drops them and their images get no
            // result.
            if (mStop)
                return;
            piece = mPieces.front();
        }
        // The slot is the reader's again only once its piece leaves the queue.
        crc = computeCrc32c(mSlots[piece.slot].data(), piece.bytes, crc);
        {
            const std::lock_guard lock(mMutex);
            mPieces.pop_front();
            if (piece.last) {
                mResults.push_back(Result{piece.tag, crc});
                crc = 0;
            }
        }
        mForReader.notify_one();
    }
}

} // namespace DalvLib::Input
