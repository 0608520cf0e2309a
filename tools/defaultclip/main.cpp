// Writes the built-in default clip: a Norda Vireo Tonra4 recording of the synthetic scene, Vrx-coded RGGB
// mosaics with two tones, through the clip library's sink registry. Usage: defaultclip OUTPUT.mxf
#include "ClipSynth.h"
#include "FrameWorkers.h"
#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/ErrorValue.h"
#include "DalvLib/HostMemBlock.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/MxfInitializer.h"
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"
#include "RawMosaic.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr std::uint32_t kFrames = 48;
constexpr std::uint32_t kRate = 24;
constexpr std::uint32_t kSampleRate = 48000;
// The division is exact, 48000 / 24 = 2000, so every frame carries the same number of samples.
constexpr std::uint32_t kSamplesPerFrame = kSampleRate / kRate;
constexpr std::uint32_t kLutPoints = 33;
constexpr double kPi = 3.14159265358979323846;

// The header records of a Vrx recording of this size, as the MXF source reads them from a one-frame
// generator clip; the clip's own values are set over them.
DalvLib::StaticMetadata recordingTemplate(const std::string& scratch)
{
    DalvTools::SynthOptions o;
    o.picture = DalvTools::SynthPicture::Vrx;
    o.width = kWidth;
    o.height = kHeight;
    o.frames = 1;
    o.rateNumerator = kRate;
    o.audioStreams = 2;
    o.cameraMetadata = true;
    o.timestamp = {0x07, 0xEA, 12, 15, 10, 0, 0, 0};
    {
        // The scope closes the sink and ends this library initializer before the file is opened
        // for reading.
        const DalvLib::MxfInitializer library;
        DalvTools::FileSink sink(scratch);
        DalvTools::writeSyntheticClip(o, sink);
        sink.close();
    }
    // The reader is a temporary that is gone after this statement, so the scratch file is no
    // longer open when it is removed.
    DalvLib::StaticMetadata m = DalvLib::Input::MxfSource(scratch).getStaticMetadata();
    std::filesystem::remove(scratch);
    return m;
}

// Identity 3D LUT, 16-bit samples most significant byte first, red fastest.
DalvLib::Metadata::Lut3D creativeLut()
{
    DalvLib::Metadata::Lut3D lut;
    const std::uint32_t m = kLutPoints;
    // Three 2-byte samples per mesh point: 33 * 33 * 33 * 6 = 215622 bytes.
    lut.lut3DData.reserve(std::size_t{m} * m * m * 6);
    for (std::uint32_t b = 0; b < m; ++b)
        for (std::uint32_t g = 0; g < m; ++g)
            for (std::uint32_t r = 0; r < m; ++r)
                for (std::uint32_t v : {r, g, b}) {
                    // Spreads 0 to 32 over the full 16-bit range: 16 gives 32767 and 32 gives
                    // 65535. Multiplying first keeps the precision, and the product still fits 32
                    // bits.
                    const std::uint32_t sample = v * 65535 / (m - 1);
                    lut.lut3DData.push_back(static_cast<std::uint8_t>(sample >> 8));
                    lut.lut3DData.push_back(static_cast<std::uint8_t>(sample));
                }
    lut.lut3DMeshPoints = m;
    lut.lut3DScalingFactor = 1;
    lut.lut3DNormalization.gain = 1.0;
    lut.lut3DSourceColorSpace = DalvLib::Sdk::ColorSpace::gamvo4Tonra4();
    lut.lut3DTargetColorSpace = DalvLib::Sdk::ColorSpace::gamvo4Tonra4();
    return lut;
}

// Overwrites only the fields named here; everything else, such as the picture size, stays as the
// template clip gave it.
void describe(DalvLib::StaticMetadata& m)
{
    using namespace DalvLib;
    m.clipInfo.videoCodec = Metadata::VideoCodec::UlvorawVrx;
    m.clipInfo.ulvoRawPictureEssenceCoding = Sdk::UlvorawPictureEssenceCoding::PictureCoding12bitReverseVrx;
    // One hour of frames, 3600 * 24 = 86400, so the clip starts at 01:00:00:00.
    m.clipInfo.clipStartFrameNumber = 3600 * kRate;
    m.clipInfo.clipCreationTime.clear();
    m.checksumStatic.checksumType = Metadata::ImageChecksumType::CRC32C;
    m.color.cdl.cdlSlope = {1.0, 1.0, 1.0};
    m.color.cdl.cdlOffset = {0.0, 0.0, 0.0};
    m.color.cdl.cdlPower = {1.0, 1.0, 1.0};
    m.color.cdl.cdlSaturation = 1.0;
    m.color.lookApplied = false;
    m.color.lut3D = {creativeLut()};
    m.color.sceneColorEncoding.sceneColorEncodingPrimaries = Sdk::Primaries::Gamvo4;
    m.color.sceneColorEncoding.sceneColorEncodingWhitePoint = Sdk::ColorSpace::gamvo4Tonra4().whitePoint;
    m.color.sceneColorEncoding.sceneColorEncodingTransferCurve = Sdk::TransferCurve::Tonra4;
    // The exposure index is given with each frame instead, in frameMetadata.
    m.sensorState.exposureIndex.reset();
    // These sets are optional, so they are renamed where the template has them and not created.
    if (m.descriptiveMetadataSets.slateInfo)
        m.descriptiveMetadataSets.slateInfo->clipName = "NORDA_VIREO_Tonra4";
    if (m.descriptiveMetadataSets.cameraDevice)
        m.descriptiveMetadataSets.cameraDevice->cameraModel = "NORDA VIREO";
}

