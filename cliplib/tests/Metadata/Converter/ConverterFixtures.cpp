/*
 * Fills two sample records with known values: the static metadata of a clip, and the C record of a
 * single frame numbered n. fullStaticMetadata() goes through the sections in turn, takes repeated
 * parts from lut() and identification(), and leaves the camera, lens and slate sets to
 * fillDescriptiveSets(). Nothing is kept between calls, so equal arguments give equal data. Some
 * values depend on each other across sections, such as the LUT ids and the frame rate, and must be
 * changed together. Many fractions are sums of powers of two, which survive a trip through float
 * unchanged.
 */
#include "ConverterFixtures.h"

#include "DalvLib/Metadata/Converter/MxfConverterUtils.h"

#include <bit>
#include <cstring>

using namespace DalvLib;
using namespace DalvLib::Metadata;

namespace DalvLibTest {

namespace {

// Makes a two-point LUT. The id is optional so that a list can also hold a LUT without one.
Lut3D lut(std::optional<std::string> id, std::uint8_t seed)
{
    Lut3D l;
    // 2 x 2 x 2 points with three channels of two bytes each make 48 bytes.
    l.lut3DData.resize(2 * 2 * 2 * 3 * 2);
    for (std::size_t i = 0; i < l.lut3DData.size(); ++i)
        l.lut3DData[i] = static_cast<std::uint8_t>(seed + i * 3);
    l.lut3DID = std::move(id);
    l.lut3DMeshPoints = 2;
    l.lut3DNormalization = {1.0, 0.0};
    l.lut3DScalingFactor = 1;
    l.lut3DSourceColorSpace = Sdk::ColorSpace::gamvo3Tonra3();
    l.lut3DTargetColorSpace = Sdk::ColorSpace::rec709Bt1886();
    return l;
}

// Only the generation UID, company and product vary between entries; version, product UID and date
// are the same, so a lookup has to go by the arguments. The UIDs are 16 bytes written as four
// groups of hex digits.
NativeIdentification identification(const char* company, const char* product, const char* uid)
{
    NativeIdentification id;
    id.thisGenerationUid = uid;
    id.companyName = company;
    id.productName = product;
    id.applicationVersion = "7.1.0.12.3";
    id.versionString = "7.1";
    id.productUid = "060e2b34.01020304.05060708.090a0b0c";
    id.modificationDate = "2026-12-14T08:30:00.000Z";
    id.toolkitVersion = "4.4.16.0.0";
    return id;
}

// emplace() creates each optional set and returns a reference to it, so the fields are written
// straight into sets. Emplacing the same set again would discard what was filled in.
void fillDescriptiveSets(DescriptiveMetadataSets& sets)
{
    CameraDevice& camera = sets.cameraDevice.emplace();
    camera.cameraModel = "ULVO KESTREL";
    camera.cameraSerialNumber = "12345";
    camera.cameraSoftwarePackageName = "KESTREL-FW";
    camera.cameraSoftwarePackageVersion = "7.0.1";

    LensDevice& lens = sets.lensDevice.emplace();
    lens.circleOfConfusion = 0.03125;
    lens.lensLimitsFocusImperial = LensLimits{1200, 18};
    lens.lensLimitsFocusMetric = LensLimits{30000, 450};
    lens.lensLimitsIris = LensLimits{2200, 140};
    // Both ends are equal, as for a lens with a fixed focal length, so a range of zero width has
    // to be accepted.
    lens.lensLimitsZoom = LensLimits{50, 50};
    lens.lensModel = "Prime 50";
    // The motor limits run from positive to negative, so they need a signed type all the way; the
    // scale limits further down stay positive.
    lens.lensMotorRawEncoderLimitsFL = LensLimits{100, -100};
    lens.lensMotorRawEncoderLimitsFocus = LensLimits{200, -200};
    lens.lensMotorRawEncoderLimitsIris = LensLimits{300, -300};
    lens.lensScaleRawEncoderLimitsFL = LensLimits{400, 4};
    lens.lensScaleRawEncoderLimitsFocus = LensLimits{500, 5};
    lens.lensScaleRawEncoderLimitsIris = LensLimits{600, 6};
    lens.lensScaleRawEncoderSource = LensScaleRawEncoderSource::DRUVO;
    lens.lensSerialNumber = "L-0042";
    lens.lensSqueezeFactor = "2/1";
    lens.shimThickness = 0.5;

    LensConverter& converter = sets.lensConverter.emplace();
    converter.converterFocalLenMultiplier = 1.5;
    converter.converterLightLossFactor = 0.75;
    converter.converterModel = "Extender";
    converter.converterPhysicalLength = 12;
    converter.converterSerialNumber = "X-7";

    RecordingMedium& medium = sets.recordingMedium.emplace();
    medium.mediumCapacity = 512;
    medium.mediumFirmwareVersion = "1.0.3";
    medium.mediumManufacturer = "ULVO";
    medium.mediumModelName = "MAG 512";
    medium.mediumSerialNumber = "M-9";
    medium.mediumType = "SSD";

    SlateInfo& slate = sets.slateInfo.emplace();
    slate.cameraIndex = "A";
    slate.cinematographer = "Dana";
    slate.circleTake = true;
    slate.clipName = "A001_C002";
    slate.clipNumber = 2;
    slate.director = "Kim";
    slate.episode = "E1";
    slate.location = "Studio 4";
    slate.production = "Test Reel";
    slate.productionCompany = "ULVO Films";
    slate.reelName = "A001";
    slate.reelNumber = 1;
    slate.scene = "12";
    slate.season = "S1";
    slate.shootingDay = 3;
    slate.take = "4";
    // Two entries with different keys, so both the pairing of key and text and the order can be
    // checked.
    slate.userInfo = std::vector<UserInfo>{{"com.ulvo.metadata.UserInfo1", "first note"},
                                           {"com.ulvo.metadata.UserInfo2", "second note"}};

    FrameLine& frameline = sets.frameline.emplace();
    frameline.framelineFilename = "lines.xml";
    FrameLineRectangle master;
    master.framelineRectName = "2.39";
    master.framelineRectUsage = FrameLineRectangleUsageType::Master;
    master.height = 1600;
    master.left = 10;
    master.top = 20;
    master.width = 3800;
    // The second rectangle leaves its name, left and top untouched, next to a master that sets
    // them all.
    FrameLineRectangle aux;
    aux.framelineRectUsage = FrameLineRectangleUsageType::Aux;
    aux.height = 100;
    aux.width = 200;
    frameline.framelineRect = {master, aux};

    // The two devices fill different fields: this one has a name and a density, the other a serial
    // number, display name, diopter value and dynamic values. Together they cover both presence
    // and absence.
    AncillaryDevice nd;
    nd.ancDeviceID = "ND-1";
    nd.ancDeviceName = "Internal ND";
    nd.ancDeviceFilterDensity = 0.75;
    nd.ancDeviceType = AncillaryDeviceType::NdInternal;
    AncillaryDevice filter;
    filter.ancDeviceID = "FX-2";
    filter.ancDeviceSerialNumber = "S2";
    filter.ancDeviceDisplayName = "Front";
    filter.ancDeviceDescription = "Front filter";
    filter.ancDeviceManufacturer = "ULVO";
    filter.ancDeviceDiopterValue = 0.25;
    filter.ancDeviceType = AncillaryDeviceType::LensFrontElement;
    AncillaryDeviceDynamicValueType position;
    position.index = 1;
    position.name = "position";
    position.ratio = "1/2";
    position.unit = Unit::Meter;
    position.maxValue = 2.0;
    position.minValue = -2.0;
    // The named positions lie within the -2 to 2 range set just above, one of them below zero.
    position.distinguishedValue = std::vector<DistinguishedValue>{{"in", 0.0}, {"out", 1.5}, {"park", -1.0}};
    // The second value has no ratio, limits or named positions, so the optional parts are seen
    // missing beside a full entry.
    AncillaryDeviceDynamicValueType level;
    level.index = 2;
    level.name = "level";
    level.unit = Unit::None;
    filter.ancDeviceValueType = std::vector<AncillaryDeviceDynamicValueType>{position, level};
    sets.ancillaryDevices = {nd, filter};
}

} // namespace

StaticMetadata fullStaticMetadata()
{
    StaticMetadata m;
    // Brace lists such as this one follow the declaration order of the struct, so reordering its
    // fields would silently move values of the same type.
    m.sensorDevice = {Sdk::ColorFilterArrayLayout::None, {13.5, 24.75}, "ULVO S35", 5.0};
    // Four different numbers, so any two edges or sizes that get exchanged are noticed.
    m.sensorState.acquisitionRect = {64, 2, 4, 128};
    m.sensorState.burstDenoise = true;
    m.sensorState.imageReversal = {1, 0};
    m.sensorState.userPixelMasking = UserPixelMasking{true, {0x10, 0x20, 0x30}};

    m.clipInfo.videoCodec = VideoCodec::UlvocoreCbeStandardProfile;
    m.clipInfo.clipCreationTime = "2026-12-15T05:00:00.000Z";
    m.clipInfo.clipDuration = 50;
    // At the 25/1 project rate used below, 90000 frames are 3600 seconds, a start at exactly one
    // hour. The duration of 50 frames is two seconds.
    m.clipInfo.clipStartFrameNumber = 90000;
    // Eight groups of four bytes give the 32 bytes of a basic UMID. The last sixteen count up from
    // 50 to 5f, which makes a changed byte order easy to spot.
    m.clipInfo.clipUMID = "060a2b34.01010105.01010d43.13000000.50515253.54555657.58595a5b.5c5d5e5f";
    m.clipInfo.videoCodecVersion = "1.2";

    m.imageSize.storedSize = {32, 64};
    m.imageSize.sampledRect = {32, 0, 0, 64};
    m.imageSize.displayRect = {"2/1", 32, 0, 0, 64};
    m.imageSize.frameLayout = FrameLayout::FullFrame;
    // The base image is twice the stored one, 64 and 128 against 32 and 64, so the two can't be
    // confused.
    m.imageSize.baseImageStoredSize = Dimensions{64, 128};
    m.imageSize.baseImageSampledSize = Rectangle{64, 0, 0, 128};

    Color& c = m.color;
    c.cdl.cdlSlope = {1.0, 0.5, 0.25};
    c.cdl.cdlOffset = {0.125, -0.125, 0.0};
    c.cdl.cdlPower = {1.0, 1.0, 2.0};
    c.cdl.cdlSaturation = 1.5;
    c.lookApplied = true;
    c.lookInfo = {"look.cube", 75, true, "warm"};
    // The middle LUT has no id. The native LUT list below names only lutA and lutC, so matching by
    // position would give the second name to the wrong table.
    c.lut3D = {lut("lutA", 1), lut(std::nullopt, 2), lut("lutC", 3)};
    c.sceneColorEncoding = {Sdk::Primaries::Gamvo3, Sdk::WhitePoint::D65, Sdk::TransferCurve::Tonra3};
    Tbcc& tbcc = c.tbcc.emplace();
    // The sets have unequal lengths and share no byte with the inverse sets, so a lost boundary or
    // a mix of directions shows. Each filter map has one entry per data set, and the inverse map
    // is the forward one reversed.
    tbcc.tbccForwardDataSets = {{1, 2, 3}, {4, 5}};
    tbcc.tbccForwardFilterMap = {0, 1};
    tbcc.tbccInverseDataSets = std::vector<Bytes>{{6}, {7, 8}};
    tbcc.tbccInverseFilterMap = std::vector<std::uint8_t>{1, 0};
    c.videoRenderingVersion = "4.0";
    Lut3DDesignEntry design;
    Custom3dLutDesignData& data = design.custom3dLutDesignData.emplace();
    data.lut3DCDLApplied = true;
    data.lut3DDesignKey = "com.ulvo.design";
    // The zero in fifth place makes sure the value is handled as bytes with a length: treated as a
    // C string it would end after four.
    data.lut3DDesignValue = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01};
    data.lut3DDrtType = The3DLutDrtType::Custom;
    data.lut3DFilename = "show.cube";
    // Refers to the first LUT in the list above and has to follow if that id changes.
    data.lut3DID = "lutA";
    // Each design entry fills one of its two optional parts, this one the video parameters, so
    // both kinds occur in the list.
    Lut3DDesignEntry video;
    UlvoVideoParametersGen2& v = video.ulvoVideoParametersGen2.emplace();
    v.blackGamma = 0.5;
    v.gamma = 2.25;
    v.knee = 0.875;
    v.saturation = 1.25;
    // Six different values, so a hue that lands in another's place is visible.
    v.saturationByHue = {1.0, 0.5, 0.25, 0.125, 2.0, 1.5};
    v.videoGamma = {1.0, 1.5, 2.0};
    v.videoPedestal = {0.0, 0.0625, -0.0625};
    v.videoSlope = {1.0, 0.75, 0.5};
    c.lut3DDesign = {design, video};

