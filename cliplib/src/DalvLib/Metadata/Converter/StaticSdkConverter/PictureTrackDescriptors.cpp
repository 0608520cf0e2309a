/*
 * Maps StaticMetadata to and from the SDK's picture track descriptors for raw, core, uncompressed
 * and video pictures. Each outbound function runs fillCommonFields and then adds its own fields;
 * raw falls back to defaults, whereas core throws when a mandatory value is absent. The inbound
 * functions exist for uncompressed, raw and core, and start with applyCommonFields, whose results
 * later lines may replace, so their order matters. They merge into the metadata they are given:
 * some fields are overwritten, others change only if the descriptor has a value or the metadata
 * has none.
 */
#include "DalvLib/Metadata/StaticSdkConverter.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/Sdk/SdkEnumTexts.h"
#include "DalvLib/ToString.h"

#include <cstdint>

namespace DalvLib::StaticSdkConverter {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps the low 32 bits without a range check, so a negative offset of -2 is written as
// 4294967294.
std::uint32_t low32(std::int64_t value) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)); }

// An empty source clears the target. That differs from the plain "if (x) y = *x" copies elsewhere
// here, which keep the old value, so the two forms are not interchangeable.
template <typename From, typename To>
void assignOptional(const std::optional<From>& from, std::optional<To>& to)
{
    if (from) {
        to = static_cast<To>(*from);
    } else {
        to.reset();
    }
}

// Overload picked for the exposure index, which is optional in static metadata; empty stays empty
// instead of turning into 0.
std::optional<std::uint32_t> low32(const std::optional<std::int64_t>& value)
{
    return value ? std::optional<std::uint32_t>(low32(*value)) : std::nullopt;
}

Sdk::ColorSpace toColorSpace(const Metadata::SceneColorEncoding& s)
{
    return {s.sceneColorEncodingPrimaries, s.sceneColorEncodingWhitePoint, s.sceneColorEncodingTransferCurve};
}

Metadata::SceneColorEncoding toSceneColorEncoding(Sdk::ColorSpace c)
{
    return {c.colorPrimaries, c.whitePoint, c.transferCurve};
}

void fillCommonFields(const StaticMetadata& m, Sdk::PictureTrackDescriptor& d)
{
    const Metadata::ImageSize& size = m.imageSize;
    d.storedWidth = low32(size.storedSize.width);
    d.storedHeight = low32(size.storedSize.height);
    d.sampledXOffset = low32(size.sampledRect.left);
    d.sampledYOffset = low32(size.sampledRect.top);
    d.sampledWidth = low32(size.sampledRect.width);
    d.sampledHeight = low32(size.sampledRect.height);
    d.displayXOffset = low32(size.displayRect.left);
    d.displayYOffset = low32(size.displayRect.top);
    d.displayWidth = low32(size.displayRect.width);
    d.displayHeight = low32(size.displayRect.height);
    d.clipStartFrameNumber = low32(m.clipInfo.clipStartFrameNumber);
    // The native MXF colour space wins over the scene encoding.
    // applyUncompressedPictureTrackDescriptor stores its colour space there, so converting back
    // returns that same space even when the scene encoding differs.
    if (m.mxfMetadata && m.mxfMetadata->nativePictureEssenceDescriptor.colorSpace) {
        d.colorSpace = *m.mxfMetadata->nativePictureEssenceDescriptor.colorSpace;
    } else {
        d.colorSpace = toColorSpace(m.color.sceneColorEncoding);
    }
    d.exposureIndex = low32(m.sensorState.exposureIndex);
    // Vertical reversal pairs with flip and horizontal with flop; applyCommonFields must use the
    // same pairing or a round trip would swap the axes.
    assignOptional(m.sensorState.imageReversal.vertical, d.flip);
    assignOptional(m.sensorState.imageReversal.horizontal, d.flop);
    d.unitCalibrationData = m.whiteBalance.unitCalibrationData;
    d.sensorName = m.sensorDevice.sensorName;
    // Without a texture set there is no model name, and the descriptor keeps the one it came with.
    if (std::optional<std::string> model = imageProcessingModelFor(m)) {
        d.imageProcessingModel = std::move(*model);
    }
}

