/*
 * Makes synthetic camera frames: a version 3 ULVO header, a sensor picture of a moving colour
 * chart and, if asked for, a look LUT block. A description, usually checked by
 * descriptionFromJson(), goes to writeClip(), which has makeFrameFile() build each frame in memory
 * and then writes it under a numbered name. The header comes first, because the chart is rendered
 * for the colorimetry and CFA layout that the library itself reads from it; sizes, offsets and
 * checksums are entered once the image exists. A Vrx frame is first assembled as a complete
 * uncompressed file, then encoded, and its returned header is patched.
 */
#include "QrvFrameWriter.h"

#include "CameraKit.h"
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/Compare.h"
#include "DalvLib/Metadata/V3Converters.h"
#include "DalvLib/Sdk/SdkEnumTexts.h"
#include "Scene.h"
#include "tarsel_vrx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace DalvTools {

using namespace DalvLib::V3HeaderField;

// These bytes open the stored image of a Vrx frame: the header's image size includes them, the
// secondary checksum does not.
constexpr std::uint32_t kVrxCodecHeaderSize = 24;

namespace {

// The clip level of the stored samples: 13-bit frames (data type 0x44) reach 8191, the 12-bit ones (data
// types 1 and 0x42, and the 12-bit reverse samples of Vrx frames) 4095.
std::uint32_t whiteOf(const QrvFrameDescription& d) { return !d.vrx && d.dataType == 0x44 ? 8191 : 4095; }

// What the clip library reads from a header about its picture: the sensor's colorimetric data set, the
// CFA layout and the picture coding, as the raw decoder names them.
struct RawLayout {
    std::string colorimetricDataSet;
    std::string cfa;
    std::string coding;
};

// Asks the library's own converter instead of keeping a second table here, so the samples made
// always fit what a reader of the header will assume.
RawLayout rawLayoutOf(const DalvLib::UlvoFileHeaderV3& header)
{
    DalvLib::StaticMetadata m;
    try {
        DalvLib::StaticV3Converter::convert(header, 0, {}, 1, m);
    } catch (const DalvLib::ErrorValue& e) {
        // Turned into a runtime_error that blames the description, since the header was built from
        // nothing else.
        throw std::runtime_error(std::string("the description makes an unreadable header: ") + e.what());
    }
    // A header from which the converter takes no picture coding counts as 12-bit.
    return {DalvLib::Sdk::toString(m.whiteBalance.colorimetricDataSetIdentifier),
            DalvLib::Sdk::toString(m.sensorDevice.colorFilterArrayLayout),
            DalvLib::Sdk::toString(
                m.clipInfo.ulvoRawPictureEssenceCoding.value_or(DalvLib::Sdk::UlvorawPictureEssenceCoding::PictureCoding12bit))};
}

// The sensor's samples of the colour chart, at the stored depth, moved left by one column a frame, lit at the
// description's colour temperature and tint and exposed at its exposure index. Made in bands of an
// even number of rows (the CFA phase repeats every two), so that only the chart is held whole.
std::vector<std::uint16_t> mosaicCodes(const QrvFrameDescription& d, std::uint64_t frame)
{
    constexpr std::uint32_t kBandRows = 64;
    const SdkKit::Scene chart = SdkKit::Scene::chart(d.width, d.height);
    // Only the layout is of interest here, so a header without image size and checksum is enough.
    const RawLayout layout = rawLayoutOf(makeHeader(d, frame));
    // The chart wraps around: with a width of 100, frame 103 shifts by 3, so column 0 shows chart
    // column 3 and column 99 shows column 2.
    const std::uint32_t shift = static_cast<std::uint32_t>(frame % d.width);
    std::vector<std::uint16_t> codes;
    codes.reserve(std::size_t{d.width} * d.height);
    SdkKit::Image band;
    band.width = d.width;
    for (std::uint32_t y0 = 0; y0 < d.height; y0 += kBandRows) {
        // The last band takes what is left: a height of 100 gives bands of 64 and 36 rows.
        band.height = std::min(kBandRows, d.height - y0);
        band.rgb.resize(std::size_t{band.width} * band.height * 3);
        for (std::uint32_t y = 0; y < band.height; ++y)
            for (std::uint32_t x = 0; x < d.width; ++x)
                std::copy_n(chart.image().at((x + shift) % d.width, y0 + y), 3, band.at(x, y));
        try {
            const SdkKit::Image camera =
                SdkKit::cameraImage(band, layout.colorimetricDataSet, d.colorTemperature, d.tint, d.exposureIndex);
            const std::vector<std::uint16_t> rows = SdkKit::mosaic(camera, layout.cfa, whiteOf(d), 0);
            // Bands are appended from top to bottom, so the codes end up in row order for the
            // whole picture.
            codes.insert(codes.end(), rows.begin(), rows.end());
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error(std::string("cannot make the sensor's picture: ") + e.what());
        }
    }
    return codes;
}

// Least significant byte first: 0x00010203 is stored as 03 02 01 00. The four bytes must already
// exist in b.
void setLe32(std::vector<std::uint8_t>& b, std::size_t offset, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

QrvFrameDescription descriptionFromJson(const DalvLib::json& j)
{
    // Members missing from the JSON keep the defaults of QrvFrameDescription. An unknown name is
    // an error, so a misspelt member cannot quietly leave its default in force.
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
        else if (key == "vrx") d.vrx = v.get<bool>();
        else throw std::runtime_error("unknown description member \"" + key + "\"");
    }
    // Checked after the loop, when the values are final whatever order the members came in. The
    // functions below rely on these limits and do not repeat them; mosaicCodes(), for one, divides
    // by the width. The tint check is a negated range so that NaN, which fails every comparison,
    // is refused too.
    if (d.width == 0 || d.height == 0 || d.width > 16384 || d.height > 16384)
        throw std::runtime_error("width and height must lie in 1 to 16384");
    // The sensor's picture is made for the recorded light: a white balance the decoder accepts.
    if (d.colorTemperature < 2000 || d.colorTemperature > 11000 || !(d.tint >= -16.0f && d.tint <= 16.0f))
        throw std::runtime_error("colorTemperature must lie in 2000 to 11000 and tint in -16 to 16");
    if (d.exposureIndex == 0)
        throw std::runtime_error("exposureIndex must be above 0");
    // Two 12-bit samples fill three bytes, so eight fill 12 bytes, a whole number of 32-bit words.
    // A 6 x 4 picture with 24 samples passes, 6 x 2 with 12 does not.
    if (d.vrx && (d.width % 2 != 0 || (std::uint64_t{d.width} * d.height) % 8 != 0))
        throw std::runtime_error("Vrx frames need an even width and a sample count divisible by 8");
    return d;
}

DalvLib::UlvoFileHeaderV3 makeHeader(const QrvFrameDescription& d, std::uint64_t frame)
{
    // The frame number has no influence: all frames of a description get the same header here.
    // Image size, checksums and the look LUT's place stay unrecorded until makeFrameFile() enters
    // them.
    DalvLib::UlvoFileHeaderV3 h;
    // Has to come first, as it overwrites the whole header.
    h.bytes.fill(0xFF); // every field not recorded unless set below
    std::memcpy(h.bytes.data(), "ULVO", 4);
    h.setU32(kByteOrder, 0x78563412u);
    h.setU32(kHeaderSize, 4096);
    h.setU32(kVersion, 3);
    h.setU32(kWidth, d.width);
    h.setU32(kHeight, d.height);
    h.setU32(kDataType, d.dataType);
    h.setU32(kActiveLeft, 0);
    h.setU32(kActiveTop, 0);
    h.setU32(kActiveWidth, d.width);
    h.setU32(kActiveHeight, d.height);
    h.setU32(kFullLeft, 0);
    h.setU32(kFullTop, 0);
    h.setU32(kFullWidth, d.width);
    h.setU32(kFullHeight, d.height);
    // Must equal kHeaderSize above and UlvoFileHeaderV3::kSize, because makeFrameFile() places the
    // image directly behind the header.
    h.setU32(kImageDataOffset, 4096);
    h.setU16(kAcqLeft, 0);
    h.setU16(kAcqTop, 0);
    h.setU32(kColorTemperature, d.colorTemperature);
    h.setF32(kTint, d.tint);
    h.setU32(kExposureIndex, d.exposureIndex);
    h.setU32(kSharpness, 100);
    h.setF32(kSqueeze, d.squeeze);
    h.setU32(kMirroring, 0);
    h.setText(kLookFileName, 32, d.lookFileName);
    h.setU32(kProcessingGen, 2);
    h.setU32(kColorOrder, d.colorOrder);
    h.setU32(kColorimetry, d.colorimetry);
    h.setU32(kCameraType, d.cameraType);
    h.setU32(kSerialNumber, d.serialNumber);
    h.bytes[kCameraIndex] = 'A';
    h.setU32(kDate, 0x20240315); // packed digits 2024 03 15
    h.setU32(kTime, 0x14302500); // 14:30:25
    h.setU32(kExposureTime, d.exposureTimeMicro);
    h.setU32(kSensorRate, d.sensorRateMilli);
    h.setU32(kStartFrame, d.startFrame);
    h.setU32(kProjectRate, d.projectRateMilli);
    for (std::size_t i = 0; i < 32; ++i)
        h.bytes[kUmid + i] = static_cast<std::uint8_t>(i);
    h.setText(kMediumType, 32, "CFast 2.0 Card");
    h.setText(kSoftwareVersion, 24, d.softwareVersion);
    h.setText(kCameraModel, 20, d.cameraModel);
    h.setText(kScene, 16, d.scene);
    h.setText(kTake, 8, d.take);
    h.setText(kReelName, 11, d.reelName);
    h.setText(kClipName, 34, d.clipName);
    h.setU32(kNoiseMode, 0);
    h.setU32(kTemporal, 0);
    (void)frame;
    return h;
}

std::vector<std::uint8_t> makeMosaic(const QrvFrameDescription& d, std::uint64_t frame)
{
    const std::vector<std::uint16_t> codes = mosaicCodes(d, frame);
    // Two bytes per sample, least significant first: 0x0ABC becomes BC 0A. packReverse12() expects
    // this order.
    std::vector<std::uint8_t> data(codes.size() * 2);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        data[2 * i] = static_cast<std::uint8_t>(codes[i] & 0xFF);
        data[2 * i + 1] = static_cast<std::uint8_t>(codes[i] >> 8);
    }
    return data;
}

