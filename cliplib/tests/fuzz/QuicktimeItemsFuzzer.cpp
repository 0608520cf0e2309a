// QuickTime metadata conversion from arbitrary items: a small header gives the sample descriptions and
// track facts, then items follow as (key choice, type, length, bytes); the same bytes, cut or padded to
// 260, are one frame's metadata atom. Only ErrorValue may leave a conversion.
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Metadata/Converter/QuicktimeMetadataConverter.h"

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>
#include <variant>

using namespace DalvLib;
using namespace DalvLib::QuicktimeMetadataConverter;
using namespace DalvLib::QuicktimeMetadataConverterUtils;

namespace {

// The keys the conversions read, so that random inputs reach them.
constexpr std::array<const char*, 62> kKeys = {"com.ulvo.camera.CameraModel", "com.ulvo.camera.CameraSerialNumber",
    "com.ulvo.camera.SupVersion", "com.ulvo.camera.sensor.PhotoSites", "com.ulvo.camera.FramelineFileName1",
    "com.ulvo.camera.FramelineFileName2", "com.ulvo.camera.FramelineRect1A.Name",
    "com.ulvo.camera.FramelineRect1A.Width", "com.ulvo.camera.FramelineRect1A.Height",
    "com.ulvo.camera.FramelineRect1A.Left", "com.ulvo.camera.FramelineRect1A.Top",
    "com.ulvo.camera.FramelineRect2A.Name", "com.ulvo.camera.FramelineRect2A.Width",
    "com.ulvo.camera.FramelineRect2A.Height", "com.ulvo.camera.FramelineRect2A.Left",
    "com.ulvo.camera.FramelineRect2A.Top", "com.ulvo.camera.CameraIndex", "com.ulvo.camera.CameraClipName",
    "com.ulvo.camera.ProductionInfoDirector", "com.ulvo.camera.ReelName", "com.ulvo.camera.ProductionInfoUser1",
    "com.ulvo.camera.ProductionInfoUser2", "com.ulvo.camera.LensType", "com.ulvo.camera.VormEncZoomMin",
    "com.ulvo.camera.VormEncZoomMax", "com.ulvo.camera.DruvoEncIrisMin", "com.ulvo.camera.DruvoEncIrisMax",
    "com.ulvo.camera.LensSerialNumber", "com.ulvo.camera.ExposureIndexAsa", "com.ulvo.camera.ImageOrientation",
    "com.ulvo.camera.ColorGammaSxS", "com.ulvo.camera.SxsSerialNumber", "com.ulvo.camera.ImageDenoising",
    "com.ulvo.camera.DynamicMetadataVersion", "com.ulvo.camera.WhiteBalanceKelvin",
    "com.ulvo.camera.WhiteBalanceTintCc", "com.ulvo.camera.NdFilterDensity", "com.ulvo.camera.NdFilterType",
    "com.ulvo.camera.SensorFps", "com.ulvo.camera.ShutterAngle", "com.ulvo.camera.UnitPreference",
    "com.apple.finalcutstudio.media.uuid", "com.apple.proapps.color.asc-cdl", "com.ulvo.camera.look.information",
    "com.ulvo.camera.look.name", "com.ulvo.camera.look.lut_design_data", "com.ulvo.camera.look.video_param",
    "com.ulvo.camera.look.video_param_with_target_colorspace", "com.ulvo.camera.look.video_param_v2",
    "com.ulvo.camera.LookFileBurnedIn", "com.ulvo.camera.look.lut3d", "com.ulvo.camera.look.lut3d_with_cdl",
    "com.ulvo.camera.look.lut3d.master", "com.ulvo.camera.look.lut3d_with_cdl.master",
    "com.ulvo.camera.ProductionInfoCinematographer", "com.ulvo.camera.ProductionInfoLocation",
    "com.ulvo.camera.ProductionInfoProduction", "com.ulvo.camera.ProductionInfoCompany", "com.ulvo.camera.SceneName",
    "com.ulvo.camera.TakeName", "com.ulvo.camera.VormEncFocusMin", "com.ulvo.camera.VormEncFocusMax"};

constexpr std::array<const char*, 6> kCompressors = {"Apple ProRes 422", "Apple ProRes 422 HQ", "Apple ProRes 4444",
    "Apple ProRes 4444 (XQ)", "Apple ProRes 422 LT", "unknown"};

// Reads values in sequence from the fuzzer's bytes, which it does not own. Past the end the reads
// give zero instead of failing, so a short input still yields a full header.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    std::size_t left() const { return size - at; }
    // A read at the end gives 0 and leaves at unmoved, so reading on cannot push it past size and
    // make left() wrap.
    std::uint8_t u8() { return at < size ? data[at++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>((u8() << 8) | u8()); }
    std::uint32_t u32() { return (std::uint32_t{u16()} << 16) | u16(); }
};

// Swallows ErrorValue alone; another exception escapes to the fuzzer and counts as a crash. A
// variable that f was to assign keeps its earlier value when f throws first, and the conversions
// below rely on that for their defaults.
template <typename F> void guarded(F&& f)
{
    try {
        f();
    } catch (const ErrorValue&) {
    }
}

} // namespace

