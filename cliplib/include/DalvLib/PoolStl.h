#pragma once

#include "DalvLib/TaskThreadPool.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <future>
#include <iterator>
#include <memory>
#include <vector>

namespace poolstl {

namespace execution {

// Names the pool a parallel loop runs on; without one, the process-wide default pool.
struct parallel_policy {
    task_thread_pool::task_thread_pool* ownPool = nullptr;

    // The own pool, else the default pool (created on first call, with the hardware concurrency).
    task_thread_pool::task_thread_pool& pool() const;
};

inline constexpr parallel_policy par{};

} // namespace execution

// Random-access iterator over consecutive integers.
template <typename T>
class iota_iter {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = T;

    iota_iter() = default;
    explicit iota_iter(T value) : mValue(value) {}

    T operator*() const { return mValue; }
    T operator[](difference_type n) const { return static_cast<T>(mValue + n); }
    iota_iter& operator++() { ++mValue; return *this; }
    iota_iter operator++(int) { iota_iter old = *this; ++mValue; return old; }
    iota_iter& operator--() { --mValue; return *this; }
    iota_iter operator--(int) { iota_iter old = *this; --mValue; return old; }
    iota_iter& operator+=(difference_type n) { mValue = static_cast<T>(mValue + n); return *this; }
    iota_iter& operator-=(difference_type n) { mValue = static_cast<T>(mValue - n); return *this; }
    friend iota_iter operator+(iota_iter it, difference_type n) { return it += n; }
    friend iota_iter operator+(difference_type n, iota_iter it) { return it += n; }
    friend iota_iter operator-(iota_iter it, difference_type n) { return it -= n; }
    friend difference_type operator-(const iota_iter& a, const iota_iter& b)
    {
        return static_cast<difference_type>(a.mValue) - static_cast<difference_type>(b.mValue);
    }
    friend auto operator<=>(const iota_iter&, const iota_iter&) = default;
    friend bool operator==(const iota_iter&, const iota_iter&) = default;

private:
    T mValue{};
};

namespace detail {

// Runs f over [first, last) in one chunk per worker; waits for every chunk, then rethrows the
// exception of the first failing chunk in range order.
template <typename RandIt, typename Function>
void parallelForEach(task_thread_pool::task_thread_pool& pool, RandIt first, RandIt last, Function& f)
{
    const auto n = static_cast<std::size_t>(std::distance(first, last));
    if (n == 0)
        return;
    const std::size_t threads = std::max<std::size_t>(1, pool.thread_count());
    const std::size_t chunk = (n + threads - 1) / threads;
    std::vector<std::future<void>> futures;
    futures.reserve(threads);
    try {
        for (std::size_t begin = 0; begin < n; begin += chunk) {
            const std::size_t end = std::min(n, begin + chunk);
            futures.push_back(pool.post_task([&f, first, begin, end]() {
                for (RandIt it = first + static_cast<std::ptrdiff_t>(begin);
                     it != first + static_cast<std::ptrdiff_t>(end); ++it)
                    f(*it);
            }));
        }
    } catch (...) {
        // Posting failed (no memory): chunks already posted use f by reference, so wait for them.
        for (auto& future : futures)
            future.wait();
        throw;
    }
    std::exception_ptr firstError;
    for (auto& future : futures) {
        try {
            future.get();
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
}

} // namespace detail

} // namespace poolstl

namespace std {

template <typename RandIt, typename Function>
void for_each(const poolstl::execution::parallel_policy& policy, RandIt first, RandIt last, Function f)
{
    poolstl::detail::parallelForEach(policy.pool(), first, last, f);
}

} // namespace std
