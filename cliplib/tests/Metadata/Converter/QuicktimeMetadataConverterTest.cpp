/*
 * Tests the conversion of clip-wide QuickTime items and sample descriptions into metadata structs
 * such as camera, sensor, lens, slate and image size. Each converter takes the items it uses out
 * of the MetadataItems map it is given. The tests therefore refill the map before a second call,
 * and check what is left in it to see which items were read. Tables of rows cover the cases where
 * an item is missing, has another data type or holds an odd value, since each converter has its
 * own answer to these: a default, an unset field or an error.
 */
#include "DalvLib/Metadata/Converter/QuicktimeMetadataConverter.h"

#include "QuicktimeItems.h"

#include <gtest/gtest.h>

using namespace DalvLib;
using namespace DalvLib::Testing;
using namespace DalvLib::Metadata;
using namespace DalvLib::QuicktimeMetadataConverter;
using namespace DalvLib::QuicktimeMetadataConverterUtils;

namespace {

// Common key prefix; the tests append the rest, as in "com.ulvo.camera.SupVersion".
const std::string kCamera = "com.ulvo.camera.";

// Returns a new map on each call, because toCameraDevice empties the one it gets.
MetadataItems cameraItems()
{
    return {{kCamera + "CameraModel", textItem("ULVO Brisk Ostrel")},
        {kCamera + "CameraSerialNumber", textItem("K2-0042")}, {kCamera + "SupVersion", textItem("4.2.1")}};
}

TEST(QuicktimeItemAccess, TakesItemsOutOfTheMap)
{
    MetadataItems items = {{"a", textItem("x")}};
    EXPECT_EQ(toUtf8String(getMetadataItem(items, "a")), "x");
    EXPECT_TRUE(items.empty());
    // The first lookup removed the item, so a second one for the same key throws, while the
    // optional form returns nothing.
    EXPECT_QT_ERROR(getMetadataItem(items, "a"), QUICKTIME_ERROR, "Quicktime reader: no metadata with name 'a' found.");
    EXPECT_FALSE(getOptionalMetadataItem(items, "a"));
}

TEST(QuicktimeItemAccess, PayloadConversions)
{
    // The explicit length 7 keeps the zero byte in the payload; the converted text ends before it.
    EXPECT_EQ(toUtf8String(textItem(std::string("abc\0def", 7))), "abc");
    EXPECT_EQ(toInt32(int32Item(-5)), -5);
    // The top bit is set, so a detour through a signed value would show here.
    EXPECT_EQ(toUInt32(uint32Item(0xfffffffeu)), 0xfffffffeu);
    struct Row {
        DataAtomPayload payload;
        int conversion; // 0 utf8, 1 int32, 2 uint32
        const char* message;
    };
    // The data type must match exactly and a number must have four bytes: three, five and none are
    // all refused. A small value such as 1 isn't converted between signed and unsigned, although
    // it fits both.
    const Row rows[] = {
        {uint32Item(1), 0, "DataAtomPayload error: could not convert to utf8"},
        {{DataAtomType::Utf16, 0, {0, 'a'}}, 0, "DataAtomPayload error: could not convert to utf8"},
        {uint32Item(1), 1, "DataAtomPayload error: could not convert to int32_t"},
        {{DataAtomType::BeSignedInt, 0, {0, 0, 1}}, 1, "DataAtomPayload error: could not convert to int32_t"},
        {{DataAtomType::BeSignedInt, 0, {0, 0, 0, 0, 1}}, 1, "DataAtomPayload error: could not convert to int32_t"},
        {int32Item(1), 2, "DataAtomPayload error: could not convert to uint32_t"},
        {{DataAtomType::BeUnsignedInt, 0, {}}, 2, "DataAtomPayload error: could not convert to uint32_t"},
    };
    for (const Row& row : rows) {
        switch (row.conversion) {
        case 0:
            EXPECT_QT_ERROR(toUtf8String(row.payload), QUICKTIME_ERROR, row.message);
            break;
        case 1:
            EXPECT_QT_ERROR(toInt32(row.payload), QUICKTIME_ERROR, row.message);
            break;
        default:
            EXPECT_QT_ERROR(toUInt32(row.payload), QUICKTIME_ERROR, row.message);
            break;
        }
    }
}

TEST(QuicktimeClipConversion, CameraDeviceNeedsSupVersion)
{
    MetadataItems items = cameraItems();
    const CameraDevice camera = toCameraDevice(items);
    EXPECT_EQ(camera.cameraModel, "ULVO Brisk Ostrel");
    EXPECT_EQ(camera.cameraSerialNumber, "K2-0042");
    // The SupVersion text goes into the package name; the version field stays unset.
    EXPECT_EQ(camera.cameraSoftwarePackageName, "4.2.1");
    EXPECT_FALSE(camera.cameraSoftwarePackageVersion);
    EXPECT_FALSE(camera.cameraVariant);
    // Refills the map before one required item is removed, so that only that item is missing.
    items = cameraItems();
    items.erase(kCamera + "SupVersion");
    EXPECT_QT_ERROR(toCameraDevice(items), QUICKTIME_ERROR,
        "Quicktime reader: no metadata with name 'com.ulvo.camera.SupVersion' found.");
}

TEST(QuicktimeClipConversion, SensorDevice)
{
    struct Row {
        std::string model;
        std::optional<std::string> photoSites;
        std::string name;
        double width;
        double height;
    };
    // "ULVO Brisk Ostrel" also contains "Ostrel" but must get its own sensor name, and a model
    // without a special case gets "Kavri III". A single number serves as width and height, a
    // missing item gives 0 by 0, and blanks before or letters after a number are accepted.
    const Row rows[] = {
        {"ULVO Brisk Ostrel", "4448x3096", "Kavri III K2X", 4448, 3096},
        {"ULVO Ostrel", "4448", "Kavri III K3X", 4448, 4448},
        {"ULVO Norda", {}, "Kavri III", 0, 0},
        {"ULVO brisk", " 12x 7q", "Kavri III", 12, 7},
        // The low 32 bits of the number.
        {"x", "4294967297x1", "Kavri III", 1, 1},
    };
    for (const Row& row : rows) {
        MetadataItems items;
        // An empty optional leaves the item out of the map, which isn't the same as an item with
        // empty text.
        if (row.photoSites)
            items[kCamera + "sensor.PhotoSites"] = textItem(*row.photoSites);
        const SensorDevice sensor = toSensorDevice(items, row.model);
        EXPECT_EQ(sensor.sensorName, row.name) << row.model;
        EXPECT_EQ(sensor.sensorDimensions.width, row.width) << row.model;
        EXPECT_EQ(sensor.sensorDimensions.height, row.height) << row.model;
        EXPECT_EQ(sensor.colorFilterArrayLayout, Sdk::ColorFilterArrayLayout::None);
        EXPECT_EQ(sensor.sensorPixelPitch, 0.0);
        EXPECT_TRUE(items.empty());
    }
}

// A size that is no number is a QuickTime error naming the item, not a standard exception.
TEST(QuicktimeClipConversion, PhotoSitesWithoutANumber)
{
    // In turn: no number at the start, an "x" with no second number, no text, and a number too
    // large for 64 bits. The last is refused, whereas 4294967297 in the test above is cut to its
    // low 32 bits, giving 1.
    for (const char* text : {"wide x 3096", "4448x", "", "99999999999999999999999x1"}) {
        MetadataItems items = {{kCamera + "sensor.PhotoSites", textItem(text)}};
        EXPECT_QT_ERROR(toSensorDevice(items, "ULVO"), QUICKTIME_ERROR,
            "Quicktime reader: metadata 'com.ulvo.camera.sensor.PhotoSites' holds no sensor size: '" + std::string(text)
                + "'");
    }
}

// Builds the items of one frame line rectangle. The index becomes part of each key, so '1' and '2'
// give separate sets that can be merged.
MetadataItems frameLineItems(char index, bool complete = true)
{
    const std::string base = kCamera + "FramelineRect" + index + "A.";
    MetadataItems items = {{base + "Name", textItem(std::string("Rect") + index)}, {base + "Width", int32Item(3840)},
        {base + "Height", int32Item(2160)}, {base + "Left", int32Item(-8)}};
    // Leaving out just Top gives a rectangle that fails on its last item.
    if (complete)
        items[base + "Top"] = int32Item(16);
    return items;
}

TEST(QuicktimeClipConversion, FrameLineOffOrNoneInAnyCase)
{
    for (const char* off : {"off", "OFF", "oFf", "none", "NONE", "NoNe"}) {
        MetadataItems items = {{kCamera + "FramelineFileName1", textItem(off)}};
        EXPECT_FALSE(toFrameLine(items)) << off;
        // The switched-off file name is still taken out of the map.
        EXPECT_TRUE(items.empty());
    }
    MetadataItems none;
    EXPECT_FALSE(toFrameLine(none));
}

TEST(QuicktimeClipConversion, FrameLineRectangles)
{
    MetadataItems items = frameLineItems('1');
    // Without the first file name no frame line is returned, so the rectangle items alone wouldn't
    // be enough.
    items[kCamera + "FramelineFileName1"] = textItem("Lines.xml");
    std::optional<FrameLine> one = toFrameLine(items);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->framelineFilename, "Lines.xml");
    ASSERT_EQ(one->framelineRect.size(), 1u);
    EXPECT_EQ(one->framelineRect[0].framelineRectName, "Rect1");
    EXPECT_EQ(one->framelineRect[0].width, 3840);
    EXPECT_EQ(one->framelineRect[0].height, 2160);
    // Left is signed; a rectangle may start outside the picture.
    EXPECT_EQ(one->framelineRect[0].left, -8);
    EXPECT_EQ(one->framelineRect[0].top, 16);
    EXPECT_EQ(one->framelineRect[0].framelineRectUsage, FrameLineRectangleUsageType::Inactive);