// One frame of a sine as signed 24-bit samples, least significant byte first: 1000 Hz for channel
// 0 and 2000 Hz for channel 1.
std::vector<std::uint8_t> tone(std::uint32_t channel, std::uint64_t frame)
{
    std::vector<std::uint8_t> out(std::size_t{kSamplesPerFrame} * 3);
    const double hz = 1000.0 * (channel + 1);
    for (std::uint32_t i = 0; i < kSamplesPerFrame; ++i) {
        // Time counts from the start of the clip, not of the frame. A frame holds 41.67 periods of
        // the 1000 Hz tone, so starting each one at zero would make the wave jump at every frame
        // border.
        const double t = static_cast<double>(frame * kSamplesPerFrame + i) / kSampleRate;
        // The peak is half of the 24-bit full scale, so the sample cannot overflow its three
        // bytes.
        const auto v = static_cast<std::int32_t>(std::lround(std::sin(2 * kPi * hz * t) * 0x3FFFFF));
        out[i * 3] = static_cast<std::uint8_t>(v);
        out[i * 3 + 1] = static_cast<std::uint8_t>(v >> 8);
        out[i * 3 + 2] = static_cast<std::uint8_t>(v >> 16);
    }
    return out;
}

DalvLib::DynamicMetadata frameMetadata(std::uint64_t n)
{
    DalvLib::DynamicMetadata dm;
    dm.sensorState.averagedFrames = 1;
    dm.sensorState.exposureIndex = 800;
    dm.sensorState.exposureTime = "1/48";
    dm.sensorState.sensorSampleRate = "24/1";
    dm.whiteBalance.colorTemperature = 5600;
    // Focus and iris grow with every frame, 1500 to 2675 and 2800 to 3270 over the clip, so a
    // repeated or misplaced frame can be told by its metadata.
    dm.lensState.lensFocusDistanceMetric = static_cast<std::int64_t>(1500 + 25 * n);
    dm.lensState.lensIris = static_cast<std::int64_t>(2800 + 10 * n);
    // Nanoseconds within the second, then whole seconds. Frame 23 has 958333341 ns, and frame 24
    // starts again at 0 with one second more, so the rounding of 41666667 does not build up.
    dm.ptpTimestamp = DalvLib::Metadata::PtpTimestamp{static_cast<std::int64_t>(41'666'667 * (n % kRate)),
                                                      static_cast<std::int64_t>(1'765'792'800 + n / kRate)};
    return dm;
}

// The Vrx pictures of all frames, drawn and coded on the available cores.
std::vector<std::vector<std::uint8_t>> encodePictures()
{
    // Sized in advance so that each worker writes only its own element and no lock is needed.
    // Frames may finish in any order and still end up in their places.
    std::vector<std::vector<std::uint8_t>> pictures(kFrames);
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
    // worker and allows eight at most.
    forEachFrame(kFrames, std::clamp(std::thread::hardware_concurrency(), 1u, 8u), [&](std::uint32_t n) {
        pictures[n] = DalvTools::encodeVrx(DalvTools::pack12Reverse(DalvTools::makeMosaic12(kWidth, kHeight, n)), kWidth, kHeight);
    });
    return pictures;
}

} // namespace

// Returns 2 for a wrong call, 1 when writing fails and 0 on success.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: defaultclip OUTPUT.mxf\n");
        return 2;
    }
    const std::filesystem::path out(argv[1]);
    // The clip is written under a second name beside the output and renamed at the end, so an
    // interrupted run leaves no half-written file under the final name.
    const std::filesystem::path partial = out.string() + ".partial.mxf";
    try {
        std::filesystem::create_directories(out.parent_path());
        DalvLib::StaticMetadata metadata = recordingTemplate(out.string() + ".template.mxf");
        describe(metadata);
        std::unique_ptr<DalvLib::Output::IClipSink> sink =
            DalvLib::Output::ClipSinkFactory::instance().create(partial.string(), "");
        sink->open(metadata);
        // All pictures are coded before the first push, because the workers finish out of order
        // while the loop below pushes frames in sequence.
        const std::vector<std::vector<std::uint8_t>> pictures = encodePictures();
        for (std::uint64_t n = 0; n < kFrames; ++n) {
            const std::vector<std::uint8_t>& picture = pictures[n];
            const std::vector<std::uint8_t> left = tone(0, n);
            const std::vector<std::uint8_t> right = tone(1, n);
            // The spans only view the two tone buffers, which live until the push has returned.
            const std::vector<DalvLib::span<const std::uint8_t>> audio{left, right};
            DalvLib::DynamicMetadata dm = frameMetadata(n);
            // The cast is needed because the block is given a writable pointer. The pictures
            // outlive the closing of the sink, so their memory is still there if a block is held
            // past the push.
            sink->push(n, std::make_shared<DalvLib::HostMemBlock>(const_cast<std::uint8_t*>(picture.data()), picture.size()), audio, dm, metadata);
        }
        sink->close();
        // Destroying the sink before the rename makes sure it no longer holds the partial file.
        sink.reset();
        std::filesystem::rename(partial, out);
    } catch (const std::exception& e) {
        // With an error code the removal cannot throw, so the original message is still printed.
        std::error_code ec;
        std::filesystem::remove(partial, ec);
        std::fprintf(stderr, "defaultclip: %s\n", e.what());
        return 1;
    }
    return 0;
}