    m.processing.imageProcessingModel = ImageProcessingModel::ImageProcessingGen3;
    m.processing.imageProcessingVersion = "3.0";
    m.processing.minimumRequiredImageProcessingVersion = "2.0";
    m.processing.imageProcessingModelParameterTables =
        std::vector<ImageProcessingModelParametersTable>{{{1, 2, 3, 4}, "tableA", "1.0"}, {{5}, "tableB", "2.1"}};
    m.processing.blackLevelOffset = 256;
    m.processing.maxSampleValue = 4095;

    m.whiteBalance.colorimetricDataSetIdentifier = Sdk::ColorimetricDataSetIdentifier::K4RevA;
    m.whiteBalance.unitCalibrationData = {9, 8, 7, 6};
    m.whiteBalance.whiteBalanceApplied = true;

    m.texture.temporalProcessingApplied = true;
    m.texture.textureApplied = true;
    TextureGen1& gen1 = m.texture.textureGen1.emplace();
    gen1.textureGen1NoiseReduction = {Sdk::NoiseReductionMode::UVNR1, 0.5};
    gen1.textureGen1Sharpening = {0.25, 1.5};

    m.projectRate = {false, "25/1"};
    m.checksumStatic.checksumType = ImageChecksumType::CRC32C;
    // One field is deliberately empty, the rest describe 24-bit sound at 48000 Hz.
    m.audio = Audio{24, 2, "AES3", std::nullopt, 48000};

