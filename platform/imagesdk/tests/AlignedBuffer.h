#pragma once

#include <cstddef>
#include <new>
#include <vector>

// Vectors whose data starts at a 32-byte boundary, so rows at such an offset take the kernels'
// aligned store paths and rows off it the others.
template <typename T>
struct Aligned32Allocator {
    using value_type = T;
    Aligned32Allocator() = default;
    template <typename U>
    Aligned32Allocator(const Aligned32Allocator<U>&) // NOLINT(google-explicit-constructor): as allocators are
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(32))); }
    void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t(32)); }
    template <typename U>
    bool operator==(const Aligned32Allocator<U>&) const
    {
        return true;
    }
};

template <typename T>
using Aligned32Vector = std::vector<T, Aligned32Allocator<T>>;