std::vector<std::uint8_t> makeRawImage(const QrvFrameDescription& d, std::uint64_t frame)
{
    const RawLayout layout = rawLayoutOf(makeHeader(d, frame));
    try {
        // The coding comes from the header's data type, so the packing always agrees with what the
        // header declares.
        return SdkKit::packMosaic(mosaicCodes(d, frame), d.width, d.height, layout.coding, false);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error("a " + std::to_string(d.width) + " x " + std::to_string(d.height) +
                                 " picture cannot be stored as " + layout.coding + ": " + e.what());
    }
}

std::vector<std::uint8_t> makeLookLut()
{
    // The block is a 192-byte root, a 12-byte LUT header, the samples, the design data and the
    // note. 33 * 33 * 33 nodes of three 16-bit values take 215622 bytes, so the design data starts
    // at 192 + 12 + 215622 = 215826.
    constexpr std::size_t kRoot = 192, kChunkHeader = 12, kSamples = 33 * 33 * 33 * 3 * 2;
    const std::string design = "synthetic design data";
    const std::string note = "a look note";
    const std::size_t lutSize = kChunkHeader + kSamples;
    // Filled with zeros, so the unused rest of the name fields and the fields not set below read
    // as 0.
    std::vector<std::uint8_t> block(kRoot + lutSize + design.size() + note.size(), 0);
    std::memcpy(block.data(), "QRVLUT3D", 8);
    const std::string file = "synthetic.cube", target = "rec1886";
    std::memcpy(block.data() + 36, file.data(), file.size());
    std::memcpy(block.data() + 100, target.data(), target.size());
    // Three pairs of offset and size follow, for the LUT, the design data and the note. Offsets
    // count from the start of this block, not of the frame file.
    setLe32(block, 164, static_cast<std::uint32_t>(kRoot));
    setLe32(block, 168, static_cast<std::uint32_t>(lutSize));
    setLe32(block, 172, static_cast<std::uint32_t>(kRoot + lutSize));
    setLe32(block, 176, static_cast<std::uint32_t>(design.size()));
    setLe32(block, 180, static_cast<std::uint32_t>(kRoot + lutSize + design.size()));
    setLe32(block, 184, static_cast<std::uint32_t>(note.size()));
    // The LUT's own header: the number of nodes along each edge, then the largest sample value.
    setLe32(block, kRoot, 33);
    setLe32(block, kRoot + 4, 65535);
    // Red runs fastest and blue slowest. Each node holds its own coordinates, which makes the LUT
    // an identity.
    std::size_t at = kRoot + kChunkHeader;
    for (int b = 0; b < 33; ++b)
        for (int g = 0; g < 33; ++g)
            for (int r = 0; r < 33; ++r)
                for (int v : {r, g, b}) {
                    // Spreads 0 to 32 over the full 16-bit range: 16 gives 32767 after integer
                    // division, and 32 gives exactly 65535.
                    const std::uint16_t sample = static_cast<std::uint16_t>(v * 65535 / 32);
                    block[at++] = static_cast<std::uint8_t>(sample >> 8); // most significant byte first
                    block[at++] = static_cast<std::uint8_t>(sample & 0xFF);
                }
    std::memcpy(block.data() + kRoot + lutSize, design.data(), design.size());
    std::memcpy(block.data() + kRoot + lutSize + design.size(), note.data(), note.size());
    return block;
}