    MxfGenericData& g = m.mxfMetadata.emplace();
    NativePictureEssenceDescriptor& n = g.nativePictureEssenceDescriptor;
    n.file = {"Picture Descriptor", 2, "ULVOCORE Frame-Wrapped CBE Essence Container", "25/1"};
    n.videoLineMap = {1, 0};
    n.componentDepth = 13;
    n.type = "ulvocore";
    // Pairs a UID with the id of a LUT in m.color.lut3D. The texts must equal those ids, and the
    // LUT without an id has no entry.
    g.nativeLutThreeDList = {{"060e2b34.0401010d.0e170103.01000000", "lutA"},
                             {"060e2b34.0401010d.0e170103.02000000", "lutC"}};
    g.nativePictureEssenceProcessingSubdescriptor =
        NativePictureEssenceProcessingSubdescriptor{"ULVOCORE Picture Essence Processing SubDescriptor"};
    // The order carries meaning for a history: the camera comes first and the later tool second.
    g.nativeIdentificationList = {identification("Camera Maker", "Camera Firmware", "11111111.22222222.33333333.44444444"),
                                  identification("Post House", "Grading Tool", "55555555.66666666.77777777.88888888")};
    NativeSoundEssenceDescriptor sound;
    sound.file = {"AES3 Sound Essence Descriptor", 0, "SMPTE AES Audio Stream (Frame Wrapped) Track", "48000/1"};
    sound.lockedUnlocked = 1;
    sound.audioRefLevel = -20;
    sound.blockAlign = 3;
    // Follows from the other numbers: 48000 samples of 3 bytes each make 144000 bytes per second.
    // Change it together with blockAlign or the rate.
    sound.averageBytesPerSecond = 144000;
    sound.channelStatusMode = 1;
    // 24 bytes as hex text, counting from 01 to 18, the size of an AES3 channel status block.
    sound.fixedChannelStatusData = "01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18";
    g.nativeSoundEssenceDescriptorList = {sound, sound};
    g.nativeTimecodeDescriptor.roundedTimecodeBase = 25;