    // The second file name is only tested for presence, even when it says off.
    items = frameLineItems('1');
    // merge moves the second set over, and no entry is lost because the keys differ.
    items.merge(frameLineItems('2'));
    items[kCamera + "FramelineFileName1"] = textItem("Lines.xml");
    items[kCamera + "FramelineFileName2"] = textItem("off");
    std::optional<FrameLine> two = toFrameLine(items);
    ASSERT_TRUE(two);
    ASSERT_EQ(two->framelineRect.size(), 2u);
    EXPECT_EQ(two->framelineRect[1].framelineRectName, "Rect2");
    // The second file name is left in the map unread, while all the rectangle items are gone.
    EXPECT_EQ(items.size(), 1u);
    EXPECT_TRUE(items.contains(kCamera + "FramelineFileName2"));

    items = frameLineItems('1');
    // Once the second file name is present its rectangle is required in full. The missing Top
    // raises an error and isn't skipped, even though the first rectangle is complete.
    items.merge(frameLineItems('2', false));
    items[kCamera + "FramelineFileName1"] = textItem("Lines.xml");
    items[kCamera + "FramelineFileName2"] = textItem("off");
    EXPECT_QT_ERROR(toFrameLine(items), QUICKTIME_ERROR,
        "Quicktime reader: no metadata with name 'com.ulvo.camera.FramelineRect2A.Top' found.");
}