// Pairs of 12-bit samples in three bytes, least significant bit first.
std::vector<std::uint8_t> packReverse12(const std::vector<std::uint8_t>& mosaic)
{
    // Four input bytes, two samples, become three. A remainder of fewer than four bytes is
    // dropped, which the sample count required for Vrx rules out.
    std::vector<std::uint8_t> out(mosaic.size() / 4 * 3);
    for (std::size_t i = 0, o = 0; i + 3 < mosaic.size(); i += 4, o += 3) {
        const unsigned a = (mosaic[i] | mosaic[i + 1] << 8) & 0xFFF;
        const unsigned b = (mosaic[i + 2] | mosaic[i + 3] << 8) & 0xFFF;
        out[o] = static_cast<std::uint8_t>(a & 0xFF);
        // The middle byte holds the top four bits of a below the low four bits of b. With a =
        // 0xABC and b = 0x123 the three bytes are BC 3A 12.
        out[o + 1] = static_cast<std::uint8_t>((a >> 8) | (b & 0xF) << 4);
        out[o + 2] = static_cast<std::uint8_t>(b >> 4);
    }
    return out;
}

namespace {

std::vector<std::uint8_t> encodeVrx(const std::vector<std::uint8_t>& raw)
{
    tarsel_vrx_file_encode_ctx* ctx = nullptr;
    // raw has to be a complete frame file with the header in front, not just the image.
    tarsel_vrx_status status = tarsel_vrx_file_encode_ctx_new_from_vendor_file(&ctx, raw.data(), raw.size(), 1);
    std::vector<std::uint8_t> out;
    std::uint64_t size = 0;
    if (status == TARSEL_VRX_SUCCESS) {
        // The context gives the size of the buffer to provide; the size really used comes back
        // from the encoding, and the buffer is cut to it at the end.
        out.resize(tarsel_vrx_file_encode_sizeof_output_encoded_file(ctx));
        status = tarsel_vrx_file_encode_execute_encoded_file(ctx, out.data(), out.size(), &size, 0);
    }
    // Destroyed before the status is examined, so the throw below does not leave the context
    // behind.
    tarsel_vrx_file_encode_destroy(ctx);
    if (status != TARSEL_VRX_SUCCESS)
        throw std::runtime_error(std::string("Vrx encoding failed: ") + tarsel_vrx_strerror(status));
    out.resize(size);
    return out;
}

} // namespace

