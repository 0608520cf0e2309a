#pragma once

#include <OpenEXR/ImfIO.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace DalvLib::Output {

// The bytes of one OpenEXR file being encoded: the buffer only grows and is reused for every frame.
// Bytes between written ones (after a seek past the end) read as zero.
struct ExrMemoryImage {
    std::uint64_t position = 0;
    std::uint64_t size = 0; // the highest position written
    std::unique_ptr<char[]> buffer;
    std::uint64_t capacity = 0;

    // Makes room for end bytes: twice that, keeping what was written.
    void reserve(std::uint64_t end);
};

// An OpenEXR output stream into a memory image; a write past the buffer grows it to twice the needed
// length. Throws std::bad_alloc when it cannot grow.
class ExrFileOstream : public Imf::OStream {
public:
    ExrFileOstream(const char* fileName, ExrMemoryImage& image);

    void write(const char c[], int n) override;
    std::uint64_t tellp() override;
    void seekp(std::uint64_t pos) override;

private:
    ExrMemoryImage* mImage;
};

} // namespace DalvLib::Output