TEST(QuicktimeClipConversion, SlateInfo)
{
    MetadataItems items = {{kCamera + "CameraIndex", textItem("A")}, {kCamera + "CameraClipName", textItem("A001C002")},
        {kCamera + "ProductionInfoDirector", textItem("Dir")}, {kCamera + "SceneName", textItem("12")},
        {kCamera + "TakeName", textItem("3")}, {kCamera + "ProductionInfoUser2", textItem("second")}};
    SlateInfo slate = toSlateInfo(items);
    EXPECT_EQ(slate.cameraIndex, "A");
    EXPECT_EQ(slate.clipName, "A001C002");
    EXPECT_EQ(slate.director, "Dir");
    EXPECT_EQ(slate.scene, "12");
    EXPECT_EQ(slate.take, "3");
    EXPECT_FALSE(slate.cinematographer);
    EXPECT_FALSE(slate.reelName);
    // No item sets the clip number, so it keeps 0, whereas the texts that were not given stay
    // unset.
    EXPECT_EQ(slate.clipNumber, 0);
    ASSERT_TRUE(slate.userInfo);
    ASSERT_EQ(slate.userInfo->size(), 1u);
    // The key keeps the number of its item: a lone second user field is still UserInfo2, although
    // it is the first entry.
    EXPECT_EQ((*slate.userInfo)[0].key, "com.ulvo.metadata.UserInfo2");
    EXPECT_EQ((*slate.userInfo)[0].value, "second");
    EXPECT_TRUE(items.empty());

    // The second user item is listed first to show that the result is ordered by number.
    items = {{kCamera + "CameraIndex", textItem("A")}, {kCamera + "CameraClipName", textItem("C")},
        {kCamera + "ProductionInfoUser2", textItem("2")}, {kCamera + "ProductionInfoUser1", textItem("1")}};
    slate = toSlateInfo(items);
    ASSERT_EQ(slate.userInfo->size(), 2u);
    EXPECT_EQ((*slate.userInfo)[0].key, "com.ulvo.metadata.UserInfo1");
    items = {{kCamera + "CameraIndex", textItem("A")}, {kCamera + "CameraClipName", textItem("C")}};
    // With no user items the list is unset, not empty.
    EXPECT_FALSE(toSlateInfo(items).userInfo);
}