std::vector<std::uint8_t> makeFrameFile(const QrvFrameDescription& d, std::uint64_t frame)
{
    DalvLib::UlvoFileHeaderV3 header = makeHeader(d, frame);
    std::vector<std::uint8_t> image;
    if (!d.vrx) {
        image = makeRawImage(d, frame);
        header.setU32(kImageDataSize, static_cast<std::uint32_t>(image.size()));
    } else {
        image = packReverse12(makeMosaic(d, frame));
        // Replaces the description's data type, since the image was just packed as 12-bit reverse
        // samples; whiteOf() likewise limits Vrx frames to 4095.
        header.setU32(kDataType, 0x42);
        header.setU32(kImageDataSize, static_cast<std::uint32_t>(image.size()));
        // The codec reads a processing generation in the same field as "look LUT block present".
        header.setU32(kLookLutSize, 0);
    }
    header.setU32(kChecksumType, 1);
    // Covers the image as it stands in the uncompressed file; for Vrx frames that is before the
    // encoding.
    header.setU32(kChecksum, DalvLib::computeCrc32c(image.data(), image.size(), 0));
    std::vector<std::uint8_t> lut;
    if (d.withLookLut) {
        lut = makeLookLut();
        // The LUT block directly follows the image, and this offset counts from the start of the
        // file.
        header.setU32(kLookLutOffset, static_cast<std::uint32_t>(4096 + image.size()));
        header.setU32(kLookLutSize, static_cast<std::uint32_t>(lut.size()));
    }
    std::vector<std::uint8_t> file(DalvLib::UlvoFileHeaderV3::kSize + image.size() + lut.size());
    // The header is copied only now, when all of its fields are set; a later change to header
    // would not reach the file.
    std::memcpy(file.data(), header.bytes.data(), DalvLib::UlvoFileHeaderV3::kSize);
    std::memcpy(file.data() + DalvLib::UlvoFileHeaderV3::kSize, image.data(), image.size());
    if (!lut.empty())
        std::memcpy(file.data() + DalvLib::UlvoFileHeaderV3::kSize + image.size(), lut.data(), lut.size());
    if (!d.vrx)
        return file;

    // The stored image of a Vrx frame is the bitstream behind the 24-byte codec header.
    std::vector<std::uint8_t> encoded = encodeVrx(file);
    DalvLib::UlvoFileHeaderV3 stored;
    std::memcpy(stored.bytes.data(), encoded.data(), DalvLib::UlvoFileHeaderV3::kSize);
    const std::uint32_t imageSize = stored.u32(kImageDataSize);
    // A size below 24 would make the subtractions below wrap around, and one that is too large
    // would have the checksum read past the buffer.
    if (imageSize < kVrxCodecHeaderSize || DalvLib::UlvoFileHeaderV3::kSize + imageSize > encoded.size())
        throw std::runtime_error("Vrx encoding gave an image outside the file");
    const std::uint8_t* bitstream = encoded.data() + DalvLib::UlvoFileHeaderV3::kSize + kVrxCodecHeaderSize;
    stored.setU32(kSecondaryChecksum, DalvLib::computeCrc32c(bitstream, imageSize - kVrxCodecHeaderSize, 0));
    stored.setU32(kSecondaryMarker, 1);
    // stored is a copy, so the two fields just set take effect only when it is written back.
    std::memcpy(encoded.data(), stored.bytes.data(), DalvLib::UlvoFileHeaderV3::kSize);
    return encoded;
}

std::string frameFileName(const QrvFrameDescription& d, std::uint64_t counter)
{
    char number[32];
    // At least seven digits with leading zeros: 86400 gives ".0086400". Larger counters simply
    // grow longer, and the 20 digits of the largest still fit.
    std::snprintf(number, sizeof number, ".%07llu", static_cast<unsigned long long>(counter));
    return d.clipName + number + (d.vrx ? ".qrx" : ".qrv");
}

void writeClip(const std::string& folder, const QrvFrameDescription& d, std::uint64_t frameCount)
{
    std::filesystem::create_directories(folder);
    for (std::uint64_t f = 0; f < frameCount; ++f) {
        // The name counts from startFrame while the picture counts from 0: with startFrame 10 the
        // first file is number 10 and shows the chart unshifted.
        const std::filesystem::path path = std::filesystem::path(folder) / frameFileName(d, f + d.startFrame);
        const std::vector<std::uint8_t> bytes = makeFrameFile(d, f);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Also catches a file that could not be opened, as the stream is then already in a failed
        // state. Frames written before the failure stay on disk.
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace DalvTools
