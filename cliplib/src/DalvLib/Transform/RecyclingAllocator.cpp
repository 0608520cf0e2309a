/*
 * Hands out memory blocks and keeps returned ones for later requests of the same kind. An
 * allocation looks for an idle block made for an identical request, asks the base allocator when
 * there is none, and wraps the block. When the last reference to the wrapper goes, its destructor
 * gives the block back to the idle list, which is bounded by a count and by a sum of bytes. The
 * allocator owns the shared state and the wrappers refer to it weakly, so a block may outlive its
 * allocator. One mutex guards the list and its byte sum.
 */
#include "DalvLib/Transform/RecyclingAllocator.h"

#include <deque>
#include <mutex>
#include <new>
#include <utility>

namespace DalvLib::Sdk {

// No using-declarations at namespace scope: the file shares a unity batch with others.
class RecyclingAllocator::Impl {
public:
    using ErrorCode = UlvoImageSdk::ErrorCode;
    using Result = UlvoImageSdk::Result;
    using IMemoryAllocator = UlvoImageSdk::Platform::IMemoryAllocator;
    using IMemoryBlock = UlvoImageSdk::Platform::IMemoryBlock;
    template <typename T>
    using SharedPtr = UlvoImageSdk::SharedPtr<T>;

    // The form is part of the request, so blocks from different base calls are not mixed even when
    // their two numbers agree.
    enum class Form { Plain, Aligned, Pitched, PitchedWithOffset };

    // A request: its form and its two numbers (size and alignment, or row bytes and rows).
    struct Request {
        Form form;
        std::uint64_t first;
        std::uint64_t second;
        // Reuse needs an exact match: an idle block of 4096 bytes does not serve a request for
        // 4000.
        bool operator==(const Request&) const = default;
    };

    class Recycled;

    // The pitch and offset are stored with the block because the base reports them only when it
    // allocates, and a reuse must report them again.
    struct Idle {
        Request request;
        SharedPtr<IMemoryBlock> block;
        std::uint64_t pitch;
        std::uint64_t offset;
    };

    Impl(SharedPtr<IMemoryAllocator> base, std::size_t keep, std::uint64_t idleLimit)
        : base(std::move(base)), keep(keep), idleLimit(idleLimit)
    {
    }

    Result allocate(const Request& request, std::uint64_t* pitch, std::uint64_t* offset,
                    SharedPtr<IMemoryBlock>& block, const std::shared_ptr<Impl>& self);
    Result fromBase(const Request& request, std::uint64_t& pitch, std::uint64_t& offset, SharedPtr<IMemoryBlock>& block);
    void giveBack(Idle idle);

    const SharedPtr<IMemoryAllocator> base;
    // The most blocks held idle; 0 turns recycling off.
    const std::size_t keep;
    // The most bytes held idle, over all the blocks together.
    const std::uint64_t idleLimit;
    std::mutex mutex;
    std::deque<Idle> idle; // guarded by mutex; the newest at the back
    std::uint64_t idleBytes = 0; // guarded by mutex: the sizes of the blocks in idle
};

// Hands the block back to its allocator when the last reference goes.
class RecyclingAllocator::Impl::Recycled final : public IMemoryBlock {
public:
    // The owner is held weakly so that blocks in use do not keep the allocator's state alive, and
    // idle blocks do not depend on a cycle being broken.
    Recycled(std::weak_ptr<Impl> owner, Idle idle) : mOwner(std::move(owner)), mIdle(std::move(idle)) {}

    ~Recycled() override
    {
        // With the allocator gone the lock fails, and the block is dropped together with mIdle.
        if (const auto owner = mOwner.lock()) {
            owner->giveBack(std::move(mIdle));
        }
    }

    // Deleting the wrapper runs the destructor, which is what returns the block.
    void release() override { delete this; }
    UlvoImageSdk::Types::UUID interfaceId() const override { return mIdle.block->interfaceId(); }
    UlvoImageSdk::Types::UUID platformId() const override { return mIdle.block->platformId(); }
    std::uint64_t size() const override { return mIdle.block->size(); }
    void* data() override { return mIdle.block->data(); }
    const void* data() const override { return std::as_const(*mIdle.block).data(); }
    void* nativeHandle(const UlvoImageSdk::Types::UUID& platform) const override
    {
        return mIdle.block->nativeHandle(platform);
    }

private:
    std::weak_ptr<Impl> mOwner;
    Idle mIdle;
};

// Runs without the mutex. Only the pitched forms pass pitch or offset on to the base; for the
// others they keep the caller's initial zeros.
UlvoImageSdk::Result RecyclingAllocator::Impl::fromBase(const Impl::Request& request, std::uint64_t& pitch, std::uint64_t& offset,
                                          UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block)
{
    switch (request.form) {
    case Impl::Form::Plain:
        return base->alloc(request.first, block);
    case Impl::Form::Aligned:
        return base->allocAligned(request.first, request.second, block);
    case Impl::Form::Pitched:
        return base->allocPitched(request.first, request.second, pitch, block);
    case Impl::Form::PitchedWithOffset:
        return base->allocPitchedWithOffset(request.first, request.second, pitch, offset, block);
    }
    return UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::InvalidArgument, "RecyclingAllocator: unknown request");
}