// The order of the reads is the input format: moving, adding or widening one changes what every
// saved input means.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in{data, size};
    // Bit 1 sets progressive, 2 adds the clean dimensions, 4 and 8 go to toSensorStateStatic, 16
    // forces the pelta layout, 32 shortens the atom and 64 takes the version from the header.
    const std::uint8_t flags = in.u8();
    // Through int8_t the byte is signed, so 0xFF becomes -1 and negative versions are tried too.
    const std::int32_t version = static_cast<std::int8_t>(in.u8());
    VideoSampleDescription video;
    video.compressorName = kCompressors[in.u8() % kCompressors.size()];
    video.width = in.u16();
    video.height = in.u16();
    video.progressive = (flags & 1) != 0;
    // Both bytes are read outside the guard, so the reads keep their order and are consumed even
    // if Rational throws.
    const std::uint8_t aspectNumerator = in.u8();
    const std::uint8_t aspectDenominator = in.u8();
    guarded([&] { video.pixelAspectRatio = Rational(aspectNumerator, aspectDenominator); });
    Metadata::Rectangle sampled;
    sampled.width = in.u16();
    sampled.height = in.u16();
    std::optional<Metadata::Dimensions> clean;
    // These four bytes are in the input only when the bit is set, which moves all later fields.
    // The braces evaluate left to right, so the first value read is the first member.
    if ((flags & 2) != 0)
        clean = Metadata::Dimensions{in.u16(), in.u16()};
    TimecodeSampleDescription timecode;
    timecode.timeScale = in.u32();
    timecode.frameDuration = in.u16();
    MovieHeader movie;
    movie.creationTime = in.u32();
    const std::uint32_t frameCount = in.u32();
    // The header ends here, at byte 27, or 31 with the clean dimensions, if the input is that
    // long. It is saved now because the item loop moves at, while the atom starts from this same
    // place.
    const std::size_t frameStart = in.at;

    MetadataItems items;
    // Each pass consumes at least three bytes, so the loop ends; one or two bytes left over make
    // no item.
    while (in.left() >= 3) {
        const std::uint8_t choice = in.u8();
        DataAtomPayload payload;
        // The remainder keeps the type code within 0 to 23.
        payload.type = toDataAtomType(in.u8() % 24);
        const std::size_t length = std::min<std::size_t>(in.u16(), in.left());
        payload.data.assign(in.data + in.at, in.data + in.at + length);
        in.at += length;
        // Choices 0 to 61 pick a listed key; from 62 on the payload's own bytes serve as the key,
        // which gives unlisted and empty ones. It must be built before the payload is moved from.
        const std::string key
            = choice < kKeys.size() ? kKeys[choice] : std::string(payload.data.begin(), payload.data.end());
        items.emplace(key, std::move(payload));
    }

    // Later calls use model and codec. If the conversion that sets one throws, the empty string or
    // AppleProRes422 goes on in its place.
    std::string model;
    Metadata::VideoCodec codec = Metadata::VideoCodec::AppleProRes422;
    // One guard per call, so that a failure in one conversion does not keep the others from
    // running on the same input.
    guarded([&] { toImageSize(video, sampled, clean); });
    guarded([&] { codec = toClipInfo(video, movie, frameCount, 0, items).videoCodec; });
    guarded([&] { toProjectRate(timecode); });
    guarded([&] { model = toCameraDevice(items).cameraModel; });
    guarded([&] { toSensorDevice(items, model); });
    guarded([&] { toFrameLine(items); });
    guarded([&] { toSlateInfo(items); });
    guarded([&] { toLensDevice(items, video.pixelAspectRatio); });
    guarded([&] { toSensorStateStatic(items, (flags & 4) != 0, (flags & 8) != 0); });
    guarded([&] { toColor(items); });
    guarded([&] { toMxfGenericData(items, codec); });
    guarded([&] { toRecordingMedium(items); });
    guarded([&] { toTexture(items); });
    // The flag reaches the pelta layout without a matching model name; with the flag clear the
    // model alone decides.
    const bool pelta = usesPeltaAtomLayout(model) || (flags & 16) != 0;
    // The header's version stands in when the items yield none.
    std::int32_t dynamicVersion = version;
    guarded([&] { dynamicVersion = getDynamicMetadataVersion(items, pelta); });
    // The template comes first because the atom is applied on top of it; if it throws, the atom
    // goes onto a default frame.
    DynamicMetadata frame;
    guarded([&] { frame = toDynamicMetadataTemplate(items); });
    bool imperial = false;
    guarded([&] { imperial = isImperialUnitPreference(items); });

    // The frame's atom: the bytes after the header, padded or cut to what a reader passes.
    std::vector<std::uint8_t> atom(data + std::min(frameStart, size), data + size);
    // Added bytes are zero: 100 bytes after the header get 160 more. With the flag the atom is 255
    // bytes, five short of the usual size.
    atom.resize((flags & 32) != 0 ? 255 : 260);
    guarded([&] {
        const DynamicMetadataAtom layout
            = toDynamicMetadataAtom(atom, pelta, (flags & 64) != 0 ? version : dynamicVersion);
        // The layout's type picks the function at compile time. The last branch takes every
        // alternative not named above it, so a new one added to the variant would go to
        // applyV3Atom.
        std::visit(
            [&](const auto& record) {
                using T = std::decay_t<decltype(record)>;
                if constexpr (std::is_same_v<T, t_udmd_atom>)
                    applyBasicAtom(record, frame, imperial);
                else if constexpr (std::is_same_v<T, t_udmd_atom_pelta>)
                    applyPeltaAtom(record, frame, imperial);
                else
                    applyV3Atom(record, frame, imperial);
            },
            layout);
    });
    return 0;
}
