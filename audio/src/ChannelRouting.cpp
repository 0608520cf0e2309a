/*
 * Converts a ChannelRouting to text and back, and mixes separate channel buffers into interleaved
 * stereo as the routing says. Text that fromText can't accept yields a default routing.
 * mixToStereo either averages all channels or picks one per side, then applies the gain and clamps
 * each sample to -1..1.
 */
#include "DalvAudio/ChannelRouting.h"

#include <algorithm>
#include <sstream>

namespace DalvAudio {

namespace {

// Maps an index into 0..count-1, negatives included: with 4 channels, -1 becomes (-1 + 4) % 4 = 3.
// A count of 0 would divide by zero, so mixToStereo returns before this on an empty list.
int wrap(int index, std::size_t count)
{
    const int n = static_cast<int>(count);
    return ((index % n) + n) % n;
}

float clampUnit(float v)
{
    return std::clamp(v, -1.0f, 1.0f);
}

} // namespace

std::string ChannelRouting::toText() const
{
    switch (mode) {
    case Mode::Downmix:
        return "downmix";
    case Mode::Solo:
        return "solo " + std::to_string(solo);
    case Mode::Pair:
        break;
    }
    return "pair " + std::to_string(left) + " " + std::to_string(right);
}

ChannelRouting ChannelRouting::fromText(const std::string& text)
{
    std::istringstream in(text);
    std::string word;
    in >> word;
    // Fields are set only once the numbers have been read and checked, so a failed read or a
    // channel outside 0..1023 leaves the defaults.
    ChannelRouting r;
    constexpr int kMaxChannel = 1023;
    if (word == "downmix") {
        r.mode = Mode::Downmix;
    } else if (word == "solo") {
        int s = -1;
        if (in >> s && s >= 0 && s <= kMaxChannel) {
            r.mode = Mode::Solo;
            r.solo = s;
        }
    } else if (word == "pair") {
        int l = -1;
        int rt = -1;
        if (in >> l >> rt && l >= 0 && rt >= 0 && l <= kMaxChannel && rt <= kMaxChannel) {
            r.left = l;
            r.right = rt;
        }
    }
    return r;
}

void mixToStereo(std::span<const float* const> channels, std::size_t frames, const ChannelRouting& routing,
    float gain, std::span<float> out)
{
    // Only the output bounds the frame count here; the caller must ensure that each channel read
    // holds that many samples.
    frames = std::min(frames, out.size() / 2);
    if (channels.empty()) {
        std::fill_n(out.begin(), frames * 2, 0.0f);
        return;
    }
    if (routing.mode == ChannelRouting::Mode::Downmix) {
        const float scale = gain / static_cast<float>(channels.size());
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0.0f;
            for (const float* c : channels)
                sum += c[i];
            out[2 * i] = out[2 * i + 1] = clampUnit(sum * scale);
        }
        return;
    }
    const bool solo = routing.mode == ChannelRouting::Mode::Solo;
    const float* left = channels[static_cast<std::size_t>(wrap(solo ? routing.solo : routing.left, channels.size()))];
    const float* right = channels[static_cast<std::size_t>(wrap(solo ? routing.solo : routing.right, channels.size()))];
    for (std::size_t i = 0; i < frames; ++i) {
        out[2 * i] = clampUnit(left[i] * gain);
        out[2 * i + 1] = clampUnit(right[i] * gain);
    }
}

} // namespace DalvAudio