// Reuses or makes a block and wraps it. The block argument is set last, so a failure leaves the
// caller's block as it was. self is the shared pointer to this same object, needed to give the
// wrapper its weak reference.
UlvoImageSdk::Result RecyclingAllocator::Impl::allocate(const Impl::Request& request, std::uint64_t* pitch, std::uint64_t* offset,
                                          UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block, const std::shared_ptr<Impl>& self)
{
    Idle taken{request, {}, 0, 0};
    {
        const std::lock_guard lock(mutex);
        // Searches from the back, so the block returned most recently is reused first.
        for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
            if (it->request == request) {
                taken = std::move(*it);
                // The size is read from taken, because the list entry has just been moved from.
                idleBytes -= taken.block->size();
                // A reverse iterator's base is one past its element, so the next one's base is the
                // element itself: for the last of three entries, base() is the end and
                // next(it).base() is index 2. Erasing invalidates the iterator, hence the break.
                idle.erase(std::next(it).base());
                break;
            }
        }
    }
    // The base is called after the lock is released, so a slow allocation does not hold up other
    // threads.
    if (!taken.block) {
        if (UlvoImageSdk::Result made = fromBase(request, taken.pitch, taken.offset, taken.block); !made) {
            return made;
        }
        if (!taken.block) {
            return UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::OutOfMemory, "RecyclingAllocator: the base allocator gave no block");
        }
    }
    if (pitch) {
        *pitch = taken.pitch;
    }
    if (offset) {
        *offset = taken.offset;
    }
    // Made unlocked: a wrapper that cannot be made drops its block, which gives nothing back.
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> wrapped(new (std::nothrow) Recycled(self, std::move(taken)));
    if (!wrapped) {
        return UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::OutOfMemory, "RecyclingAllocator: out of memory for a block");
    }
    block = std::move(wrapped);
    return UlvoImageSdk::Result::success();
}

// Takes a block back from a dying wrapper, in whatever thread dropped the last reference.
void RecyclingAllocator::Impl::giveBack(Idle returned)
{
    // Declared before the lock and so destroyed after it.
    std::deque<Idle> dropped; // freed outside the lock
    const std::lock_guard lock(mutex);
    const std::uint64_t bytes = returned.block->size();
    // A block larger than the whole limit is dropped at once, without pushing out the idle ones.
    if (keep == 0 || bytes > idleLimit) {
        dropped.push_back(std::move(returned));
        return;
    }
    // Evicts the oldest until both limits hold. With a limit of 100 bytes and two idle blocks of
    // 40, a returned block of 30 would make 110, so one block goes and 70 bytes remain.
    while (!idle.empty() && (idle.size() >= keep || idleBytes + bytes > idleLimit)) {
        idleBytes -= idle.front().block->size();
        dropped.push_back(std::move(idle.front()));
        idle.pop_front();
    }
    idleBytes += bytes;
    idle.push_back(std::move(returned));
}

RecyclingAllocator::RecyclingAllocator(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryAllocator> base, std::size_t keep,
                                       std::uint64_t idleBytes)
    : mImpl(std::make_shared<Impl>(std::move(base), keep, idleBytes))
{
}

// Counts idle blocks only, not those in use.
std::uint64_t RecyclingAllocator::idleBytes() const
{
    const std::lock_guard lock(mImpl->mutex);
    return mImpl->idleBytes;
}

// Blocks still in use stay valid; they find their owner gone and free themselves when released.
RecyclingAllocator::~RecyclingAllocator() = default;

void RecyclingAllocator::release()
{
    delete this;
}

UlvoImageSdk::Types::UUID RecyclingAllocator::interfaceId() const
{
    static const UlvoImageSdk::Types::UUID id("fffa5b46-3f06-4411-b4de-73e24992917a");
    return id;
}

UlvoImageSdk::Types::UUID RecyclingAllocator::platformId() const
{
    return mImpl->base->platformId();
}

// Plain requests have no second number; the fixed 0 keeps equal sizes comparing equal.
UlvoImageSdk::Result RecyclingAllocator::alloc(std::uint64_t size, UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block)
{
    return mImpl->allocate({Impl::Form::Plain, size, 0}, nullptr, nullptr, block, mImpl);
}

UlvoImageSdk::Result RecyclingAllocator::allocAligned(std::uint64_t size, std::uint64_t alignment, UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block)
{
    return mImpl->allocate({Impl::Form::Aligned, size, alignment}, nullptr, nullptr, block, mImpl);
}

UlvoImageSdk::Result RecyclingAllocator::allocPitched(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                        UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block)
{
    return mImpl->allocate({Impl::Form::Pitched, widthBytes, rows}, &pitch, nullptr, block, mImpl);
}

UlvoImageSdk::Result RecyclingAllocator::allocPitchedWithOffset(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                                  std::uint64_t& offset, UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block)
{
    return mImpl->allocate({Impl::Form::PitchedWithOffset, widthBytes, rows}, &pitch, &offset, block, mImpl);
}

// Nothing to do: a block returns when its last reference goes, and the argument is merely one of
// them.
UlvoImageSdk::Result RecyclingAllocator::free(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>)
{
    return UlvoImageSdk::Result::success();
}

// Empties the idle list and resets its byte sum under one lock, so the two stay in step. Blocks in
// use are not touched and can still become idle later.
UlvoImageSdk::Result RecyclingAllocator::releaseCache()
{
    std::deque<Impl::Idle> dropped;
    {
        const std::lock_guard lock(mImpl->mutex);
        dropped.swap(mImpl->idle);
        mImpl->idleBytes = 0;
    }
    return mImpl->base->releaseCache();
}

} // namespace DalvLib::Sdk