Sdk::PixelAspectRatio pixelAspectRatioOf(const std::string& squeeze)
{
    const Rational ratio = MetadataUtils::rationalFromString(squeeze);
    return {ratio.numerator(), static_cast<std::int64_t>(ratio.denominator())};
}

void fillPixelAspectRatio(const StaticMetadata& m, Sdk::PictureTrackDescriptor& d)
{
    const std::optional<Metadata::LensDevice>& lens = m.descriptiveMetadataSets.lensDevice;
    if (lens && lens->lensSqueezeFactor) {
        d.pixelAspectRatio = pixelAspectRatioOf(*lens->lensSqueezeFactor);
    }
}

// Shared by the raw and core descriptors. When the metadata has no TBCC block, neither descriptor
// field is touched.
template <typename Descriptor>
void fillTbcc(const StaticMetadata& m, Descriptor& d)
{
    if (m.color.tbcc) {
        d.tbccForwardDataSets = m.color.tbcc->tbccForwardDataSets;
        const Bytes& map = m.color.tbcc->tbccForwardFilterMap;
        // Converts element by element, so each map byte becomes one 16-bit entry (0xFF gives
        // 0x00FF) and the count stays the same; bytes are not paired up.
        d.tbccForwardFilterMap = std::vector<std::uint16_t>(map.begin(), map.end());
    }
}

// Keeps the order of the tables but carries only their data bytes. The two strings of each table
// are lost, which is why applyTables has to fill in empty ones.
std::vector<Bytes> tableData(const std::vector<Metadata::ImageProcessingModelParametersTable>& tables)
{
    std::vector<Bytes> blocks;
    blocks.reserve(tables.size());
    for (const Metadata::ImageProcessingModelParametersTable& t : tables) {
        blocks.push_back(t.imageProcessingModelParametersData);
    }
    return blocks;
}

// Being noreturn lets the core conversion dereference an optional right after its check. The
// message names the core descriptor, so the helper suits that conversion alone.
[[noreturn]] void mandatory(const char* field)
{
    DALV_THROW(INVALID_VALUE, "Error converting static metadata to UlvoCorePictureTrackDescriptor: " << field
                                                                                                    << " is mandatory");
}

void applyCommonFields(const Sdk::PictureTrackDescriptor& d, StaticMetadata& m)
{
    Metadata::ImageSize& size = m.imageSize;
    // These initialisers go by position: height then width for a size, and height, left, top,
    // width for a rectangle. All are plain numbers, so a swapped pair would still compile.
    size.storedSize = {d.storedHeight, d.storedWidth};
    size.sampledRect = {d.sampledHeight, d.sampledXOffset, d.sampledYOffset, d.sampledWidth};
    // Set member by member because displayRect also has an aspectRatio, which the descriptor does
    // not carry and which keeps its value this way.
    size.displayRect.left = d.displayXOffset;
    size.displayRect.top = d.displayYOffset;
    size.displayRect.width = d.displayWidth;
    size.displayRect.height = d.displayHeight;
    m.clipInfo.clipStartFrameNumber = d.clipStartFrameNumber;
    assignOptional(d.flip, m.sensorState.imageReversal.vertical);
    assignOptional(d.flop, m.sensorState.imageReversal.horizontal);
    // Clears the metadata's exposure index when the descriptor has none.
    assignOptional(d.exposureIndex, m.sensorState.exposureIndex);
    m.whiteBalance.unitCalibrationData = d.unitCalibrationData;
    m.sensorDevice.sensorName = d.sensorName;
    m.processing.imageProcessingModel = DalvLib::fromString<Metadata::ImageProcessingModel>(d.imageProcessingModel);
    const Sdk::TransferCurve curve = d.colorSpace.transferCurve;
    // Only these two curves mark the descriptor's colour space as a scene encoding. An
    // uncompressed picture with a BT1886 curve, for instance, leaves the scene encoding as it was
    // and has its space recorded in the native MXF descriptor by the caller.
    if (curve == Sdk::TransferCurve::Tonra3 || curve == Sdk::TransferCurve::Tonra4) {
        m.color.sceneColorEncoding = toSceneColorEncoding(d.colorSpace);
    }
}