TEST(QuicktimeClipConversion, LensDeviceLimits)
{
    // Limits come in pairs. The iris has both and gives a range, the zoom has only a minimum. The
    // lens type item fills lensModel and leaves lensType unset.
    MetadataItems items = {{kCamera + "LensType", textItem("Prime 35")}, {kCamera + "VormEncZoomMin", int32Item(-100)},
        {kCamera + "DruvoEncIrisMin", int32Item(1)}, {kCamera + "DruvoEncIrisMax", int32Item(4000)},
        {kCamera + "LensSerialNumber", textItem("L-7")}};
    // The squeeze factor isn't an item; it comes from the pixel aspect ratio passed in.
    const LensDevice lens = toLensDevice(items, Rational(2, 1));
    EXPECT_EQ(lens.lensModel, "Prime 35");
    EXPECT_FALSE(lens.lensType);
    // Only the lower zoom limit: nothing, and the item is consumed.
    EXPECT_FALSE(lens.lensMotorRawEncoderLimitsFL);
    ASSERT_TRUE(lens.lensScaleRawEncoderLimitsIris);
    EXPECT_EQ(lens.lensScaleRawEncoderLimitsIris->min, 1);
    EXPECT_EQ(lens.lensScaleRawEncoderLimitsIris->max, 4000);
    EXPECT_EQ(lens.lensSerialNumber, "L-7");
    EXPECT_EQ(lens.lensSqueezeFactor, "2/1");
    EXPECT_TRUE(items.empty());
}

TEST(QuicktimeClipConversion, ImageOrientation)
{
    struct Row {
        std::optional<DataAtomPayload> item;
        bool hflip;
        std::optional<std::int64_t> horizontal;
        std::optional<std::int64_t> vertical;
    };
    // The value 12 passes the caller's flip flags through, as the first row shows. 0, 1 and text
    // give 0 for both directions whatever the flag, while 3 and a missing item leave both unset.
    // Unset and 0 are different answers and must not be merged.
    const Row rows[] = {
        {uint32Item(12), true, 1, 0},
        {int32Item(12), false, 0, 0},
        {uint32Item(0), true, 0, 0},
        {int32Item(1), true, 0, 0},
        {uint32Item(3), true, {}, {}},
        {textItem("12"), true, 0, 0},
        {std::nullopt, true, {}, {}},
    };
    for (const Row& row : rows) {
        MetadataItems items;
        if (row.item)
            items[kCamera + "ImageOrientation"] = *row.item;
        const SensorStateStatic state = toSensorStateStatic(items, row.hflip, false);
        EXPECT_EQ(state.imageReversal.horizontal, row.horizontal);
        EXPECT_EQ(state.imageReversal.vertical, row.vertical);
        EXPECT_FALSE(state.exposureIndex);
    }
    // The same value with the flags swapped, to show that horizontal and vertical aren't mixed up.
    // The exposure index is read independently of the orientation.
    MetadataItems items
        = {{kCamera + "ExposureIndexAsa", int32Item(800)}, {kCamera + "ImageOrientation", uint32Item(12)}};
    const SensorStateStatic state = toSensorStateStatic(items, false, true);
    EXPECT_EQ(state.exposureIndex, 800);
    EXPECT_EQ(state.imageReversal.horizontal, 0);
    EXPECT_EQ(state.imageReversal.vertical, 1);
}

