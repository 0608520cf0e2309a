/*
 * Finds the ProRes kind of a platform codec type in a table built at compile time, where each
 * codec tag is derived from the platform code by reversing its bytes.
 */
#include "ProResKinds.h"

namespace DalvVT {

namespace {

constexpr unsigned littleEndianTag(CMVideoCodecType code)
{
    // Each term moves one byte to its mirrored place: 0x61706368 ('apch') becomes 0x61 | 0x7000 |
    // 0x630000 | 0x68000000 = 0x68637061.
    return (code >> 24) | (code >> 8 & 0xFF00u) | (code << 8 & 0xFF0000u) | (code << 24);
}

constexpr ProResKind kKinds[] = {
    {kCMVideoCodecType_AppleProRes422Proxy, littleEndianTag(kCMVideoCodecType_AppleProRes422Proxy), 0, false},
    {kCMVideoCodecType_AppleProRes422LT, littleEndianTag(kCMVideoCodecType_AppleProRes422LT), 1, false},
    {kCMVideoCodecType_AppleProRes422, littleEndianTag(kCMVideoCodecType_AppleProRes422), 2, false},
    {kCMVideoCodecType_AppleProRes422HQ, littleEndianTag(kCMVideoCodecType_AppleProRes422HQ), 3, false},
    {kCMVideoCodecType_AppleProRes4444, littleEndianTag(kCMVideoCodecType_AppleProRes4444), 4, true},
    {kCMVideoCodecType_AppleProRes4444XQ, littleEndianTag(kCMVideoCodecType_AppleProRes4444XQ), 5, true},
};

// libavcodec's MKTAG('a', 'p', 'c', 'h').
static_assert(littleEndianTag(kCMVideoCodecType_AppleProRes422HQ) == ('a' | 'p' << 8 | 'c' << 16 | 'h' << 24));

} // namespace

const ProResKind* proResKind(CMVideoCodecType codecType)
{
    // The result points into the constant table, so it stays valid for the whole run and must not
    // be freed.
    for (const auto& kind : kKinds)
        if (kind.codecType == codecType)
            return &kind;
    return nullptr;
}

} // namespace DalvVT
