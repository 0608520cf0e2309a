#pragma once

#include "ClipSynth.h"
#include "DalvLib/MxfInitializer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace DalvLib::Testing {

// What the generator handed to the writer for each frame.
struct WrittenFrame {
    std::vector<std::uint8_t> picture;
    std::vector<std::vector<std::uint8_t>> sound;
    std::uint64_t packageOffset = 0;
};

// Writes a synthetic clip to the path (the library is kept started meanwhile) and returns its frames.
inline std::vector<WrittenFrame> writeMxfClip(const std::string& path, const DalvTools::SynthOptions& options)
{
    const MxfInitializer library;
    std::vector<WrittenFrame> frames;
    DalvTools::FileSink sink(path);
    DalvTools::writeSyntheticClip(options, sink, [&](const DalvTools::SynthFrame& f) {
        WrittenFrame w;
        w.packageOffset = f.cpOffset;
        w.picture.assign(f.picture, f.picture + f.pictureBytes);
        for (const auto& [data, bytes] : f.sound)
            w.sound.emplace_back(data, data + bytes);
        frames.push_back(std::move(w));
    });
    sink.close();
    return frames;
}

// Small clips: a few frames of a small picture, with camera metadata where the kind takes it.
inline DalvTools::SynthOptions smallClip(DalvTools::SynthPicture picture, std::uint32_t streams = 0,
                                         std::uint32_t layout = 3, std::uint32_t frames = 3)
{
    DalvTools::SynthOptions o;
    o.picture = picture;
    o.width = 64;
    o.height = 32;
    o.frames = frames;
    o.layout = layout;
    o.audioStreams = streams;
    o.partitionSeconds = 1;
    o.timestamp = {0x07, 0xEA, 12, 15, 10, 20, 30, 0};
    o.cameraMetadata = picture != DalvTools::SynthPicture::Mpeg;
    return o;
}

} // namespace DalvLib::Testing