TEST(QuicktimeClipConversion, TextureFromDenoising)
{
    struct Row {
        std::optional<DataAtomPayload> item;
        Sdk::NoiseReductionMode mode;
        double strength;
    };
    // Zero, a missing item and text mean off. A number other than zero, even -1, switches noise
    // reduction on with the fixed strength 2.5: the row with 2 doesn't get a strength of 2.
    const Row rows[] = {{int32Item(0), Sdk::NoiseReductionMode::Off, 0.0},
        {std::nullopt, Sdk::NoiseReductionMode::Off, 0.0}, {uint32Item(2), Sdk::NoiseReductionMode::UVNR1, 2.5},
        {int32Item(-1), Sdk::NoiseReductionMode::UVNR1, 2.5}, {textItem("on"), Sdk::NoiseReductionMode::Off, 0.0}};
    for (const Row& row : rows) {
        MetadataItems items;
        if (row.item)
            items[kCamera + "ImageDenoising"] = *row.item;
        const Texture texture = toTexture(items);
        ASSERT_TRUE(texture.textureGen1);
        EXPECT_EQ(texture.textureGen1->textureGen1NoiseReduction.noiseReductionMode, row.mode);
        EXPECT_EQ(texture.textureGen1->textureGen1NoiseReduction.noiseReductionStrength, row.strength);
        EXPECT_FALSE(texture.textureGen2);
        EXPECT_FALSE(texture.textureApplied);
    }
}

TEST(QuicktimeClipConversion, VideoCodecNames)
{
    // The whole name has to match: "Apple ProRes 422" is also the start of two longer names that
    // mean other codecs.
    EXPECT_EQ(toVideoCodec("Apple ProRes 422 (HQ)"), VideoCodec::AppleProRes422HQ);
    EXPECT_EQ(toVideoCodec("Apple ProRes 422 Proxy"), VideoCodec::AppleProRes422Proxy);
    EXPECT_EQ(toVideoCodec("Apple ProRes 4444 (XQ)"), VideoCodec::AppleProRes4444XQ);
    EXPECT_EQ(toVideoCodec("Apple ProRes 422"), VideoCodec::AppleProRes422);
    // Case matters, and this error has the code INVALID_VALUE, not the QUICKTIME_ERROR used by the
    // item conversions.
    EXPECT_QT_ERROR(toVideoCodec("apple prores 422 (hq)"), INVALID_VALUE,
        "Error converting a universal label: invalid value apple prores 422 (hq) for VideoCodec");
}

TEST(QuicktimeClipConversion, DynamicMetadataVersion)
{
    struct Row {
        std::optional<std::int32_t> version;
        bool pelta;
        std::int32_t expected; // 0: refused
    };
    // Without the Pelta flag a missing version counts as 1 and only 1 to 3 are accepted. With the
    // flag nothing here is refused: 3 and 65536 become 1, and 7, 2 and even -4 are returned as
    // they are.
    const Row rows[] = {{{}, false, 1}, {1, false, 1}, {2, false, 2}, {3, false, 3}, {65536, false, 0}, {0, false, 0},
        {{}, true, 1}, {3, true, 1}, {65536, true, 1}, {7, true, 7}, {2, true, 2}, {-4, true, -4}};
    for (const Row& row : rows) {
        MetadataItems items;
        if (row.version)
            items[kCamera + "DynamicMetadataVersion"] = int32Item(*row.version);
        if (row.expected == 0)
            EXPECT_QT_ERROR(getDynamicMetadataVersion(items, row.pelta), QUICKTIME_ERROR,
                "Quicktime reader: unexpected dynamic metadata version");
        else
            EXPECT_EQ(getDynamicMetadataVersion(items, row.pelta), row.expected);
    }
    // Full names are compared, including case: neither "pelta" nor a name with a suffix qualifies.
    EXPECT_TRUE(usesPeltaAtomLayout("ULVO PELTA"));
    EXPECT_TRUE(usesPeltaAtomLayout("ULVO NORDA Nimbo"));
    EXPECT_FALSE(usesPeltaAtomLayout("ULVO pelta"));
    EXPECT_FALSE(usesPeltaAtomLayout("ULVO PELTA 2"));
}

