/*
 * Lets OpenEXR write a file into memory. The stream holds only a pointer to an ExrMemoryImage,
 * which must outlive it and keeps position, size and buffer between calls.
 */
#include "Output/ExrFileOstream.h"

#include <cstring>
#include <limits>
#include <new>

namespace DalvLib::Output {

ExrFileOstream::ExrFileOstream(const char* fileName, ExrMemoryImage& image) : Imf::OStream(fileName), mImage(&image) {}

void ExrMemoryImage::reserve(std::uint64_t end)
{
    if (end <= capacity)
        return;
    // Keeps 2 * end within size_t.
    if (end > std::numeric_limits<std::size_t>::max() / 4)
        throw std::bad_alloc();
    // With a capacity of 64, a request for 100 bytes allocates 200, so a run of small writes
    // rarely reallocates.
    const std::uint64_t grown = 2 * end;
    auto bigger = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(grown));
    if (size != 0)
        std::memcpy(bigger.get(), buffer.get(), static_cast<std::size_t>(size));
    buffer = std::move(bigger);
    capacity = grown;
}

void ExrFileOstream::write(const char c[], int n)
{
    if (n <= 0)
        return;
    ExrMemoryImage& m = *mImage;
    const auto count = static_cast<std::uint64_t>(n);
    // Keeps the sum below from wrapping around.
    if (m.position > std::numeric_limits<std::uint64_t>::max() / 4)
        throw std::bad_alloc();
    const std::uint64_t end = m.position + count;
    m.reserve(end);
    // A write after a seek beyond the written bytes leaves a gap of zeros, not old frame bytes.
    if (m.position > m.size)
        std::memset(m.buffer.get() + m.size, 0, static_cast<std::size_t>(m.position - m.size));
    std::memcpy(m.buffer.get() + m.position, c, count);
    m.position = end;
    // Overwriting earlier bytes after a seek back must not shorten the image.
    if (end > m.size)
        m.size = end;
}

std::uint64_t ExrFileOstream::tellp()
{
    return mImage->position;
}

void ExrFileOstream::seekp(std::uint64_t pos)
{
    mImage->position = pos;
}

} // namespace DalvLib::Output