    fillDescriptiveSets(m.descriptiveMetadataSets);
    return m;
}

// Builds the record of frame n. Some fields move with n and others stay fixed, so records of
// different frames can be told apart: x is 1.5 for frame 0 and 3.5 for frame 2.
ulvomxf_dynamic_metadata_t fullFrameRecord(std::uint64_t n)
{
    const auto f = static_cast<float>(n);
    // Zeroing the record first leaves any optional field not set below marked as not present.
    ulvomxf_dynamic_metadata_t r{};
    r.x_coordinate = {1, 1.5f + f};
    r.y_coordinate = {1, -2.5f};
    r.z_coordinate = {1, 3.25f};
    r.tilt = {1, 4.0f};
    r.roll = {1, -5.0f};
    // For frame 0 this is a pan that is present with the value 0, which is not the same as a
    // missing pan.
    r.pan = {1, 0.5f * f};
    const ulvomxf_utf16_string_t crs = MxfConverterUtils::stringToUtf16("EPSG:4978");
    r.coordinate_reference_system.present = 1;
    r.coordinate_reference_system.length = crs.length;
    // The length goes to memcpy, so it counts bytes, not characters: the nine characters here take
    // two bytes each in UTF-16. The array in the record must have room for them.
    std::memcpy(r.coordinate_reference_system.text, crs.data, crs.length);
    // Pointers to the optional lens fields, so one loop can mark them present and number them. The
    // order of this list decides which field gets which value.
    ulvomxf_opt_u32_t* lens[] = {&r.focus_distance_metric,
                                 &r.focus_distance_imperial,
                                 &r.linear_iris,
                                 &r.entrance_pupil_offset,
                                 &r.axial_nominal_focal_length,
                                 &r.axial_effective_focal_length,
                                 &r.lens_raw_encoder_value_focus,
                                 &r.motor_raw_encoder_value_focus,
                                 &r.lens_raw_encoder_value_iris,
                                 &r.motor_raw_encoder_value_iris,
                                 &r.lens_raw_encoder_value_focal_length,
                                 &r.motor_raw_encoder_value_focal_length,
                                 &r.uncompensated_focus_distance_metric,
                                 &r.uncompensated_focus_distance_imperial,
                                 &r.uncompensated_linear_iris,
                                 &r.uncompensated_entrance_pupil_offset,
                                 &r.uncompensated_axial_nominal_focal_length,
                                 &r.uncompensated_axial_effective_focal_length};
    std::uint32_t value = 100 + static_cast<std::uint32_t>(n);
    // Values run upward from 100 + n: in frame 0 the metric focus distance gets 100 and the last
    // field 117. No two fields of one frame are alike.
    for (ulvomxf_opt_u32_t* field : lens)
        *field = {1, value++};
    // Must stay after the loop, which has just written 103 + n here and set the present flag. The
    // negative offset is stored in an unsigned field as 4294967256, and a reader gets -40 back by
    // converting to a signed type.
    r.entrance_pupil_offset.value = static_cast<std::uint32_t>(-40);
    // Off in even frames and on in odd ones, but present in both, so "off" and "not recorded" stay
    // distinct.
    r.optical_image_stabilization = {1, static_cast<std::uint8_t>(n % 2)};
    r.exposure_time = {1, 48};
    r.averaged_frames = 1;
    r.exposure_index = 800;
    r.nd_filter_index = 3;
    r.color_temperature = 5600;
    r.tint = 1.25f;
    // The rate is a fraction, about 23.976 per second, which a whole number couldn't hold.
    r.sensor_sample_rate = {24000, 1001};
    r.nd_filter_density = {1, 0.875f};
    r.image_checksum = {1, 0x11223344u + static_cast<std::uint32_t>(n)};
    r.secondary_image_checksum = {1, 0x55667788u};
    // Says how many slots of the two arrays below are in use. Slot i of both arrays belongs to the
    // same device, so device 5 has the changing value and device 6 the fixed one.
    r.anc_count = 2;
    r.linked_anc_device_id[0] = 5;
    r.linked_anc_device_id[1] = 6;
    r.anc_device_dynamic_data[0] = std::bit_cast<std::uint32_t>(0.125f * f);
    // The slot is an integer that carries the bits of a float: 8.0f is stored as 0x41000000. An
    // ordinary cast would store 8 and be read back as a tiny fraction.
    r.anc_device_dynamic_data[1] = std::bit_cast<std::uint32_t>(8.0f);
    return r;
}

} // namespace DalvLibTest