TEST(QuicktimeClipConversion, ClipInfo)
{
    VideoSampleDescription video;
    video.compressorName = "Apple ProRes 4444";
    MovieHeader movie;
    struct Row {
        std::optional<DataAtomPayload> uuid;
        std::string umid;
    };
    // An unsigned number is written out in decimal and a text is used as it is. A signed number
    // gives an empty id instead of an error, but the item is still consumed.
    const Row rows[] = {{uint32Item(4000000000u), "4000000000"}, {textItem("3F2504E0-4F89"), "3F2504E0-4F89"},
        {int32Item(5), ""}, {std::nullopt, ""}};
    for (const Row& row : rows) {
        MetadataItems items;
        if (row.uuid)
            items["com.apple.finalcutstudio.media.uuid"] = *row.uuid;
        const ClipInfo info = toClipInfo(video, movie, 240, 86400, items);
        EXPECT_EQ(info.videoCodec, VideoCodec::AppleProRes4444);
        EXPECT_EQ(info.clipDuration, 240);
        EXPECT_EQ(info.clipStartFrameNumber, 86400);
        EXPECT_EQ(info.clipCreationTime, "") << "0, the QuickTime epoch, is an unset time";
        EXPECT_EQ(info.clipUMID, row.umid);
        EXPECT_FALSE(info.videoCodecVersion);
        EXPECT_FALSE(info.ulvoRawPictureEssenceCoding);
        EXPECT_TRUE(items.empty());
    }
    // The time counts seconds from the start of 1904, which is 2082844800 seconds before the Unix
    // epoch. 3849292800 thus becomes 1766448000 in Unix time.
    movie.creationTime = 3849292800u;
    MetadataItems none;
    EXPECT_EQ(toClipInfo(video, movie, 240, 86400, none).clipCreationTime, "2025-12-23T00:00:00.000Z");
    EXPECT_EQ(timeToString(3849292800u), "2025-12-23T00:00:00.000Z");
    // The largest 32-bit time must not wrap or turn negative.
    EXPECT_EQ(timeToString(0xffffffffu), "2040-02-06T06:28:15.000Z");
}

