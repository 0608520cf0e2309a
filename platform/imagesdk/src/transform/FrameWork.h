/*
 * Stores a small callable inside the object itself and hides its type behind a table of three
 * function pointers. The constructor places the callable in the storage and points mOps at the
 * table for its type; calling, moving and destroying then go through that table. mOps is also the
 * full-or-empty flag, non-null exactly while the storage holds a live callable.
 */
#pragma once

#include "UlvoImageSdk/Core.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace UlvoImageSdk::Transform::detail {

// The part of one push that fills the output image: a move-only callable returning a Result,
// kept in place (no allocation per frame). Empty means there is nothing to run.
class FrameWork {
public:
    static constexpr std::size_t kCapacity = 128;

    FrameWork() = default;
    // The condition keeps this template away from FrameWork arguments; otherwise a non-const
    // FrameWork would match it better than the deleted copy constructor.
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FrameWork>>>
    FrameWork(F&& f) // NOLINT(google-explicit-constructor): built from lambdas
    {
        using Stored = std::decay_t<F>;
        static_assert(sizeof(Stored) <= kCapacity && alignof(Stored) <= alignof(std::max_align_t),
                      "the frame's work does not fit in place");
        // The move operations here are noexcept, so a callable whose move threw would end the
        // process.
        static_assert(std::is_nothrow_move_constructible_v<Stored>);
        new (mStorage) Stored(std::forward<F>(f));
        mOps = &opsFor<Stored>;
    }
    FrameWork(FrameWork&& other) noexcept { take(other); }
    FrameWork& operator=(FrameWork&& other) noexcept
    {
        if (this != &other) {
            reset();
            take(other);
        }
        return *this;
    }
    FrameWork(const FrameWork&) = delete;
    FrameWork& operator=(const FrameWork&) = delete;
    ~FrameWork() { reset(); }

    explicit operator bool() const { return mOps != nullptr; }
    // Does not test for emptiness: the caller checks the bool conversion first, as
    // DeferredRun::run does.
    Result operator()() { return mOps->run(mStorage); }
    void reset()
    {
        if (mOps) {
            mOps->destroy(mStorage);
            mOps = nullptr;
        }
    }

private:
    struct Ops {
        Result (*run)(void*);
        void (*move)(void* to, void* from);
        void (*destroy)(void*);
    };
    template <typename Stored>
    static constexpr Ops opsFor{
        [](void* p) { return (*static_cast<Stored*>(p))(); },
        [](void* to, void* from) { new (to) Stored(std::move(*static_cast<Stored*>(from))); },
        [](void* p) { static_cast<Stored*>(p)->~Stored(); },
    };
    // This object must be empty on entry, which is why move assignment resets first. The source
    // ends up empty too, its moved-from callable destroyed.
    void take(FrameWork& other) noexcept
    {
        if (other.mOps) {
            other.mOps->move(mStorage, other.mStorage);
            mOps = other.mOps;
            other.reset();
        }
    }

    alignas(std::max_align_t) unsigned char mStorage[kCapacity];
    const Ops* mOps = nullptr;
};

} // namespace UlvoImageSdk::Transform::detail