// The flag says whether the texture is already in the pixels: the uncompressed path passes true
// and the raw path false. An existing set of the matching generation is updated in place, and the
// other generation's set is not touched.
void applyTexture(const Sdk::Texture& texture, bool textureApplied, StaticMetadata& m)
{
    Metadata::Texture& set = m.texture;
    set.textureApplied = textureApplied;
    if (const Sdk::TextureGen1* gen1 = std::get_if<Sdk::TextureGen1>(&texture)) {
        set.temporalProcessingApplied = gen1->temporalProcessingApplied;
        Metadata::TextureGen1& target = set.textureGen1 ? *set.textureGen1 : set.textureGen1.emplace();
        target.textureGen1NoiseReduction.noiseReductionMode = gen1->noiseReductionMode;
        // A descriptor without a strength clears the stored one, so a strength from earlier
        // metadata can't linger beside a new mode.
        assignOptional(gen1->noiseReductionStrength, target.textureGen1NoiseReduction.noiseReductionStrength);
        target.textureGen1Sharpening.textureGen1Sharpness = gen1->imageSharpness;
        target.textureGen1Sharpening.textureGen1Detail = gen1->imageDetail;
    } else {
        // Relies on the variant having just these two alternatives; with a third one, std::get
        // would throw std::bad_variant_access here.
        const Sdk::TextureGen2& gen2 = std::get<Sdk::TextureGen2>(texture);
        set.temporalProcessingApplied = gen2.temporalProcessingApplied;
        Metadata::TextureGen2& target = set.textureGen2 ? *set.textureGen2 : set.textureGen2.emplace();
        target.textureGen2Data = gen2.textureData;
    }
}

// Counterpart of fillPixelAspectRatio. It creates the lens device if needed, but an existing one
// keeps its other fields, such as model and serial number. Both parts are narrowed from the
// descriptor's types to 32 bits before the text is built.
void applyLensSqueeze(const Sdk::PixelAspectRatio& ratio, StaticMetadata& m)
{
    std::optional<Metadata::LensDevice>& lens = m.descriptiveMetadataSets.lensDevice;
    if (!lens) {
        lens.emplace();
    }
    lens->lensSqueezeFactor =
        Rational(static_cast<std::int32_t>(ratio.numerator), static_cast<std::uint32_t>(ratio.denominator)).toString();
}

// Holds what the raw and core descriptors have in common under the same member names; a descriptor
// type lacking one of those members fails to compile.
template <typename Descriptor>
void applyRawOrCoreCommon(const Descriptor& d, StaticMetadata& m)
{
    applyLensSqueeze(d.pixelAspectRatio, m);
    m.processing.minimumRequiredImageProcessingVersion = d.minimumRequiredImageProcessingVersion;
    if (d.maxSampleValue) {
        m.processing.maxSampleValue = *d.maxSampleValue;
    }
    // TBCC data already in the metadata takes precedence, and the two halves are accepted only
    // together, since a filter map without its data sets would leave a half-filled block.
    if (d.tbccForwardDataSets && d.tbccForwardFilterMap && !m.color.tbcc) {
        Metadata::Tbcc& tbcc = m.color.tbcc.emplace();
        tbcc.tbccForwardDataSets = *d.tbccForwardDataSets;
        for (std::uint16_t v : *d.tbccForwardFilterMap) {
            // Keeps the low byte of each entry. Entries written by fillTbcc came from bytes and so
            // survive unchanged, whereas 0x0102 would end up as 0x02.
            tbcc.tbccForwardFilterMap.push_back(static_cast<std::uint8_t>(v));
        }
    }
}

// Tables already present are left alone, even if that list is empty. Otherwise an empty input
// still creates a present but empty list, which is enough for the mandatory check in
// toUlvoCorePictureTrackDescriptor.
void applyTables(const std::vector<Bytes>& blocks, StaticMetadata& m)
{
    if (m.processing.imageProcessingModelParameterTables) {
        return;
    }
    auto& tables = m.processing.imageProcessingModelParameterTables.emplace();
    for (const Bytes& block : blocks) {
        tables.push_back({block, std::string(), std::string()});
    }
}

} // namespace

