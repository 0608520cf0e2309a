/*
 * Builds fixed metadata for tests: one fully populated static set for a clip, and a run of
 * per-frame sets whose values depend on nothing but the frame index. Both functions return fresh
 * values and share no state, so a caller may change its copy freely, as tests do that strip the
 * look or swap the codec. The two sets agree where they describe the same thing, such as exposure
 * index and frame rate, so change such values in both.
 */
#include "SampleMetadata.h"

namespace DalvLib::Testing {

using namespace Metadata;

StaticMetadata sampleStaticMetadata()
{
    StaticMetadata m;
    m.ulvoJsonHeader = {"2024-01-01T00:00:00+0000", "uri", "A001C002.mxf", "Linux", "test", "1"};
    m.sensorDevice = {Sdk::ColorFilterArrayLayout::RGGB, {13.5, 24.9}, "Kavri IV 16:9", 6.0};
    m.sensorState.acquisitionRect = {2160, 0, 0, 4096};
    m.sensorState.imageReversal.horizontal = 0;
    m.sensorState.exposureIndex = 800;
    m.clipInfo = {Sdk::UlvorawPictureEssenceCoding::PictureCoding12bit, "2024-01-01T10:00:00Z", 1000, 86400, "AAEC",
                  VideoCodec::UlvorawVrx, "1.2"};
    m.imageSize.displayRect = {"16/9", 2160, 0, 0, 4096};
    m.imageSize.sampledRect = {2160, 0, 0, 4096};
    // The stored size has 2176 lines against 2160 in the sampled rectangle, so code that mixes up
    // the two gives a visibly different result.
    m.imageSize.storedSize = {2176, 4096};
    m.imageSize.frameLayout = FrameLayout::FullFrame;
    m.projectRate = {false, "24000/1001"};
    m.checksumStatic.checksumType = ImageChecksumType::CRC32C;
    // An identity CDL: slope and power 1, offset 0, saturation 1. The same "L1" is the lut3DID of
    // the LUT and of the design entry below, so keep the three equal when changing one.
    m.color.cdl = {{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 1.0, std::string("L1")};
    m.color.lookInfo = {std::string("a.look"), 80, false, std::nullopt};
    Lut3D lut;
    lut.lut3DData = {0, 1, 2, 3, 4, 5};
    lut.lut3DID = "L1";
    lut.lut3DMeshPoints = 33;
    lut.lut3DNormalization = {1.0, 0.0};
    lut.lut3DScalingFactor = 1;
    lut.lut3DSourceColorSpace = Sdk::ColorSpace::gamvo4Tonra4();
    lut.lut3DTargetColorSpace = Sdk::ColorSpace::rec709Bt1886();
    m.color.lut3D = {lut};
    m.color.sceneColorEncoding = {Sdk::Primaries::Gamvo4, Sdk::WhitePoint::D65, Sdk::TransferCurve::Tonra4};
    m.color.tbcc = Tbcc{{{1, 2, 3}}, {0, 1}, std::nullopt, std::nullopt};
    Custom3dLutDesignData design;
    design.lut3DDesignKey = "com.ulvo.design";
    design.lut3DDesignValue = {9, 8, 7};
    design.lut3DID = "L1";
    design.lut3DDrtType = The3DLutDrtType::ULVO;
    m.color.lut3DDesign.push_back({std::nullopt, design});
    m.processing.imageProcessingModel = ImageProcessingModel::ImageProcessingGen3;
    m.processing.imageProcessingModelParameterTables =
        std::vector<ImageProcessingModelParametersTable>{{{1, 2}, "t", "1"}};
    m.texture = {false, true, TextureGen1{{Sdk::NoiseReductionMode::UVNR1, 2.0}, {1.0, 2.0}},
                 TextureGen2{{5, 6}, std::string("tex.ut1")}};
    m.whiteBalance = {Sdk::ColorimetricDataSetIdentifier::K4RevA, {1, 2, 3, 4}, UnitCalibrationDataType::Indexed, true};
    m.audio = Audio{24, 2, "PCM", std::vector<std::string>{"a.wav"}, 48000};
    // A reference, so the assignments through d write straight into m.
    auto& d = m.descriptiveMetadataSets;
    d.cameraDevice = CameraDevice{"Tarsel One", "1234", std::nullopt, std::string("7.2.1"), std::string("LF")};
    SlateInfo slate;
    slate.cameraIndex = "A_";
    slate.clipName = "A001C002_230101_A1B2";
    slate.clipNumber = 2;
    slate.reelName = "A001_AB12";
    slate.scene = "12 A";
    slate.take = "3";
    d.slateInfo = slate;
    LensDevice lens;
    lens.lensSqueezeFactor = "2/1";
    lens.lensLimitsIris = LensLimits{22000, 1400};
    d.lensDevice = lens;
    AncillaryDevice nd;
    nd.ancDeviceID = "nd1";
    nd.ancDeviceType = AncillaryDeviceType::NdInternal;
    // The same device goes in twice, so code that merges equal entries would return one instead of
    // two.
    d.ancillaryDevices = {nd, nd};
    d.recordingMedium = RecordingMedium{512000, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "CFast 2.0 Card"};
    // As the reader gives it back: serialised with 4-space indentation.
    d.failedJsonStrings = {{"Frame Line", "{\n    \"broken\": 1\n}"}};
    return m;
}

// The vector is created at full size and filled in place, so an optional set that a frame skips
// stays empty. A count of 0 gives an empty vector.
std::vector<DynamicMetadata> sampleFrames(std::size_t count)
{
    std::vector<DynamicMetadata> frames(count);
    for (std::size_t i = 0; i < count; ++i) {
        DynamicMetadata& f = frames[i];
        f.frameNo = i;
        f.filter = {0.6, 2, std::nullopt, std::nullopt};
        f.positional.orientation = Orientation{10.0, 0.5, -1.0};
        f.whiteBalance = {5600, 0.5};
        f.lensState.lensIris = 2800;
        f.lensState.lensFocalLength = 35000;
        f.lensState.lensOISActive = false;
        // 800 and "24000/1001" repeat the exposure index and project rate of the static sample.
        f.sensorState = {1, std::nullopt, 800, "1/48", "24000/1001"};
        // The index is added so that checksums differ between frames: frame 1 gets 0x01020305,
        // frame 3 gets 0x01020307.
        if (i % 2 == 1)
            f.checksumDynamic = ChecksumDynamic{static_cast<std::uint32_t>(0x01020304u + i), std::nullopt};
        // Frame 0 has a timestamp alone, frame 1 a checksum alone, frame 2 neither and frame 3
        // both, so four frames cover the combinations.
        if (i % 3 == 0)
            f.ptpTimestamp = PtpTimestamp{static_cast<std::int64_t>(i * 1000), 1700000000};
        // The last field wraps while the others stay fixed: frame 23 gives 23 and frame 24 gives 0
        // again. Frames 24 apart share a timecode, so tell them apart by frameNo.
        f.timecode = Timecode::fromFields(1, 0, 0, static_cast<std::uint32_t>(i % 24));
    }
    return frames;
}

} // namespace DalvLib::Testing
