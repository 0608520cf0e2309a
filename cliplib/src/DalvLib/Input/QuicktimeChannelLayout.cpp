#include "DalvLib/Input/QuicktimeChannelLayout.h"

#include <array>
#include <optional>

namespace DalvLib::QuicktimeMetadataConverterUtils {

namespace {

using Content = std::span<const std::uint8_t>;

constexpr std::uint32_t kUseDescriptions = 0;
constexpr std::uint32_t kUseBitmap = 1u << 16;
// A description is a label, flags and three coordinates.
constexpr std::size_t kDescriptionBytes = 20;
// Deeper `wave` nesting is not looked into.
constexpr int kMaxDepth = 2;

std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The labels of the layout tags in use, in channel order (the tag's low 16 bits count them).
struct TagLayout {
    std::uint16_t tag;
    std::array<std::uint8_t, 8> labels;
};
enum : std::uint8_t {
    L = 1, R = 2, C = 3, LFE = 4, Ls = 5, Rs = 6, Lc = 7, Rc = 8, Cs = 9, Rls = 33, Rrs = 34, Lt = 38, Rt = 39
};
constexpr TagLayout kTagLayouts[] = {
    {100, {C}},                                 // mono
    {101, {L, R}},                              // stereo
    {102, {L, R}},                              // stereo for headphones
    {103, {Lt, Rt}},                            // matrix stereo
    {108, {L, R, Ls, Rs}},                      // quadraphonic
    {109, {L, R, Ls, Rs, C}},                   // pentagonal
    {110, {L, R, Ls, Rs, C, Cs}},               // hexagonal
    {113, {L, R, C}},                           // 3.0 A
    {114, {C, L, R}},                           // 3.0 B
    {115, {L, R, C, Cs}},                       // 4.0 A
    {116, {C, L, R, Cs}},                       // 4.0 B
    {117, {L, R, C, Ls, Rs}},                   // 5.0 A
    {118, {L, R, Ls, Rs, C}},                   // 5.0 B
    {119, {L, C, R, Ls, Rs}},                   // 5.0 C
    {120, {C, L, R, Ls, Rs}},                   // 5.0 D
    {121, {L, R, C, LFE, Ls, Rs}},              // 5.1 A
    {122, {L, R, Ls, Rs, C, LFE}},              // 5.1 B
    {123, {L, C, R, Ls, Rs, LFE}},              // 5.1 C
    {124, {C, L, R, Ls, Rs, LFE}},              // 5.1 D
    {125, {L, R, C, LFE, Ls, Rs, Cs}},          // 6.1 A
    {126, {L, R, C, LFE, Ls, Rs, Lc, Rc}},      // 7.1 A
    {127, {C, Lc, Rc, L, R, Ls, Rs, LFE}},      // 7.1 B
    {128, {L, R, C, LFE, Ls, Rs, Rls, Rrs}},    // 7.1 C
};

// The layout's labels, or nothing for a layout that names no places or does not fit the channels.
std::optional<std::vector<std::uint32_t>> labelsOf(Content chan, std::uint32_t channels)
{
    // Version and flags, tag, bitmap, description count.
    if (chan.size() < 16)
        return std::nullopt;
    const std::uint32_t tag = be32(chan.data() + 4);
    const std::uint32_t bitmap = be32(chan.data() + 8);
    const std::uint32_t count = be32(chan.data() + 12);
    std::vector<std::uint32_t> labels;
    if (tag == kUseDescriptions) {
        if (count != channels || count > (chan.size() - 16) / kDescriptionBytes)
            return std::nullopt;
        for (std::uint32_t i = 0; i < count; ++i)
            labels.push_back(be32(chan.data() + 16 + std::size_t{i} * kDescriptionBytes));
        return labels;
    }
    if (tag == kUseBitmap) {
        // Bit k is label k + 1, lowest first.
        for (std::uint32_t bit = 0; bit < 32; ++bit)
            if (bitmap & (1u << bit))
                labels.push_back(bit + 1);
        if (labels.size() != channels)
            return std::nullopt;
        return labels;
    }
    for (const TagLayout& layout : kTagLayouts) {
        if (layout.tag != tag >> 16)
            continue;
        const std::uint32_t n = tag & 0xFFFFu;
        if (n != channels || n > layout.labels.size())
            return std::nullopt;
        for (std::uint32_t i = 0; i < n; ++i)
            labels.push_back(layout.labels[i]);
        return labels;
    }
    return std::nullopt;
}

// The first `chan` among the atoms in bytes, or inside a `wave` among them.
std::optional<Content> findChan(Content bytes, int depth)
{
    std::size_t at = 0;
    while (bytes.size() - at >= 8) {
        const std::uint32_t size = be32(bytes.data() + at);
        if (size < 8 || size > bytes.size() - at)
            return std::nullopt;
        const Content content = bytes.subspan(at + 8, size - 8);
        const std::string_view type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
        if (type == "chan")
            return content;
        if (type == "wave" && depth < kMaxDepth)
            if (const std::optional<Content> found = findChan(content, depth + 1))
                return found;
        at += size;
    }
    return std::nullopt;
}

} // namespace

std::string_view channelLabelName(std::uint32_t label)
{
    switch (label) {
    case 1: return "Left";
    case 2: return "Right";
    case 3: return "Center";
    case 4: return "LFE";
    case 5: return "Left Surround";
    case 6: return "Right Surround";
    case 7: return "Left Center";
    case 8: return "Right Center";
    case 9: return "Center Surround";
    case 10: return "Left Side Surround";
    case 11: return "Right Side Surround";
    case 12: return "Top Center Surround";
    case 13: return "Top Front Left";
    case 14: return "Top Front Center";
    case 15: return "Top Front Right";
    case 16: return "Top Back Left";
    case 17: return "Top Back Center";
    case 18: return "Top Back Right";
    case 33: return "Left Rear Surround";
    case 34: return "Right Rear Surround";
    case 35: return "Left Wide";
    case 36: return "Right Wide";
    case 37: return "LFE 2";
    case 38: return "Left Total";
    case 39: return "Right Total";
    case 40: return "Hearing Impaired";
    case 41: return "Narration";
    case 42: return "Mono";
    case 43: return "Dialog Centric Mix";
    case 44: return "Center Surround Direct";
    case 45: return "Haptic";
    default: return {};
    }
}

std::vector<std::string> channelNamesOf(std::span<const std::uint8_t> stsd, std::uint32_t channels)
{
    std::vector<std::string> names;
    // Version and flags, entry count, then the first entry: its size, format, reserved bytes, data
    // reference index and the sound description's version.
    if (channels == 0 || channels > 0xFFFF || stsd.size() < 8 + 18)
        return names;
    names.resize(channels);
    const std::size_t entrySize = std::min<std::size_t>(be32(stsd.data() + 8), stsd.size() - 8);
    if (entrySize < 18)
        return names;
    const Content entry = stsd.subspan(8, entrySize);
    const std::uint16_t version = static_cast<std::uint16_t>((entry[16] << 8) | entry[17]);
    // The fixed fields of versions 0, 1 and 2; extension atoms follow them.
    const std::size_t fixed = version == 0 ? 36 : version == 1 ? 52 : version == 2 ? 72 : 0;
    if (fixed == 0 || fixed >= entry.size())
        return names;
    const std::optional<Content> chan = findChan(entry.subspan(fixed), 0);
    if (!chan)
        return names;
    const std::optional<std::vector<std::uint32_t>> labels = labelsOf(*chan, channels);
    if (!labels)
        return names;
    for (std::size_t c = 0; c < names.size(); ++c)
        names[c] = std::string(channelLabelName((*labels)[c]));
    return names;
}

} // namespace DalvLib::QuicktimeMetadataConverterUtils
