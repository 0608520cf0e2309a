/*
 * Supplies the shared reference counts behind the library's pointers, along with the Result type's
 * members. A count leaves alloc() holding 1, is changed through atomic_add(), and goes back
 * through free(), which keeps it in a mutex-guarded pool for the next alloc() or deletes it.
 */
#include "UlvoImageSdk/Core.h"

#include "core/Object.h"
#include "core/Pooling.h"

#include <mutex>
#include <new>
#include <vector>

namespace UlvoImageSdk {

namespace detail {

namespace {

// Released counts are kept for reuse (see kPoolObjects), so objects made per frame
// (samples) cost no allocation in steady state.
struct CountPool {
    static constexpr std::size_t kCapacity = 1024;
    std::mutex mutex; // guards counts
    std::vector<std::uint32_t*> counts;
};

CountPool& countPool()
{
    static auto* pool = [] {
        auto* p = new CountPool; // never destroyed: counts are freed until the process ends
        // Reserving the full capacity here means push_back() in free() never has to allocate,
        // which matters because free() is noexcept.
        p->counts.reserve(CountPool::kCapacity);
        return p;
    }();
    return *pool;
}

} // namespace

std::uint32_t* alloc() noexcept
{
    std::uint32_t* count = nullptr;
    {
        CountPool& pool = countPool();
        std::lock_guard lock(pool.mutex);
        if (!pool.counts.empty()) {
            count = pool.counts.back();
            pool.counts.pop_back();
        }
    }
    // The pool was empty; allocate outside the lock. A failed allocation gives null rather than an
    // exception.
    if (!count) {
        count = new (std::nothrow) std::uint32_t;
    }
    if (count) {
        *count = 1;
    }
    return count;
}

void free(std::uint32_t* count) noexcept
{
    if (!count) {
        return;
    }
    {
        CountPool& pool = countPool();
        std::lock_guard lock(pool.mutex);
        if (kPoolObjects && pool.counts.size() < CountPool::kCapacity) {
            pool.counts.push_back(count);
            return;
        }
    }
    delete count;
}

std::uint32_t atomic_add(std::uint32_t* count, std::int32_t delta) noexcept
{
    // A delta of -1 becomes 0xFFFFFFFF, and unsigned wraparound makes the addition a decrement.
    // The new value is returned, so the caller that gets 0 held the last reference;
    // acquire-release ordering lets it see the other holders' earlier writes.
    return __atomic_add_fetch(count, static_cast<std::uint32_t>(delta), __ATOMIC_ACQ_REL);
}

const Types::UUID& defaultInterfaceId() noexcept
{
    static const Types::UUID id("fffa5b46-3f06-4411-b4de-73e24992917a");
    return id;
}

} // namespace detail

Result::Result(ErrorCode code, std::string message) : mCode(code), mMessage(std::move(message)) {}

Result::Result(std::string message) : mCode(ErrorCode::Generic), mMessage(std::move(message)) {}

Result::Result(const Result&) = default;
Result::Result(Result&&) noexcept = default;
Result& Result::operator=(const Result&) = default;
Result& Result::operator=(Result&&) noexcept = default;
Result::~Result() = default;

Result Result::success() { return Result(); }

// The pointer belongs to mMessage and lasts only until this Result is assigned to or destroyed.
const char* Result::what() const noexcept { return mMessage.c_str(); }

} // namespace UlvoImageSdk
