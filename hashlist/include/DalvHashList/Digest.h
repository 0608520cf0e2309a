#pragma once
// Hash formats of offload hash lists and their text forms: lower-case hex for md5 and xxh64 (xxh64 as
// the integer, most significant byte first, as xxhsum prints it) and the C4 ID (SHA-512 in base 58).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace DalvHashList {

// In the order the manifest schema lists hash elements.
enum class HashFormat { C4, Md5, Xxh64 };

struct HashFormatInfo {
    HashFormat format;
    const char* element;     // manifest element name
    std::size_t rawBytes;    // digest length
};
// One row per format the library writes and checks.
inline constexpr std::array<HashFormatInfo, 3> kHashFormats{{
    {HashFormat::C4, "c4", 64},
    {HashFormat::Md5, "md5", 16},
    {HashFormat::Xxh64, "xxh64", 8},
}};

const HashFormatInfo& formatInfo(HashFormat format);
// nullopt for an element name that is not a hash format of ours (sha1, xxh3, xxh128 are known names of
// the format but not computed here: see isKnownUnsupportedElement).
std::optional<HashFormat> formatFromElement(std::string_view element);
bool isKnownUnsupportedElement(std::string_view element);

// Incremental hasher of one format.
class Hasher {
public:
    explicit Hasher(HashFormat format);
    ~Hasher();
    Hasher(Hasher&&) noexcept;
    Hasher& operator=(Hasher&&) noexcept;
    void update(std::span<const std::uint8_t> bytes);
    // Digest bytes (xxh64 big-endian); the hasher is spent afterwards.
    std::vector<std::uint8_t> finish();
    HashFormat format() const { return format_; }

private:
    struct State;
    HashFormat format_;
    std::unique_ptr<State> state_;
};

std::vector<std::uint8_t> digestOf(HashFormat format, std::span<const std::uint8_t> bytes);
// Text form of digest bytes in the given format; parseDigest is its inverse and refuses (nullopt) a
// text of the wrong length or alphabet. Hex is accepted in either case.
std::string digestText(HashFormat format, std::span<const std::uint8_t> digest);
std::optional<std::vector<std::uint8_t>> parseDigest(HashFormat format, std::string_view text);

} // namespace DalvHashList
