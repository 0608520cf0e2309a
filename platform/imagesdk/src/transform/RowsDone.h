#pragma once

#include <cstdint>

namespace UlvoImageSdk::Transform::detail {

// Told by a transform's work when rows [y0, y1) of its output image are written, on the thread
// that wrote them, so the transforms after it can take those rows on while they are in cache.
// Empty: nobody waits for rows.
struct RowsDone {
    void (*fn)(const void* context, std::uint32_t y0, std::uint32_t y1) = nullptr;
    const void* context = nullptr;

    explicit operator bool() const { return fn != nullptr; }
    void operator()(std::uint32_t y0, std::uint32_t y1) const
    {
        if (fn && y0 < y1) {
            fn(context, y0, y1);
        }
    }
};

} // namespace UlvoImageSdk::Transform::detail
