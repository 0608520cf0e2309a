#include "QrvFrameWriter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace DalvTools {

namespace {

// Colour chart patches (linear 12-bit RGB) the mosaic samples from.
constexpr std::uint16_t kChart[6][3] = {
    {1600, 1100, 900}, {3200, 2400, 1900}, {1000, 1500, 2600}, {900, 1300, 700}, {1700, 1400, 3000}, {1400, 3000, 2700},
};

void setLe32(std::vector<std::uint8_t>& b, std::size_t offset, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

QrvFrameDescription descriptionFromJson(const DalvLib::json& j)
{
    QrvFrameDescription d;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        const auto& v = it.value();
        if (key == "width") d.width = v.get<std::uint32_t>();
        else if (key == "height") d.height = v.get<std::uint32_t>();
        else if (key == "cameraType") d.cameraType = v.get<std::uint32_t>();
        else if (key == "dataType") d.dataType = v.get<std::uint32_t>();
        else if (key == "colorOrder") d.colorOrder = v.get<std::uint32_t>();
        else if (key == "colorimetry") d.colorimetry = v.get<std::uint32_t>();
        else if (key == "projectRateMilli") d.projectRateMilli = v.get<std::uint32_t>();
        else if (key == "sensorRateMilli") d.sensorRateMilli = v.get<std::uint32_t>();
        else if (key == "exposureTimeMicro") d.exposureTimeMicro = v.get<std::uint32_t>();
        else if (key == "startFrame") d.startFrame = v.get<std::uint32_t>();
        else if (key == "exposureIndex") d.exposureIndex = v.get<std::uint32_t>();
        else if (key == "colorTemperature") d.colorTemperature = v.get<std::uint32_t>();
        else if (key == "tint") d.tint = v.get<float>();
        else if (key == "squeeze") d.squeeze = v.get<float>();
        else if (key == "serialNumber") d.serialNumber = v.get<std::uint32_t>();
        else if (key == "cameraModel") d.cameraModel = v.get<std::string>();
        else if (key == "softwareVersion") d.softwareVersion = v.get<std::string>();
        else if (key == "clipName") d.clipName = v.get<std::string>();
        else if (key == "reelName") d.reelName = v.get<std::string>();
        else if (key == "scene") d.scene = v.get<std::string>();
        else if (key == "take") d.take = v.get<std::string>();
        else if (key == "lookFileName") d.lookFileName = v.get<std::string>();
        else if (key == "withLookLut") d.withLookLut = v.get<bool>();
        else throw std::runtime_error("unknown description member \"" + key + "\"");
    }
    if (d.width == 0 || d.height == 0 || d.width > 16384 || d.height > 16384)
        throw std::runtime_error("width and height must lie in 1 to 16384");
    return d;
}

DalvLib::UlvoFileHeaderV3 makeHeader(const QrvFrameDescription& d, std::uint64_t frame)
{
    DalvLib::UlvoFileHeaderV3 h;
    h.bytes.fill(0xFF); // every field not recorded unless set below
    std::memcpy(h.bytes.data(), "ULVO", 4);
    h.setU32(4, 0x78563412u);
    h.setU32(8, 4096);
    h.setU32(12, 3);
    h.setU32(20, d.width);
    h.setU32(24, d.height);
    h.setU32(28, d.dataType);
    h.setU32(36, 0);
    h.setU32(40, 0);
    h.setU32(44, d.width);
    h.setU32(48, d.height);
    h.setU32(52, 0);
    h.setU32(56, 0);
    h.setU32(60, d.width);
    h.setU32(64, d.height);
    h.setU32(68, 4096);
    h.setU32(72, d.width * d.height * 2);
    h.setU16(76, 0);
    h.setU16(78, 0);
    h.setU32(92, d.colorTemperature);
    h.setF32(96, d.tint);
    h.setU32(116, d.exposureIndex);
    h.setU32(192, 100);
    h.setF32(196, d.squeeze);
    h.setU32(200, 0);
    h.setText(204, 32, d.lookFileName);
    h.setU32(236, 2);
    h.setU32(316, d.colorOrder);
    h.setU32(320, d.colorimetry);
    h.setU32(356, d.cameraType);
    h.setU32(368, d.serialNumber);
    h.bytes[376] = 'A';
    h.setU32(380, 0x20240315); // packed digits 2024 03 15
    h.setU32(384, 0x14302500); // 14:30:25
    h.setU32(396, d.exposureTimeMicro);
    h.setU32(416, d.sensorRateMilli);
    h.setU32(428, d.startFrame);
    h.setU32(432, d.projectRateMilli);
    for (std::size_t i = 0; i < 32; ++i)
        h.bytes[636 + i] = static_cast<std::uint8_t>(i);
    h.setText(676, 32, "CFast 2.0 Card");
    h.setText(736, 24, d.softwareVersion);
    h.setText(760, 20, d.cameraModel);
    h.setText(1280, 16, d.scene);
    h.setText(1296, 8, d.take);
    h.setText(1712, 11, d.reelName);
    h.setText(1723, 34, d.clipName);
    h.setU32(2520, 0);
    h.setU32(2528, 0);
    (void)frame;
    return h;
}

std::vector<std::uint8_t> makeMosaic(const QrvFrameDescription& d, std::uint64_t frame)
{
    std::vector<std::uint8_t> data(std::size_t{d.width} * d.height * 2);
    const std::uint32_t shift = static_cast<std::uint32_t>(frame % d.width);
    for (std::uint32_t y = 0; y < d.height; ++y) {
        for (std::uint32_t x = 0; x < d.width; ++x) {
            const std::uint32_t patch = ((x + shift) * 3 / d.width) + (y * 2 / d.height) * 3;
            // RGGB: red at even/even, blue at odd/odd, green elsewhere.
            const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
            const std::uint16_t v = kChart[patch % 6][channel];
            const std::size_t at = (std::size_t{y} * d.width + x) * 2;
            data[at] = static_cast<std::uint8_t>(v & 0xFF);
            data[at + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    }
    return data;
}

std::vector<std::uint8_t> makeLookLut()
{
    constexpr std::size_t kRoot = 192, kChunkHeader = 12, kSamples = 33 * 33 * 33 * 3 * 2;
    const std::string design = "synthetic design data";
    const std::string note = "a look note";
    const std::size_t lutSize = kChunkHeader + kSamples;
    std::vector<std::uint8_t> block(kRoot + lutSize + design.size() + note.size(), 0);
    std::memcpy(block.data(), "QRVLUT3D", 8);
    const std::string file = "synthetic.cube", target = "rec1886";
    std::memcpy(block.data() + 36, file.data(), file.size());
    std::memcpy(block.data() + 100, target.data(), target.size());
    setLe32(block, 164, static_cast<std::uint32_t>(kRoot));
    setLe32(block, 168, static_cast<std::uint32_t>(lutSize));
    setLe32(block, 172, static_cast<std::uint32_t>(kRoot + lutSize));
    setLe32(block, 176, static_cast<std::uint32_t>(design.size()));
    setLe32(block, 180, static_cast<std::uint32_t>(kRoot + lutSize + design.size()));
    setLe32(block, 184, static_cast<std::uint32_t>(note.size()));
    setLe32(block, kRoot, 33);
    setLe32(block, kRoot + 4, 65535);
    std::size_t at = kRoot + kChunkHeader;
    for (int b = 0; b < 33; ++b)
        for (int g = 0; g < 33; ++g)
            for (int r = 0; r < 33; ++r)
                for (int v : {r, g, b}) {
                    const std::uint16_t sample = static_cast<std::uint16_t>(v * 65535 / 32);
                    block[at++] = static_cast<std::uint8_t>(sample >> 8); // most significant byte first
                    block[at++] = static_cast<std::uint8_t>(sample & 0xFF);
                }
    std::memcpy(block.data() + kRoot + lutSize, design.data(), design.size());
    std::memcpy(block.data() + kRoot + lutSize + design.size(), note.data(), note.size());
    return block;
}

std::vector<std::uint8_t> makeFrameFile(const QrvFrameDescription& d, std::uint64_t frame)
{
    DalvLib::UlvoFileHeaderV3 header = makeHeader(d, frame);
    const std::vector<std::uint8_t> image = makeMosaic(d, frame);
    std::vector<std::uint8_t> lut;
    if (d.withLookLut) {
        lut = makeLookLut();
        header.setU32(240, static_cast<std::uint32_t>(4096 + image.size()));
        header.setU32(244, static_cast<std::uint32_t>(lut.size()));
    }
    std::vector<std::uint8_t> file(DalvLib::UlvoFileHeaderV3::kSize + image.size() + lut.size());
    std::memcpy(file.data(), header.bytes.data(), DalvLib::UlvoFileHeaderV3::kSize);
    std::memcpy(file.data() + DalvLib::UlvoFileHeaderV3::kSize, image.data(), image.size());
    if (!lut.empty())
        std::memcpy(file.data() + DalvLib::UlvoFileHeaderV3::kSize + image.size(), lut.data(), lut.size());
    return file;
}

void writeClip(const std::string& folder, const QrvFrameDescription& d, std::uint64_t frameCount)
{
    std::filesystem::create_directories(folder);
    for (std::uint64_t f = 0; f < frameCount; ++f) {
        char name[64];
        std::snprintf(name, sizeof name, ".%07llu.qrv", static_cast<unsigned long long>(f + d.startFrame));
        const std::filesystem::path path = std::filesystem::path(folder) / (d.clipName + name);
        const std::vector<std::uint8_t> bytes = makeFrameFile(d, f);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace DalvTools