// Derives the model from the texture set and not from processing.imageProcessingModel. Mind the
// shifted numbering: a generation 1 texture means ImageProcessingGen2, and a generation 2 texture
// means ImageProcessingGen3.
std::optional<std::string> imageProcessingModelFor(const StaticMetadata& m)
{
    if (m.texture.textureGen1) {
        return ToString(Metadata::ImageProcessingModel::ImageProcessingGen2);
    }
    if (m.texture.textureGen2) {
        return ToString(Metadata::ImageProcessingModel::ImageProcessingGen3);
    }
    return std::nullopt;
}

// Looks at generation 1 first, in the same order as imageProcessingModelFor, so that the texture
// and the model name in one descriptor agree when both sets are present.
std::optional<Sdk::Texture> textureFor(const StaticMetadata& m)
{
    if (m.texture.textureGen1) {
        const Metadata::TextureGen1& gen1 = *m.texture.textureGen1;
        Sdk::TextureGen1 t;
        t.temporalProcessingApplied = m.texture.temporalProcessingApplied;
        t.noiseReductionMode = gen1.textureGen1NoiseReduction.noiseReductionMode;
        assignOptional(gen1.textureGen1NoiseReduction.noiseReductionStrength, t.noiseReductionStrength);
        // Sharpness and detail are narrowed to single precision here, so a round trip may alter
        // their last digits.
        t.imageSharpness = static_cast<float>(gen1.textureGen1Sharpening.textureGen1Sharpness);
        t.imageDetail = static_cast<float>(gen1.textureGen1Sharpening.textureGen1Detail);
        return Sdk::Texture(std::move(t));
    }
    if (std::optional<Sdk::TextureGen2> gen2 = textureGen2For(m)) {
        return Sdk::Texture(std::move(*gen2));
    }
    return std::nullopt;
}

// Separate from textureFor because the core descriptor holds a generation 2 texture directly, not
// the variant.
std::optional<Sdk::TextureGen2> textureGen2For(const StaticMetadata& m)
{
    if (!m.texture.textureGen2) {
        return std::nullopt;
    }
    Sdk::TextureGen2 t;
    t.temporalProcessingApplied = m.texture.temporalProcessingApplied;
    t.textureData = m.texture.textureGen2->textureGen2Data;
    return t;
}

// Tolerant conversion: missing optional values get a default or leave the descriptor's field as it
// was, so pass a fresh descriptor if old contents must not show through.
void toUlvoRawPictureTrackDescriptor(const StaticMetadata& m, Sdk::UlvoRawPictureTrackDescriptor& d)
{
    fillCommonFields(m, d);
    if (std::optional<std::string> model = imageProcessingModelFor(m)) {
        d.imageProcessingModel = std::move(*model);
    }
    if (std::optional<Sdk::Texture> texture = textureFor(m)) {
        d.texture = std::move(*texture);
    }
    d.colorFilterArrayLayout = Sdk::toString(m.sensorDevice.colorFilterArrayLayout);
    d.colorimetricDataSet = Sdk::toString(m.whiteBalance.colorimetricDataSetIdentifier);
    // Twelve-bit coding is assumed when none is stored, which is the state
    // applyUncompressedPictureTrackDescriptor leaves behind when it resets this field.
    d.pictureEssenceCoding = Sdk::toString(
        m.clipInfo.ulvoRawPictureEssenceCoding.value_or(Sdk::UlvorawPictureEssenceCoding::PictureCoding12bit));
    d.bitPackingType = Sdk::toString(Sdk::BitPackingType::Packed);
    fillPixelAspectRatio(m, d);
    // The fallback equals the version that StaticV3Converter writes for every header it converts.
    d.minimumRequiredImageProcessingVersion = m.processing.minimumRequiredImageProcessingVersion.value_or("2.10.0");
    if (m.processing.maxSampleValue) {
        d.maxSampleValue = low32(*m.processing.maxSampleValue);
    }
    fillTbcc(m, d);
    if (m.processing.imageProcessingModelParameterTables) {
        d.imageProcessingModelParametersDataArray = tableData(*m.processing.imageProcessingModelParameterTables);
    }
}