TEST(QuicktimeClipConversion, ImageSizeAndAspect)
{
    VideoSampleDescription video;
    video.width = 2880;
    video.height = 2160;
    video.pixelAspectRatio = Rational(2, 1);
    // The track rectangle is given with its height first and its width last. The pixel aspect
    // enters the ratio: 2880 * 2 / 2160 reduces to 8/3.
    ImageSize size = toImageSize(video, {2160, 0, 0, 2880}, std::nullopt);
    EXPECT_EQ(size.displayRect.aspectRatio, "8/3");
    EXPECT_EQ(size.storedSize.width, 2880);
    EXPECT_EQ(size.frameLayout, FrameLayout::FullFrame);
    EXPECT_FALSE(size.baseImageStoredSize);
    MetadataItems none;
    EXPECT_EQ(toLensDevice(none, video.pixelAspectRatio).lensSqueezeFactor, "2/1");

    video.width = 3840;
    video.pixelAspectRatio = Rational(1, 1);
    // This setting stays in force for the rest of the test and gives the SeparateFields layout
    // checked below.
    video.progressive = false;
    EXPECT_EQ(toImageSize(video, {2160, 0, 0, 3840}, std::nullopt).displayRect.aspectRatio, "16/9");

    // A stored 4096 x 2176 picture, a 4000 x 2100 track and a 3996 x 2096 clean aperture.
    video.width = 4096;
    // The inner rectangles are centered: (4096 - 4000) / 2 = 48 and (2176 - 2100) / 2 = 38 for the
    // sampled one. The display offsets are relative to the sampled rectangle, so (4000 - 3996) / 2
    // = 2 and (2100 - 2096) / 2 = 2.
    video.height = 2176;
    size = toImageSize(video, {2100, 0, 0, 4000}, Dimensions{2096, 3996});
    EXPECT_EQ(size.storedSize.height, 2176);
    EXPECT_EQ(size.sampledRect.height, 2100);
    EXPECT_EQ(size.sampledRect.width, 4000);
    EXPECT_EQ(size.sampledRect.left, 48);
    EXPECT_EQ(size.sampledRect.top, 38);
    EXPECT_EQ(size.displayRect.width, 3996);
    EXPECT_EQ(size.displayRect.height, 2096);
    EXPECT_EQ(size.displayRect.left, 2);
    EXPECT_EQ(size.displayRect.top, 2);
    // The ratio comes from the clean aperture: 3996 / 2096, reduced by 4.
    EXPECT_EQ(size.displayRect.aspectRatio, "999/524");
    EXPECT_EQ(size.frameLayout, FrameLayout::SeparateFields);
    // A track height of 0 would be the denominator of the aspect ratio.
    EXPECT_QT_ERROR(toImageSize(video, {0, 0, 0, 4000}, std::nullopt), INVALID_VALUE, "denominator zero");
}

TEST(QuicktimeClipConversion, ProjectRate)
{
    TimecodeSampleDescription tc;
    // The rate is time scale over frame duration in lowest terms: 24000/1001 can't be reduced,
    // 2500/100 becomes 25/1. A zero duration is an error.
    tc.timeScale = 24000;
    tc.frameDuration = 1001;
    tc.dropFrame = true;
    EXPECT_EQ(toProjectRate(tc).timebase, "24000/1001");
    EXPECT_TRUE(toProjectRate(tc).dropframe);
    tc.timeScale = 2500;
    tc.frameDuration = 100;
    EXPECT_EQ(toProjectRate(tc).timebase, "25/1");
    tc.frameDuration = 0;
    EXPECT_QT_ERROR(toProjectRate(tc), INVALID_VALUE, "denominator zero");
}

TEST(QuicktimeClipConversion, MxfGenericData)
{
    // This one text determines both the color space and the coding equations. Here the name comes
    // without the long prefix used for LUT targets.
    MetadataItems items = {{kCamera + "ColorGammaSxS", textItem("rec2020.d65.gamma24")}};
    MxfGenericData data = toMxfGenericData(items, VideoCodec::AppleProRes4444XQ);
    const NativePictureEssenceDescriptor& p = data.nativePictureEssenceDescriptor;
    EXPECT_EQ(p.type, "coded");
    EXPECT_EQ(p.componentDepth, 10u);
    EXPECT_EQ(p.videoLineMap[0], 0u);
    ASSERT_TRUE(p.coded);
    // A 4444 codec has no horizontal subsampling, while the 422 codec below gives 2. The component
    // depth of 10 is expected even for the 4444 XQ codec.
    EXPECT_EQ(p.coded->horizontalSubsampling, 1);
    EXPECT_EQ(p.coded->verticalSubsampling, 1);
    EXPECT_EQ(p.coded->codingEquations, Mxf::CodingEquations::ITU2020NCL);
    ASSERT_TRUE(p.coded->mpeg);
    EXPECT_EQ(p.coded->mpeg->blackRefLevel, 64u);
    EXPECT_EQ(p.coded->mpeg->whiteRefLevel, 940u);
    EXPECT_EQ(p.coded->mpeg->colorRange, 897u);
    EXPECT_FALSE(p.coded->mpeg->bitRate);
    EXPECT_EQ(p.colorSpace, Sdk::ColorSpace::rec2020Bt1886());
    EXPECT_TRUE(data.nativeIdentificationList.empty());

    // A missing color item leaves both fields unset, but an unknown name, as in the last case, is
    // an error that quotes the text.
    MetadataItems none;
    data = toMxfGenericData(none, VideoCodec::AppleProRes422HQ);
    EXPECT_EQ(data.nativePictureEssenceDescriptor.coded->horizontalSubsampling, 2);
    EXPECT_FALSE(data.nativePictureEssenceDescriptor.coded->codingEquations);
    EXPECT_FALSE(data.nativePictureEssenceDescriptor.colorSpace);

    items = {{kCamera + "ColorGammaSxS", textItem("tonra")}};
    EXPECT_QT_ERROR(toMxfGenericData(items, VideoCodec::AppleProRes422), QUICKTIME_ERROR,
        "Quicktime reader: unexpected color space 'tonra' in ColorGammaSxS");
}

