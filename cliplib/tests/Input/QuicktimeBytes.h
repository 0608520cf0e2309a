/*
 * Builds QuickTime data in growing byte vectors: the put functions append big-endian fields, the
 * set functions overwrite fields that are already there, and the atom builders put a header before
 * finished content, so nested atoms are made from the inside out. A finished vector can go to
 * MemoryFile, which writes it to an anonymous memory file and gives a path to it that is good
 * while the object lives.
 */
#pragma once

// Hand-built QuickTime bytes for tests and fuzzers: atoms, big-endian fields, and a file in memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace DalvLib::Testing {

using ByteVector = std::vector<std::uint8_t>;

inline void putBe16(ByteVector& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

inline void putBe32(ByteVector& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void putBe64(ByteVector& out, std::uint64_t v)
{
    putBe32(out, static_cast<std::uint32_t>(v >> 32));
    putBe32(out, static_cast<std::uint32_t>(v));
}

inline void putText(ByteVector& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

// The field must already be there: at() throws std::out_of_range where it runs past the end, and
// the vector never grows.
inline void setBe32(ByteVector& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

inline void setBe16(ByteVector& bytes, std::size_t at, std::uint16_t v)
{
    bytes.at(at) = static_cast<std::uint8_t>(v >> 8);
    bytes.at(at + 1) = static_cast<std::uint8_t>(v);
}

inline ByteVector concat(std::initializer_list<ByteVector> parts)
{
    ByteVector out;
    for (const ByteVector& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An atom with a 32-bit size that covers its header and content.
inline ByteVector atom(std::string_view type, const ByteVector& content = {})
{
    ByteVector out;
    // Empty content gives 8, the header alone. The 8 counts four bytes for the type, so type must
    // have four characters.
    putBe32(out, static_cast<std::uint32_t>(8 + content.size()));
    putText(out, type);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// An atom whose size field says size, whatever its content.
inline ByteVector atomWithSize(std::string_view type, std::uint32_t size, const ByteVector& content = {})
{
    ByteVector out;
    putBe32(out, size);
    putText(out, type);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline ByteVector zeros(std::size_t count)
{
    return ByteVector(count, 0);
}

// A file that lives in memory, reachable by a path for the file reader.
class MemoryFile {
public:
    explicit MemoryFile(const ByteVector& bytes)
    {
        mFd = ::memfd_create("dalv-quicktime", MFD_CLOEXEC);
        if (mFd < 0)
            throw std::runtime_error("memfd_create failed");
        std::size_t done = 0;
        // write may take fewer bytes than asked for, so the loop goes on from done. An empty
        // vector leaves an empty file.
        while (done < bytes.size()) {
            const ssize_t n = ::write(mFd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                throw std::runtime_error("memfd write failed");
            done += static_cast<std::size_t>(n);
        }
    }
    ~MemoryFile() { ::close(mFd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Opening this path starts a fresh read position at 0, whatever position the writes left on
    // mFd.
    std::string path() const { return "/proc/self/fd/" + std::to_string(mFd); }

private:
    int mFd = -1;
};

} // namespace DalvLib::Testing