// Strict conversion: model, minimum version, maximum sample value, parameter tables and both base
// image sizes must be present. The checks are interleaved with the writes, so after a throw the
// descriptor is partly filled and should be discarded. With several values missing, the first
// check in this order decides the message.
void toUlvoCorePictureTrackDescriptor(const StaticMetadata& m, Sdk::UlvoCorePictureTrackDescriptor& d)
{
    fillCommonFields(m, d);
    std::optional<std::string> model = imageProcessingModelFor(m);
    if (!model) {
        mandatory("Image Processing Model");
    }
    d.imageProcessingModel = std::move(*model);
    // A generation 1 texture satisfies the model check above but has nothing to copy here, so
    // textureGen2 then keeps its former state.
    if (std::optional<Sdk::TextureGen2> gen2 = textureGen2For(m)) {
        d.textureGen2 = std::move(*gen2);
    }
    d.colorimetricDataSet = Sdk::toString(m.whiteBalance.colorimetricDataSetIdentifier);
    fillPixelAspectRatio(m, d);
    if (!m.processing.minimumRequiredImageProcessingVersion) {
        mandatory("Minimum Required Image Processing Version");
    }
    d.minimumRequiredImageProcessingVersion = *m.processing.minimumRequiredImageProcessingVersion;
    if (!m.processing.maxSampleValue) {
        mandatory("Max Sample Value");
    }
    d.maxSampleValue = low32(*m.processing.maxSampleValue);
    fillTbcc(m, d);
    if (!m.processing.imageProcessingModelParameterTables) {
        mandatory("Image Processing Model Parameter Tables");
    }
    d.imageProcessingModelParametersDataArray = tableData(*m.processing.imageProcessingModelParameterTables);
    if (!m.imageSize.baseImageSampledSize) {
        mandatory("Base Image Sampled Size");
    }
    // Bound only after the check above, as dereferencing an empty optional is undefined.
    const Metadata::Rectangle& sampled = *m.imageSize.baseImageSampledSize;
    d.baseImageSampledXOffset = low32(sampled.left);
    d.baseImageSampledYOffset = low32(sampled.top);
    d.baseImageSampledWidth = low32(sampled.width);
    d.baseImageSampledHeight = low32(sampled.height);
    if (!m.imageSize.baseImageStoredSize) {
        mandatory("Base Image Stored Size");
    }
    d.baseImageStoredWidth = low32(m.imageSize.baseImageStoredSize->width);
    d.baseImageStoredHeight = low32(m.imageSize.baseImageStoredSize->height);
}

void toUncompressedPictureTrackDescriptor(const StaticMetadata& m, Sdk::UncompressedPictureTrackDescriptor& d)
{
    fillCommonFields(m, d);
    // Assigned as optionals, so metadata without a texture set clears both the model and the
    // texture, unlike the raw conversion, which leaves its fields alone.
    d.imageProcessingModel = imageProcessingModelFor(m);
    d.texture = textureFor(m);
    d.colorimetricDataSet = Sdk::toString(m.whiteBalance.colorimetricDataSetIdentifier);
    // The same format is the one for which the way back sets a component depth of 12.
    d.pixelFormat = m.application.pixelFormat.value_or(PixelFormat::AYCbCrUShortInterleaved);
    d.videoRenderingVersion = m.color.videoRenderingVersion;
    if (m.processing.maxSampleValue) {
        d.maxSampleValue = low32(*m.processing.maxSampleValue);
    }
}

void toVideoPictureTrackDescriptor(const StaticMetadata& m, Sdk::VideoPictureTrackDescriptor& d)
{
    fillCommonFields(m, d);
    d.videoCodec = m.clipInfo.videoCodec;
}

