/*
 * Computes digests in the three formats and turns them into text and back. A Hasher is built for
 * one format, fed through update as often as needed and read once with finish; Md5 and C4 run on
 * an OpenSSL context, Xxh64 on an xxHash state with seed 0. The raw bytes then go to digestText,
 * and parseDigest leads from text back to the same bytes. Name and length lookups go through
 * kHashFormats, so a new format needs a row there as well as its own branch in the hasher.
 */
#include "DalvHashList/Digest.h"

#include "DalvHashList/Error.h"

#include <openssl/evp.h>
#include <xxhash.h>

#include <algorithm>

namespace DalvHashList {

namespace {

// The position of a character is its digit value, so writing and parsing both depend on this exact
// order.
constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
// 58^87 is below 2^512 and 58^88 above it, so 88 digits are just enough for any 64-byte digest.
constexpr std::size_t kC4Digits = 88;
constexpr std::string_view kC4Prefix = "c4";
// Names the format defines that this library neither writes nor checks.
constexpr std::array<std::string_view, 3> kUnsupported{"sha1", "xxh3", "xxh128"};

std::string hexOf(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0xf]);
    }
    return text;
}

// Gives 0 to 15, or -1 for a character that is no hex digit, which parseDigest turns into a
// refusal.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The 64 digest bytes as one big-endian number, written in base 58 and left-padded with the zero digit.
std::string c4Of(std::span<const std::uint8_t> digest) {
    std::vector<std::uint8_t> number(digest.begin(), digest.end());
    std::string digits(kC4Digits, kBase58[0]);
    // Long division: each pass divides the whole number by 58 in place and leaves its lowest
    // digit, so the text fills from the end. The number 59 leaves 1 twice, which puts '2' in the
    // last two places; every later pass leaves 0, written '1'.
    for (std::size_t i = kC4Digits; i-- > 0;) {
        unsigned remainder = 0;
        for (auto& byte : number) {
            // remainder is at most 57, so value is at most 57 * 256 + 255 = 14847 and the
            // quotient, at most 255, fits the byte.
            const unsigned value = (remainder << 8) | byte;
            byte = static_cast<std::uint8_t>(value / 58);
            remainder = value % 58;
        }
        digits[i] = kBase58[remainder];
    }
    return std::string(kC4Prefix) + digits;
}

std::optional<std::vector<std::uint8_t>> parseC4(std::string_view text) {
    if (text.size() != kC4Prefix.size() + kC4Digits || text.substr(0, 2) != kC4Prefix) return std::nullopt;
    std::vector<std::uint8_t> number(64, 0);
    for (char c : text.substr(2)) {
        const auto pos = kBase58.find(c);
        if (pos == std::string_view::npos) return std::nullopt;
        // Multiplies the number by 58 and adds the digit, working from the last byte to the first.
        // carry stays at 57 or less; if some is left after the first byte, the number has outgrown
        // 64 bytes, which 88 digits can do.
        unsigned carry = static_cast<unsigned>(pos);
        for (std::size_t i = number.size(); i-- > 0;) {
            const unsigned value = number[i] * 58u + carry;
            number[i] = static_cast<std::uint8_t>(value & 0xff);
            carry = value >> 8;
        }
        if (carry != 0) return std::nullopt; // larger than 512 bits
    }
    return number;
}

// Asked only for the formats OpenSSL computes: whatever is not Md5 gets SHA-512, the hash beneath
// C4.
const EVP_MD* evpOf(HashFormat format) {
    return format == HashFormat::Md5 ? EVP_md5() : EVP_sha512();
}

} // namespace

const HashFormatInfo& formatInfo(HashFormat format) {
    for (const auto& info : kHashFormats)
        if (info.format == format) return info;
    throw Error("Unknown hash format.");
}

std::optional<HashFormat> formatFromElement(std::string_view element) {
    for (const auto& info : kHashFormats)
        if (element == info.element) return info.format;
    return std::nullopt;
}

bool isKnownUnsupportedElement(std::string_view element) {
    return std::find(kUnsupported.begin(), kUnsupported.end(), element) != kUnsupported.end();
}

// The constructor fills one of the two pointers, and update and finish choose the library by
// whether xxh is set.
struct Hasher::State {
    XXH64_state_t* xxh = nullptr;
    EVP_MD_CTX* evp = nullptr;
    ~State() {
        if (xxh) XXH64_freeState(xxh);
        if (evp) EVP_MD_CTX_free(evp);
    }
};

// state_ already owns the State when a context is created, so a throw below still frees it.
Hasher::Hasher(HashFormat format) : format_(format), state_(std::make_unique<State>()) {
    if (format == HashFormat::Xxh64) {
        state_->xxh = XXH64_createState();
        if (!state_->xxh || XXH64_reset(state_->xxh, 0) != XXH_OK) throw Error("Could not start an xxh64 hash.");
    } else {
        state_->evp = EVP_MD_CTX_new();
        if (!state_->evp || EVP_DigestInit_ex(state_->evp, evpOf(format), nullptr) != 1)
            throw Error(std::string("Could not start a ") + formatInfo(format).element + " hash.");
    }
}

// Defined here because unique_ptr needs the complete State to delete it. A moved-from Hasher has
// no state and must not be updated or finished.
Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    if (state_->xxh) {
        XXH64_update(state_->xxh, bytes.data(), bytes.size());
    } else if (EVP_DigestUpdate(state_->evp, bytes.data(), bytes.size()) != 1) {
        throw Error("Hashing failed.");
    }
}

std::vector<std::uint8_t> Hasher::finish() {
    if (state_->xxh) {
        XXH64_canonical_t canonical;
        // The canonical form has the same byte order on every machine: 0x0102030405060708 becomes
        // the bytes 01 to 08.
        XXH64_canonicalFromHash(&canonical, XXH64_digest(state_->xxh));
        return {canonical.digest, canonical.digest + sizeof canonical.digest};
    }
    // Room for the longest digest OpenSSL makes, cut afterwards to the real length: 16 bytes for
    // Md5, 64 for C4.
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    if (EVP_DigestFinal_ex(state_->evp, digest.data(), &length) != 1) throw Error("Hashing failed.");
    digest.resize(length);
    return digest;
}

std::vector<std::uint8_t> digestOf(HashFormat format, std::span<const std::uint8_t> bytes) {
    Hasher hasher(format);
    hasher.update(bytes);
    return hasher.finish();
}

std::string digestText(HashFormat format, std::span<const std::uint8_t> digest) {
    return format == HashFormat::C4 ? c4Of(digest) : hexOf(digest);
}

std::optional<std::vector<std::uint8_t>> parseDigest(HashFormat format, std::string_view text) {
    if (format == HashFormat::C4) return parseC4(text);
    const std::size_t bytes = formatInfo(format).rawBytes;
    // Two characters per byte, so 32 for Md5 and 16 for Xxh64; the exact length also keeps the
    // indexing below in range.
    if (text.size() != bytes * 2) return std::nullopt;
    std::vector<std::uint8_t> digest(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        const int hi = hexValue(text[2 * i]);
        const int lo = hexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        digest[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return digest;
}

} // namespace DalvHashList