TEST(QuicktimeClipConversion, DynamicTemplateAndUnits)
{
    // Some integers are scaled: a density of 1200 means 1.2, 24000 means 24 frames per second and
    // a shutter angle of 1800 means 180 degrees. Half a turn at 24 frames per second gives an
    // exposure time of 180 / 360 / 24 = 1/48. The white balance values are taken as they are.
    MetadataItems items
        = {{kCamera + "WhiteBalanceKelvin", int32Item(5600)}, {kCamera + "WhiteBalanceTintCc", int32Item(-3)},
            {kCamera + "NdFilterDensity", int32Item(1200)}, {kCamera + "NdFilterType", int32Item(2)},
            {kCamera + "SensorFps", int32Item(24000)}, {kCamera + "ShutterAngle", int32Item(1800)}};
    const DynamicMetadata m = toDynamicMetadataTemplate(items);
    EXPECT_EQ(m.whiteBalance.colorTemperature, 5600);
    EXPECT_EQ(m.whiteBalance.whiteBalanceTint, -3.0);
    // The density is computed as a float and then widened, so a comparison with the double 1.2
    // would fail.
    EXPECT_EQ(m.filter.ndFilterDensity, static_cast<double>(1.2f));
    EXPECT_EQ(m.filter.ndFilterIndex, 2);
    EXPECT_EQ(m.sensorState.sensorSampleRate, "24/1");
    EXPECT_EQ(m.sensorState.exposureTime, "1/48");
    EXPECT_FALSE(m.positional.position);
    EXPECT_TRUE(items.empty());

    // Without SensorFps the shutter angle is not looked at.
    items = {{kCamera + "ShutterAngle", int32Item(1800)}};
    EXPECT_EQ(toDynamicMetadataTemplate(items).sensorState.exposureTime, "");
    // The unread shutter angle remains in the map.
    EXPECT_EQ(items.size(), 1u);
    // A rate of 0 is not treated like a missing one: it throws.
    items = {{kCamera + "SensorFps", int32Item(0)}, {kCamera + "ShutterAngle", int32Item(1800)}};
    EXPECT_QT_ERROR(toDynamicMetadataTemplate(items), INVALID_VALUE, "denominator zero");

    // Only these two spellings mean imperial. All capitals, other words and a missing item mean
    // metric.
    for (auto [text, imperial] : {std::pair{"imperial", true}, std::pair{"Imperial", true},
             std::pair{"IMPERIAL", false}, std::pair{"metric", false}}) {
        MetadataItems unit = {{kCamera + "UnitPreference", textItem(text)}};
        EXPECT_EQ(isImperialUnitPreference(unit), imperial) << text;
    }
    MetadataItems none;
    EXPECT_FALSE(isImperialUnitPreference(none));
    MetadataItems medium = {{kCamera + "SxsSerialNumber", textItem("SX-1")}};
    const RecordingMedium r = toRecordingMedium(medium);
    EXPECT_EQ(r.mediumSerialNumber, "SX-1");
    // The type stays an empty string, as no item supplies it.
    EXPECT_EQ(r.mediumType, "");
}

} // namespace