void applyUncompressedPictureTrackDescriptor(const Sdk::UncompressedPictureTrackDescriptor& d, StaticMetadata& m)
{
    applyCommonFields(d, m);
    // Created only when absent, so that an existing block keeps its other contents, such as the
    // identification list.
    if (!m.mxfMetadata) {
        m.mxfMetadata.emplace();
    }
    Metadata::NativePictureEssenceDescriptor& native = m.mxfMetadata->nativePictureEssenceDescriptor;
    // Stored whatever the curve is, and read back with priority by fillCommonFields.
    native.colorSpace = d.colorSpace;
    if (d.texture) {
        applyTexture(*d.texture, true, m);
    }
    // Runs after applyCommonFields, so a model given here replaces the one decoded there.
    if (d.imageProcessingModel) {
        m.processing.imageProcessingModel = DalvLib::fromString<Metadata::ImageProcessingModel>(*d.imageProcessingModel);
    }
    if (d.colorimetricDataSet) {
        m.whiteBalance.colorimetricDataSetIdentifier =
            Sdk::fromString<Sdk::ColorimetricDataSetIdentifier>(*d.colorimetricDataSet);
    }
    m.application.pixelFormat = d.pixelFormat;
    // Other pixel formats leave the depth at its earlier value.
    if (d.pixelFormat == PixelFormat::AYCbCrUShortInterleaved) {
        native.componentDepth = 12;
    }
    m.color.videoRenderingVersion = d.videoRenderingVersion;
    // The picture is no longer raw, so a raw coding left from the source clip would describe data
    // that isn't there.
    m.clipInfo.ulvoRawPictureEssenceCoding.reset();
    if (d.maxSampleValue) {
        m.processing.maxSampleValue = *d.maxSampleValue;
    }
    // Has to come after applyCommonFields, which may have put the picture's own colour space into
    // the same field; an explicit source space overrides that.
    if (d.sourceColorSpace) {
        m.color.sceneColorEncoding = toSceneColorEncoding(*d.sourceColorSpace);
    }
}

// The enum texts read here are the ones toUlvoRawPictureTrackDescriptor writes with Sdk::toString,
// so both directions depend on the same text tables.
void applyUlvoRawPictureTrackDescriptor(const Sdk::UlvoRawPictureTrackDescriptor& d, StaticMetadata& m)
{
    applyCommonFields(d, m);
    applyTexture(d.texture, false, m);
    m.sensorDevice.colorFilterArrayLayout = Sdk::fromString<Sdk::ColorFilterArrayLayout>(d.colorFilterArrayLayout);
    m.whiteBalance.colorimetricDataSetIdentifier =
        Sdk::fromString<Sdk::ColorimetricDataSetIdentifier>(d.colorimetricDataSet);
    m.clipInfo.ulvoRawPictureEssenceCoding = Sdk::fromString<Sdk::UlvorawPictureEssenceCoding>(d.pictureEssenceCoding);
    applyRawOrCoreCommon(d, m);
    if (d.imageProcessingModelParametersDataArray) {
        applyTables(*d.imageProcessingModelParametersDataArray, m);
    }
    // Unconditional, so the scene encoding follows the descriptor even for the curves
    // applyCommonFields passes over.
    m.color.sceneColorEncoding = toSceneColorEncoding(d.colorSpace);
}

void applyUlvoCorePictureTrackDescriptor(const Sdk::UlvoCorePictureTrackDescriptor& d, StaticMetadata& m)
{
    applyCommonFields(d, m);
    m.whiteBalance.colorimetricDataSetIdentifier =
        Sdk::fromString<Sdk::ColorimetricDataSetIdentifier>(d.colorimetricDataSet);
    applyRawOrCoreCommon(d, m);
    // The table list is a plain vector in the core descriptor, so it is passed without the
    // presence test that the raw path needs.
    applyTables(d.imageProcessingModelParametersDataArray, m);
    m.color.sceneColorEncoding = toSceneColorEncoding(d.colorSpace);
    // Positional again: height, left, top, width, and height before width in the size below.
    m.imageSize.baseImageSampledSize = Metadata::Rectangle{d.baseImageSampledHeight, d.baseImageSampledXOffset,
                                                           d.baseImageSampledYOffset, d.baseImageSampledWidth};
    m.imageSize.baseImageStoredSize = Metadata::Dimensions{d.baseImageStoredHeight, d.baseImageStoredWidth};
}

} // namespace DalvLib::StaticSdkConverter
