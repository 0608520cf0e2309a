/*
 * Converts clip-level metadata between the library's StaticMetadata and the C records of the
 * ulvomxf library, in both directions. Reading starts in toStaticMetadata, which requires two
 * subdescriptors and then fills one section after another through small helpers. Writing starts in
 * toMxfPictureEssenceDescriptor, which builds the descriptor, three heap blocks, the sound list,
 * the timecode and the identifications. Raw arrays inside those blocks belong to the block and are
 * freed by its deleter, so allocation order and counts matter. Values with no neutral field travel
 * through the optional mxfMetadata section and are written back from there.
 */
#include "DalvLib/Metadata/Converter/StaticMxfConverter.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Metadata/Converter/MxfConverterUtils.h"
#include "DalvLib/Metadata/V3Converters.h"
#include "DalvLib/ToString.h"

#include "ulvomxf/keys.h"
#include "ulvomxf/util.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace DalvLib::StaticMxfConverter {

using namespace Metadata;
using namespace MxfConverterUtils;

namespace {

// Both pointers must lead to 16 readable bytes, the length of a universal label.
bool sameUl(const std::uint8_t* a, const std::uint8_t* b)
{
    return std::memcmp(a, b, 16) == 0;
}

// A label of 16 zero bytes stands for "not set" in readNativePicture, which then leaves the color
// space empty instead of converting it.
bool isZeroUl(const std::uint8_t* ul)
{
    return std::all_of(ul, ul + 16, [](std::uint8_t b) { return b == 0; });
}

// Bytes of a block the library filled; a length without data is refused rather than read.
Bytes blockBytes(const ulvomxf_data_block_t& block, const char* what)
{
    // Length is tested before the pointer, so an empty block with a null pointer is a normal empty
    // result and not an error.
    if (block.length == 0)
        return {};
    if (block.data == nullptr)
        DALV_THROW(INVALID_VALUE, "MXF record " << what << " holds " << block.length << " bytes without data.");
    return Bytes(block.data, block.data + block.length);
}

std::optional<std::string> optionalText(const ulvomxf_opt_utf16_t& item)
{
    // Only the exact value 1 counts as present. The readers in this file test optional items the
    // same way, so any other flag value reads as absent.
    if (item.present != 1)
        return std::nullopt;
    return utf16ToString(item.value);
}

std::optional<std::int64_t> optionalNumber(const ulvomxf_opt_u32_t& item)
{
    if (item.present != 1)
        return std::nullopt;
    // Widening to 64 bits keeps the full unsigned range: 4294967295 stays positive, where a 32-bit
    // signed type could not hold it.
    return std::int64_t{item.value};
}

// A count of the library record checked against the array it indexes.
void checkCount(std::size_t count, std::size_t capacity, const char* what)
{
    // A count equal to the capacity passes, since the loops stop below the count. Call this before
    // indexing a fixed array with a count from the record, or the loop could run past the array.
    if (count > capacity)
        DALV_THROW(INVALID_VALUE, "MXF record holds " << count << " " << what << ", more than its " << capacity
                                                      << " slots.");
}

// Names a label through the library's key table; ulFromName does the reverse when writing. A label
// without a key or a name throws, and member only serves to say in the message which field was
// affected.
std::string itemName(const std::uint8_t* ul, const char* member)
{
    const ulvomxf_key_t* key = ulvomxf_key_from_ul_get(ul);
    if (key == nullptr || key->item_name == nullptr)
        DALV_THROW(INVALID_VALUE, "Invalid UL '" << ulToString(ul) << "' for " << member << ".");
    return key->item_name;
}

Sdk::ColorSpace colorSpaceOf(const ulvomxf_color_encoding_t& encoding)
{
    Sdk::ColorSpace space;
    // Primaries and white point are two halves of one label, so both lookups get the same bytes.
    // colorEncodingOf joins them again when writing.
    space.colorPrimaries = colorPrimariesFromUl(encoding.primaries_and_white_point);
    space.whitePoint = whitePointFromUl(encoding.primaries_and_white_point);
    space.transferCurve = transferCurveFromUl(encoding.transfer_function);
    return space;
}

void readSensorDevice(const ulvomxf_image_essence_processing_subdescriptor_t& processing,
                      const ulvomxf_clip_subdescriptor_t& clip, SensorDevice& device)
{
    const ulvomxf_sensor_characteristics_t& sensor = clip.sensor_characteristics;
    // An absent layout reads as None. buildProcessing marks the item present for every layout,
    // None included, so a clip that came without the item is written with it.
    device.colorFilterArrayLayout = processing.cfa_layout.present == 1
                                        ? colorFilterArrayLayoutFromUl(processing.cfa_layout.value)
                                        : Sdk::ColorFilterArrayLayout::None;
    device.sensorDimensions.height = sensor.overall_sensor_dimensions.sensor_height;
    device.sensorDimensions.width = sensor.overall_sensor_dimensions.sensor_width;
    device.sensorName = utf16ToString(sensor.sensor_name);
    device.sensorPixelPitch = sensor.sensor_pixel_pitch;
}

void readSensorState(const ulvomxf_image_essence_processing_subdescriptor_t& processing,
                     const ulvomxf_clip_subdescriptor_t& clip, const ulvomxf_texture_processing_subdescriptor_t* texture,
                     SensorStateStatic& state)
{
    const ulvomxf_sensor_characteristics_t& sensor = clip.sensor_characteristics;
    const ulvomxf_rectangle_t& rect = sensor.sensor_acquisition_rectangle;
    // The braces follow the member order of the neutral rectangle: height, left, top, width. The
    // MXF rectangle has a different order, top, left, width, height, which buildClip uses; mixing
    // the two would compile and swap values without warning.
    state.acquisitionRect = {rect.height, rect.left_offset, rect.top_offset, rect.width};
    // The burst flag is stored in the texture block, although it belongs to the sensor state here.
    // A clip without that block reads as false, and buildTexture puts the flag back in the same
    // place.
    state.burstDenoise = texture != nullptr && texture->burst_noise_reduction_applied != 0;
    // Flop is the horizontal mirror and flip the vertical one. An absent item stays empty, which
    // keeps "not stated" apart from a stated 0.
    state.imageReversal.horizontal =
        processing.flop.present == 1 ? std::optional<std::int64_t>(processing.flop.value) : std::nullopt;
    state.imageReversal.vertical =
        processing.flip.present == 1 ? std::optional<std::int64_t>(processing.flip.value) : std::nullopt;
    // The mask exists only if its data item is present; the active flag alone does not create one.
    if (sensor.sensor_user_pixel_mask_data.present == 1) {
        UserPixelMasking masking;
        masking.userPixelMaskActive = sensor.sensor_user_pixel_mask_active != 0;
        masking.userPixelMaskData = blockBytes(sensor.sensor_user_pixel_mask_data.value, "sensor_user_pixel_mask_data");
        state.userPixelMasking = std::move(masking);
    } else {
        // The state may come in already filled, so an old mask is cleared and cannot pass for one
        // of this clip.
        state.userPixelMasking.reset();
    }
    // No value for this is read from the records, so it is emptied and does not keep what the
    // caller's object held.
    state.exposureIndex.reset();
}

void readClipInfo(const ulvomxf_picture_essence_descriptor& picture,
                  const ulvomxf_image_essence_processing_subdescriptor_t& processing,
                  std::span<const std::uint8_t> creationDate, std::uint64_t clipDuration, std::uint64_t startTimecode,
                  std::span<const std::uint8_t> umid, ClipInfo& info)
{
    info.videoCodec = videoCodecFromUl(picture.picture_essence_coding);
    // The codec has to be decoded first, because only the two Ulvoraw codecs carry a finer coding
    // in the same label. For other codecs the finer coding is cleared, so that a reused object
    // does not combine a new codec with an old coding.
    if (info.videoCodec == VideoCodec::UlvorawVrx || info.videoCodec == VideoCodec::UlvorawUncompressed)
        info.ulvoRawPictureEssenceCoding = ulvorawPictureEssenceCodingFromUl(picture.picture_essence_coding);
    else
        info.ulvoRawPictureEssenceCoding.reset();
    info.clipCreationTime = timestampToString(creationDate.data(), creationDate.size());
    info.clipDuration = static_cast<std::int64_t>(clipDuration);
    info.clipStartFrameNumber = static_cast<std::int64_t>(startTimecode);
    info.clipUMID = MetadataConverterUtils::umidToString(umid.data(), umid.size());
    info.videoCodecVersion = optionalText(processing.video_codec_version);
}

ImageSize readImageSize(const ulvomxf_picture_essence_descriptor& p,
                        const ulvomxf_image_essence_processing_subdescriptor_t& processing)
{
    ImageSize size;
    size.storedSize = {p.stored_height, p.stored_width};
    // In the neutral rectangle the x offset is left and the y offset is top. The order is again
    // height, left, top, width.
    size.sampledRect = {p.sampled_height, p.sampled_x_offset, p.sampled_y_offset, p.sampled_width};
    size.displayRect = {mxfRationalToString(p.aspect_ratio), p.display_height, p.display_x_offset, p.display_y_offset,
                        p.display_width};
    size.frameLayout = frameLayoutFromMxf(p.frame_layout);
    // Gives 0 for an absent item. It is used once at least one item of a group is present, so a
    // partly filled group still yields a whole structure.
    const auto value = [](const ulvomxf_opt_u32_t& item) { return std::int64_t{item.present == 1 ? item.value : 0}; };
    // One present item is enough to create the size. With a height of 2160 and no width the result
    // is 2160 by 0; with neither, the optional stays empty and nothing is written back for it.
    if (processing.base_image_stored_height.present == 1 || processing.base_image_stored_width.present == 1)
        size.baseImageStoredSize = Dimensions{value(processing.base_image_stored_height),
                                              value(processing.base_image_stored_width)};
    if (processing.base_image_sampled_height.present == 1 || processing.base_image_sampled_x_offset.present == 1 ||
        processing.base_image_sampled_y_offset.present == 1 || processing.base_image_sampled_width.present == 1)
        size.baseImageSampledSize =
            Rectangle{value(processing.base_image_sampled_height), value(processing.base_image_sampled_x_offset),
                      value(processing.base_image_sampled_y_offset), value(processing.base_image_sampled_width)};
    return size;
}

std::vector<Bytes> tbccDataSets(const ulvomxf_tbcc_data_set_t& tbcc, const char* what)
{
    // The count comes from the record and drives the loop below, so it is held against the real
    // number of slots first. The label ends up in the message.
    checkCount(tbcc.count, std::size(tbcc.data), what);
    std::vector<Bytes> sets;
    for (std::uint32_t i = 0; i < tbcc.count; ++i)
        sets.push_back(blockBytes(tbcc.data[i], what));
    return sets;
}

Color readColor(const ulvomxf_color_processing_t& cp)
{
    Color color;
    // Index 0, 1 and 2 are red, green and blue, the same order in which buildClip writes the
    // triples.
    color.cdl.cdlSlope = {cp.cdl_slope[0], cp.cdl_slope[1], cp.cdl_slope[2]};
    color.cdl.cdlOffset = {cp.cdl_offset[0], cp.cdl_offset[1], cp.cdl_offset[2]};
    color.cdl.cdlPower = {cp.cdl_power[0], cp.cdl_power[1], cp.cdl_power[2]};
    color.cdl.cdlSaturation = cp.cdl_saturation;
    color.lookApplied = cp.color_look_applied != 0;
    color.lookInfo.lookFilename = optionalText(cp.look_file_name);
    color.lookInfo.lookIntensity = optionalNumber(cp.look_intensity);
    color.lookInfo.lookModified = cp.look_modified != 0;
    color.lookInfo.lookNote = optionalText(cp.look_note);

    // Every used slot is copied, so the count has to fit the array before the loop starts. The
    // neutral list owns its data afterwards and no longer depends on the record.
    checkCount(cp.lut_3d_count, std::size(cp.lut_3ds), "3D LUTs");
    for (std::uint32_t i = 0; i < cp.lut_3d_count; ++i) {
        const ulvomxf_lut3d_t& in = cp.lut_3ds[i];
        Lut3D lut;
        lut.lut3DData = blockBytes(in.lut_3d_data, "lut_3d_data");
        lut.lut3DID = optionalText(in.identifier);
        lut.lut3DMeshPoints = in.mesh_points_per_channel;
        lut.lut3DNormalization = {in.normalization_gain, in.normalization_offset};
        lut.lut3DScalingFactor = in.scaling_factor;
        lut.lut3DSourceColorSpace = colorSpaceOf(in.source_color_encoding);
        lut.lut3DTargetColorSpace = colorSpaceOf(in.target_color_encoding);
        color.lut3D.push_back(std::move(lut));
    }

    // The scene encoding is kept in three named members and not as a ColorSpace, so it is taken
    // apart here rather than through colorSpaceOf.
    const ulvomxf_color_encoding_t& scene = cp.scene_color_encoding;
    color.sceneColorEncoding.sceneColorEncodingPrimaries = colorPrimariesFromUl(scene.primaries_and_white_point);
    color.sceneColorEncoding.sceneColorEncodingWhitePoint = whitePointFromUl(scene.primaries_and_white_point);
    color.sceneColorEncoding.sceneColorEncodingTransferCurve = transferCurveFromUl(scene.transfer_function);

    // Data sets in either direction create the structure. If both counts are 0 the optional stays
    // empty, whatever the filter count says.
    if (cp.forward_tbcc.count != 0 || cp.inverse_tbcc.count != 0) {
        // The filter count is the length of the maps, separate from the number of data sets. With
        // 3 data sets and 8 filters, 8 map bytes are copied, so this count needs its own check.
        checkCount(cp.nd_filter_count, std::size(cp.forward_tbcc.map), "TBCC filter map bytes");
        Tbcc& tbcc = color.tbcc.emplace();
        tbcc.tbccForwardDataSets = tbccDataSets(cp.forward_tbcc, "forward TBCC data sets");
        tbcc.tbccForwardFilterMap.assign(cp.forward_tbcc.map, cp.forward_tbcc.map + cp.nd_filter_count);
        // The inverse part stays unset if there are no inverse sets, so the writer can tell "none"
        // from an empty list.
        if (cp.inverse_tbcc.count != 0) {
            tbcc.tbccInverseDataSets = tbccDataSets(cp.inverse_tbcc, "inverse TBCC data sets");
            tbcc.tbccInverseFilterMap.emplace(cp.inverse_tbcc.map, cp.inverse_tbcc.map + cp.nd_filter_count);
        }
    }
    color.videoRenderingVersion = optionalText(cp.video_rendering_version);
    return color;
}

Processing readProcessing(const ulvomxf_image_essence_processing_subdescriptor_t& p)
{
    Processing processing;
    // Labels of generation 2 and 3 are recognised; every other label, known or not, is taken as
    // generation 1.
    if (sameUl(p.image_processing_model, ulvomxf_key_image_processing_generation_2.ul))
        processing.imageProcessingModel = ImageProcessingModel::ImageProcessingGen2;
    else if (sameUl(p.image_processing_model, ulvomxf_key_image_processing_generation_3.ul))
        processing.imageProcessingModel = ImageProcessingModel::ImageProcessingGen3;
    else
        processing.imageProcessingModel = ImageProcessingModel::ImageProcessingGen1;
    processing.imageProcessingVersion = optionalText(p.image_processing_version);
    processing.minimumRequiredImageProcessingVersion = optionalText(p.minimum_required_image_processing_version);
    checkCount(p.model_parameter_table_count, std::size(p.tables), "parameters tables");
    // The list is created only if there is at least one table, so an empty optional means the
    // record had none.
    if (p.model_parameter_table_count != 0) {
        auto& tables = processing.imageProcessingModelParameterTables.emplace();
        for (std::uint32_t i = 0; i < p.model_parameter_table_count; ++i) {
            ImageProcessingModelParametersTable table;
            table.imageProcessingModelParametersName = utf16ToString(p.tables[i].name);
            table.imageProcessingModelParametersVersion = utf16ToString(p.tables[i].version);
            table.imageProcessingModelParametersData = blockBytes(p.tables[i].data, "parameters_data");
            tables.push_back(std::move(table));
        }
    }
    processing.blackLevelOffset = optionalNumber(p.black_level_offset);
    processing.maxSampleValue = optionalNumber(p.max_sample_value);
    return processing;
}

void readWhiteBalance(const ulvomxf_image_essence_processing_subdescriptor_t& p, const ulvomxf_clip_subdescriptor_t& clip,
                      WhiteBalanceStatic& wb)
{
    wb.colorimetricDataSetIdentifier = colorimetricDataSetFromUl(p.colorimetric_data_set_identifier);
    // Absent calibration data becomes an empty byte list, and buildProcessing turns an empty list
    // back into an absent item. A present but empty block therefore does not survive a round trip.
    wb.unitCalibrationData = p.unit_calibration_data.present == 1
                                 ? blockBytes(p.unit_calibration_data.value, "unit_calibration_data")
                                 : Bytes{};
    // The records read here supply no type, so an earlier value is dropped.
    wb.unitCalibrationDataType.reset();
    wb.whiteBalanceApplied = clip.color_processing.white_balance_applied != 0;
}

// Collects the fields that picture and sound descriptors have in common. Both labels must be known
// to the library, otherwise itemName throws and the whole conversion ends.
NativeFileDescriptor readFile(const std::uint8_t* descriptorUl, std::uint32_t linkedTrackId,
                              const std::uint8_t* essenceContainer, std::string sampleRate)
{
    NativeFileDescriptor file;
    file.descriptorUl = itemName(descriptorUl, "descriptor_ul");
    file.linkedTrackId = linkedTrackId;
    file.essenceContainer = itemName(essenceContainer, "essence_container");
    file.sampleRate = std::move(sampleRate);
    return file;
}

// Works for the differently typed optional records of the library, which share the members present
// and value. T is the type of the neutral field; for bool, any nonzero value becomes true.
template <typename T, typename Opt>
std::optional<T> optionalItem(const Opt& item)
{
    if (item.present != 1)
        return std::nullopt;
    return static_cast<T>(item.value);
}

// Returns nothing unless the essence container is one of the two compared here and at least one
// item is present. An empty optional thus covers both "other container" and "no details given".
std::optional<NativeMpeg> readMpeg(const ulvomxf_picture_essence_descriptor& p)
{
    NativeMpeg mpeg;
    const bool isMpeg = sameUl(p.essence_container, ulvomxf_key_mxf_gc_frame_wrapped_mpeg_es_videostream_0_sid.ul);
    const bool isProRes =
        sameUl(p.essence_container, ulvomxf_key_mxf_gc_frame_wrapped_essence_container_prores_picture.ul);
    if (!isMpeg && !isProRes)
        return std::nullopt;
    // These six items are read for both containers. The group below is read for MPEG only, so a
    // ProRes clip leaves those members empty even if the record has them set.
    mpeg.colorSiting = optionalItem<std::uint8_t>(p.color_siting);
    mpeg.reversedByteOrder = optionalItem<bool>(p.reversed_byte_order);
    mpeg.paddingBits = optionalItem<std::uint16_t>(p.padding_bits);
    mpeg.blackRefLevel = optionalItem<std::uint32_t>(p.black_ref_level);
    mpeg.whiteRefLevel = optionalItem<std::uint32_t>(p.white_ref_level);
    mpeg.colorRange = optionalItem<std::uint32_t>(p.color_range);
    // Tests whether each optional is filled, not its value, so a stated false or 0 still counts as
    // a detail.
    bool any = mpeg.colorSiting || mpeg.reversedByteOrder || mpeg.paddingBits || mpeg.blackRefLevel ||
               mpeg.whiteRefLevel || mpeg.colorRange;
    if (isMpeg) {
        mpeg.activeFormatDescriptor = optionalItem<std::uint8_t>(p.active_format_descriptor);
        mpeg.imageAlignmentOffset = optionalItem<std::uint8_t>(p.image_alignment_offset);
        mpeg.fieldDominance = optionalItem<std::uint8_t>(p.field_dominance);
        mpeg.singleMpegSequenceFlag = optionalItem<bool>(p.single_mpeg_sequence);
        mpeg.constantBFrameFlag = optionalItem<bool>(p.constant_b_frames);
        mpeg.codedContentType = optionalItem<std::uint8_t>(p.coded_content_type);
        mpeg.lowDelayFlag = optionalItem<bool>(p.low_delay);
        mpeg.closedGopFlag = optionalItem<bool>(p.closed_gop);
        mpeg.identicalGopFlag = optionalItem<bool>(p.identical_gop);
        mpeg.maximumGop = optionalItem<std::uint16_t>(p.max_gop);
        mpeg.bPictureCount = optionalItem<std::uint16_t>(p.b_picture_count);
        mpeg.bitRate = optionalItem<std::uint32_t>(p.bit_rate);
        mpeg.profileAndLevel = optionalItem<std::uint8_t>(p.profile_and_level);
        any = any || mpeg.activeFormatDescriptor || mpeg.imageAlignmentOffset || mpeg.fieldDominance ||
              mpeg.singleMpegSequenceFlag || mpeg.constantBFrameFlag || mpeg.codedContentType || mpeg.lowDelayFlag ||
              mpeg.closedGopFlag || mpeg.identicalGopFlag || mpeg.maximumGop || mpeg.bPictureCount || mpeg.bitRate ||
              mpeg.profileAndLevel;
    }
    if (!any)
        return std::nullopt;
    return mpeg;
}

NativePictureEssenceDescriptor readNativePicture(const ulvomxf_picture_essence_descriptor& p)
{
    NativePictureEssenceDescriptor native;
    native.file = readFile(p.descriptor_ul, p.linked_track_id, p.essence_container, mxfRationalToString(p.sample_rate));
    // Treats a present 0 like an absent item, so an offset of 0 comes back empty. The return type
    // is taken from the item's own value, which lets one helper serve fields of different types.
    // fillDescriptor applies the same rule when writing.
    const auto nonZero = [](const auto& item) -> std::optional<std::remove_cvref_t<decltype(item.value)>> {
        if (item.present != 1 || item.value == 0)
            return std::nullopt;
        return item.value;
    };
    native.storedF2Offset = nonZero(p.stored_f2_offset);
    native.displayF2Offset = nonZero(p.display_f2_offset);
    native.imageStartOffset = nonZero(p.image_start_offset);
    native.imageEndOffset = nonZero(p.image_end_offset);
    // Both labels are needed for a color space. If either is all zero, the optional stays empty
    // and no lookup is tried.
    if (!isZeroUl(p.color_primaries) && !isZeroUl(p.transfer_characteristic)) {
        Sdk::ColorSpace space;
        space.colorPrimaries = colorPrimariesFromUl(p.color_primaries);
        space.whitePoint = whitePointFromUl(p.color_primaries);
        space.transferCurve = transferCurveFromUl(p.transfer_characteristic);
        native.colorSpace = space;
    }
    native.videoLineMap = {static_cast<std::uint32_t>(p.video_line_map[0]),
                           static_cast<std::uint32_t>(p.video_line_map[1])};
    native.componentDepth = p.component_depth;
    // The number is checked before the cast, because the enum conversion itself accepts anything.
    // 0, 1 and 2 pass; -1 and 3 throw.
    if (p.descriptor_type < 0 || p.descriptor_type > 2)
        DALV_THROW(INVALID_VALUE, "Invalid picture essence descriptor type " << p.descriptor_type << ".");
    // The type is stored as text; fillDescriptor parses it back into the number.
    native.type = ToString(static_cast<PictureEssenceDescriptorType>(p.descriptor_type));
    // Sampling, coding equations and MPEG details are read for the coded type alone. Other types
    // leave coded empty, and the writer then leaves the matching fields at zero.
    if (p.descriptor_type == ULVOMXF_DESCRIPTOR_CODED) {
        NativeCoded& coded = native.coded.emplace();
        coded.signalStandard = p.signal_standard;
        coded.horizontalSubsampling = p.horizontal_subsampling;
        coded.verticalSubsampling = p.vertical_subsampling;
        coded.alphaSampleDepth = optionalItem<std::uint8_t>(p.alpha_sample_depth);
        // A present value that does not begin with byte 0x06 is skipped, so the optional stays
        // empty and the label lookup is not tried.
        if (p.coding_equations.present == 1 && p.coding_equations.value[0] == 0x06)
            coded.codingEquations = codingEquationsFromUl(p.coding_equations.value);
        coded.mpeg = readMpeg(p);
    }
    return native;
}

NativeIdentification readIdentification(const ulvomxf_identification_t& in)
{
    NativeIdentification id;
    id.thisGenerationUid = ulToString(in.this_generation_uid);
    id.companyName = utf16ToString(in.company_name);
    id.productName = utf16ToString(in.product_name);
    // The version is optional and signalled by a flag beside it. emplace creates the target first,
    // and versionToString fills it in place.
    if (in.product_version_present == 1)
        versionToString(id.applicationVersion.emplace(), in.product_version);
    id.versionString = utf16ToString(in.version_string);
    id.productUid = ulToString(in.product_uid);
    id.modificationDate = timestampToString(in.modification_date, sizeof in.modification_date);
    if (in.toolkit_version_present == 1)
        versionToString(id.toolkitVersion.emplace(), in.toolkit_version);
    return id;
}

MxfGenericData readGenericData(const ulvomxf_picture_essence_descriptor& p,
                               const ulvomxf_image_essence_processing_subdescriptor_t& processing,
                               const ulvomxf_clip_subdescriptor_t& clip, const ulvomxf_timecode_descriptor_t& timecode,
                               std::span<const ulvomxf_identification_t> identifications,
                               std::span<const ulvomxf_sound_essence_descriptor_t> sounds)
{
    MxfGenericData data;
    data.nativePictureEssenceDescriptor = readNativePicture(p);
    const ulvomxf_color_processing_t& cp = clip.color_processing;
    // readColor makes the same check, but this function indexes the array on its own and so does
    // not depend on being called after it.
    checkCount(cp.lut_3d_count, std::size(cp.lut_3ds), "3D LUTs");
    // The data layout has no place in the neutral LUT, so it is kept here with the identifier as
    // the link. A LUT without an identifier could not be matched again when writing and is left
    // out.
    for (std::uint32_t i = 0; i < cp.lut_3d_count; ++i)
        if (cp.lut_3ds[i].identifier.present == 1)
            data.nativeLutThreeDList.push_back(
                {ulToString(cp.lut_3ds[i].data_layout), utf16ToString(cp.lut_3ds[i].identifier.value)});
    // The subdescriptor's own label is kept by name, so that buildProcessing can restore it.
    data.nativePictureEssenceProcessingSubdescriptor = NativePictureEssenceProcessingSubdescriptor{
        itemName(processing.key, "subdescriptor_ul")};
    data.nativeTimecodeDescriptor.roundedTimecodeBase = timecode.rounded_timecode_base;
    // One entry per sound stream, in stream order. buildSounds later pairs channel i with entry i,
    // so this order must be kept.
    for (const ulvomxf_sound_essence_descriptor_t& s : sounds) {
        NativeSoundEssenceDescriptor sound;
        sound.file = readFile(s.descriptor_ul, s.linked_track_id, s.essence_container, mxfRationalToString(s.sample_rate));
        sound.lockedUnlocked = s.locked;
        sound.audioRefLevel = s.audio_ref_level;
        sound.blockAlign = s.block_align;
        sound.averageBytesPerSecond = s.average_bytes_per_second;
        sound.channelStatusMode = s.channel_status_mode;
        sound.fixedChannelStatusData = dataToString(s.fixed_channel_status_data, sizeof s.fixed_channel_status_data);
        data.nativeSoundEssenceDescriptorList.push_back(std::move(sound));
    }
    for (const ulvomxf_identification_t& id : identifications)
        data.nativeIdentificationList.push_back(readIdentification(id));
    return data;
}

Texture readTexture(const ulvomxf_texture_processing_subdescriptor_t& t)
{
    Texture texture;
    texture.temporalProcessingApplied = t.temporal_processing_applied != 0;
    texture.textureApplied = t.texture_applied != 0;
    // The key tells which member of the union is in use, so it is compared before either member is
    // touched. With any other key both generations stay empty and only the two flags are read.
    if (sameUl(t.key, ulvomxf_key_texture_gen1_processing_subdescriptor.ul)) {
        TextureGen1& gen1 = texture.textureGen1.emplace();
        gen1.textureGen1NoiseReduction.noiseReductionMode = noiseReductionModeFromMxf(t.u.gen1.noise_reduction_mode);
        // The strength is set only if the record states one, which keeps a missing strength apart
        // from a strength of 0.
        if (t.u.gen1.noise_reduction_strength.present == 1)
            gen1.textureGen1NoiseReduction.noiseReductionStrength = t.u.gen1.noise_reduction_strength.value;
        gen1.textureGen1Sharpening.textureGen1Detail = t.u.gen1.image_detail;
        gen1.textureGen1Sharpening.textureGen1Sharpness = t.u.gen1.image_sharpness;
    } else if (sameUl(t.key, ulvomxf_key_texture_gen2_processing_subdescriptor.ul)) {
        TextureGen2& gen2 = texture.textureGen2.emplace();
        gen2.textureGen2Data = blockBytes(t.u.gen2.texture_data, "texture_data");
        gen2.textureGen2Filename = optionalText(t.u.gen2.texture_file_name);
    }
    return texture;
}

} // namespace

// The target is filled in place. Missing mandatory parts are reported before anything is written
// to it, but an error thrown by a later helper leaves it partly updated, so a caller should not
// use it after an exception.
void toStaticMetadata(StaticMetadata& m, const ulvomxf_picture_essence_descriptor& picture,
                      const ulvomxf_timecode_descriptor_t& timecode,
                      std::span<const ulvomxf_identification_t> identifications,
                      std::span<const ulvomxf_sound_essence_descriptor_t> sounds,
                      std::span<const std::uint8_t> creationDate, std::uint64_t clipDuration,
                      std::uint64_t startTimecode, std::span<const std::uint8_t> umid)
{
    // Both blocks are dereferenced below, so null has to be ruled out here. The texture block is
    // optional and stays a pointer.
    if (picture.clip_subdescriptor == nullptr)
        DALV_THROW(INVALID_FORMAT, "MXF file misses the mandatory ULVO Clip SubDescriptor.");
    if (picture.image_essence_processing_subdescriptor == nullptr)
        DALV_THROW(INVALID_FORMAT, "MXF file misses the mandatory ULVO Picture Essence Processing SubDescriptor.");
    const ulvomxf_clip_subdescriptor_t& clip = *picture.clip_subdescriptor;
    const ulvomxf_image_essence_processing_subdescriptor_t& processing = *picture.image_essence_processing_subdescriptor;
    const ulvomxf_texture_processing_subdescriptor_t* texture = picture.texture_processing_subdescriptor;

    readSensorDevice(processing, clip, m.sensorDevice);
    readSensorState(processing, clip, texture, m.sensorState);
    readClipInfo(picture, processing, creationDate, clipDuration, startTimecode, umid, m.clipInfo);
    m.imageSize = readImageSize(picture, processing);
    m.color = readColor(clip.color_processing);
    m.processing = readProcessing(processing);
    readWhiteBalance(processing, clip, m.whiteBalance);
    m.mxfMetadata = readGenericData(picture, processing, clip, timecode, identifications, sounds);
    // Without a texture block the texture section is not touched and keeps what the caller passed
    // in.
    if (texture != nullptr)
        m.texture = readTexture(*texture);

    m.projectRate.dropframe = timecode.drop_frame != 0;
    m.projectRate.timebase = mxfRationalToString(timecode.edit_rate);

    // Three outcomes: a present 1 is CRC32C, any other present value is None, and an absent item
    // leaves the type empty.
    if (clip.image_checksum_type.present == 1)
        m.checksumStatic.checksumType =
            clip.image_checksum_type.value == 1 ? ImageChecksumType::CRC32C : ImageChecksumType::None;
    else
        m.checksumStatic.checksumType.reset();

    // The first stream supplies bit depth and sample rate for the whole clip, and the number of
    // streams becomes the channel count. The section is not touched if there are no streams.
    if (!sounds.empty()) {
        Audio& audio = m.audio.emplace();
        audio.audioBitDepth = sounds[0].quantization_bits;
        audio.audioChannels = static_cast<std::int64_t>(sounds.size());
        audio.audioCodec = "AES3";
        const ulvomxf_rational_t rate = sounds[0].sample_rate;
        // Whole-number division: 48000/1 gives 48000, and a fraction is cut off. A denominator of
        // 0 gives 0 instead of a division by zero. The exact rate survives as text in the native
        // sound list.
        audio.audioSampleRate = rate.denominator == 0 ? 0 : rate.numerator / rate.denominator;
    }
}


// Writing -------------------------------------------------------------------------------------------------

namespace {

// The writer takes at most this many sound streams.
constexpr std::int64_t kMaxSoundStreams = 8;

// The caller gets a raw array it must free with delete[]. Store the result at once in a block
// whose deleter knows the field, or an exception thrown in between leaks it.
ulvomxf_data_block_t copyBlock(const Bytes& bytes)
{
    // The record keeps the length in 32 bits, so a larger block is refused; a plain cast would
    // record a shorter length than the data has.
    if (bytes.size() > UINT32_MAX)
        DALV_THROW(INVALID_VALUE, "A block of " << bytes.size() << " bytes does not fit an MXF record.");
    ulvomxf_data_block_t block{};
    // An empty input still allocates a zero-length array, so the pointer is not null and needs
    // freeing like any other. Callers that want an absent item test for empty data first.
    block.data = new std::uint8_t[bytes.size()];
    if (!bytes.empty())
        std::memcpy(block.data, bytes.data(), bytes.size());
    block.length = static_cast<std::uint32_t>(bytes.size());
    return block;
}

// The flag is raised only after the text was converted. Without a text the field keeps its state,
// which is absent in the zeroed blocks used here.
void setText(ulvomxf_opt_utf16_t& field, const std::optional<std::string>& text)
{
    if (!text)
        return;
    field.value = stringToUtf16(*text);
    field.present = 1;
}

void setNumber(ulvomxf_opt_u32_t& field, const std::optional<std::int64_t>& value)
{
    if (!value)
        return;
    // The flag comes first in the record and the value second.
    field = {1, static_cast<std::uint32_t>(*value)};
}

// Counterpart of optionalItem: casts to whatever type the record's value has, so one helper serves
// flags, bytes and wider numbers. An empty optional leaves the field as it was.
template <typename Opt, typename T>
void setItem(Opt& field, const std::optional<T>& value)
{
    if (!value)
        return;
    field.present = 1;
    field.value = static_cast<decltype(field.value)>(*value);
}

// Looks a label up by its item name, the reverse of itemName. The output must have room for 16
// bytes. A name the library does not know throws instead of leaving a half-set label.
void ulFromName(std::uint8_t ul[16], const std::string& name, const char* member)
{
    if (ulvomxf_ul_from_item_name_get(ul, name.c_str()) != 0)
        DALV_THROW(INVALID_VALUE, "Invalid value '" << name << "' for " << member << ".");
}

void colorEncodingOf(ulvomxf_color_encoding_t& out, const Sdk::ColorSpace& space)
{
    // Two labels come out of three values, because primaries and white point share one.
    const auto [primaries, transfer] = colorSpaceToUls(space.colorPrimaries, space.whitePoint, space.transferCurve);
    std::memcpy(out.primaries_and_white_point, primaries.ul, 16);
    std::memcpy(out.transfer_function, transfer.ul, 16);
}

void fillDescriptor(const StaticMetadata& m, ulvomxf_picture_essence_descriptor& d)
{
    // Starting from a zeroed record drops everything of an earlier use, including the three
    // subdescriptor pointers. Fields not set below are therefore zero or absent.
    d = ulvomxf_picture_essence_descriptor{};
    const ImageSize& size = m.imageSize;
    d.aspect_ratio = mxfSignedRationalFromString(size.displayRect.aspectRatio);
    d.display_height = static_cast<std::uint32_t>(size.displayRect.height);
    d.display_width = static_cast<std::uint32_t>(size.displayRect.width);
    d.display_x_offset = static_cast<std::int32_t>(size.displayRect.left);
    d.display_y_offset = static_cast<std::int32_t>(size.displayRect.top);
    // A missing frame layout is written as 0, so it is not told apart from a layout whose MXF
    // number is 0.
    d.frame_layout = size.frameLayout ? frameLayoutToMxf(*size.frameLayout) : 0;
    d.sampled_width = static_cast<std::uint32_t>(size.sampledRect.width);
    d.sampled_height = static_cast<std::uint32_t>(size.sampledRect.height);
    d.sampled_x_offset = static_cast<std::int32_t>(size.sampledRect.left);
    d.sampled_y_offset = static_cast<std::int32_t>(size.sampledRect.top);
    d.stored_height = static_cast<std::uint32_t>(size.storedSize.height);
    d.stored_width = static_cast<std::uint32_t>(size.storedSize.width);
    // The codec alone is not enough for the Ulvoraw family, so the finer coding is passed along;
    // it is empty for other codecs.
    std::memcpy(d.picture_essence_coding,
                videoCodecToUl(m.clipInfo.videoCodec, m.clipInfo.ulvoRawPictureEssenceCoding).ul, 16);

    // The fields below exist only in the native section. Metadata without it ends here and leaves
    // them at zero, which is a valid outcome and not an error.
    if (!m.mxfMetadata)
        return;
    const NativePictureEssenceDescriptor& n = m.mxfMetadata->nativePictureEssenceDescriptor;
    // Same rule as on reading: an empty or zero offset leaves the item absent.
    const auto nonZero = [](auto& field, const auto& value) {
        if (value && *value != 0) {
            field.present = 1;
            field.value = *value;
        }
    };
    nonZero(d.stored_f2_offset, n.storedF2Offset);
    nonZero(d.display_f2_offset, n.displayF2Offset);
    nonZero(d.image_start_offset, n.imageStartOffset);
    nonZero(d.image_end_offset, n.imageEndOffset);
    // An empty name means that no label was recorded, so the zero label stays. Passing it on would
    // make the lookup decide what an empty name means.
    if (!n.file.descriptorUl.empty())
        ulFromName(d.descriptor_ul, n.file.descriptorUl, "descriptorUl");
    if (!n.file.essenceContainer.empty())
        ulFromName(d.essence_container, n.file.essenceContainer, "essenceContainer");
    // Only coded pictures have these members, so the record keeps its zeros for the other types.
    if (n.coded) {
        d.signal_standard = n.coded->signalStandard;
        d.horizontal_subsampling = n.coded->horizontalSubsampling;
        d.vertical_subsampling = n.coded->verticalSubsampling;
        setItem(d.alpha_sample_depth, n.coded->alphaSampleDepth);
        if (n.coded->codingEquations) {
            d.coding_equations.present = 1;
            std::memcpy(d.coding_equations.value, codingEquationsToUl(*n.coded->codingEquations).ul, 16);
        }
        // All items are offered without looking at the container. Those readMpeg left out are
        // empty optionals, and setItem skips them.
        if (const auto& mpeg = n.coded->mpeg) {
            setItem(d.active_format_descriptor, mpeg->activeFormatDescriptor);
            setItem(d.image_alignment_offset, mpeg->imageAlignmentOffset);
            setItem(d.field_dominance, mpeg->fieldDominance);
            setItem(d.color_siting, mpeg->colorSiting);
            setItem(d.reversed_byte_order, mpeg->reversedByteOrder);
            setItem(d.padding_bits, mpeg->paddingBits);
            setItem(d.black_ref_level, mpeg->blackRefLevel);
            setItem(d.white_ref_level, mpeg->whiteRefLevel);
            setItem(d.color_range, mpeg->colorRange);
            setItem(d.single_mpeg_sequence, mpeg->singleMpegSequenceFlag);
            setItem(d.constant_b_frames, mpeg->constantBFrameFlag);
            setItem(d.coded_content_type, mpeg->codedContentType);
            setItem(d.low_delay, mpeg->lowDelayFlag);
            setItem(d.closed_gop, mpeg->closedGopFlag);
            setItem(d.identical_gop, mpeg->identicalGopFlag);
            setItem(d.max_gop, mpeg->maximumGop);
            setItem(d.b_picture_count, mpeg->bPictureCount);
            setItem(d.bit_rate, mpeg->bitRate);
            setItem(d.profile_and_level, mpeg->profileAndLevel);
        }
    }
    d.linked_track_id = n.file.linkedTrackId;
    // An empty rate keeps the zeroed fraction; the parser is called only when there is text to
    // parse.
    if (!n.file.sampleRate.empty())
        d.sample_rate = mxfSignedRationalFromString(n.file.sampleRate);
    if (n.colorSpace) {
        const auto [primaries, transfer] =
            colorSpaceToUls(n.colorSpace->colorPrimaries, n.colorSpace->whitePoint, n.colorSpace->transferCurve);
        std::memcpy(d.color_primaries, primaries.ul, 16);
        std::memcpy(d.transfer_characteristic, transfer.ul, 16);
    }
    // The neutral side holds the lines as unsigned. The casts here undo the ones in
    // readNativePicture, so a negative line number returns with the same bits.
    d.video_line_map[0] = static_cast<std::int32_t>(n.videoLineMap[0]);
    d.video_line_map[1] = static_cast<std::int32_t>(n.videoLineMap[1]);
    d.component_depth = n.componentDepth;
    // An empty text leaves type 0 from the zeroed record.
    if (!n.type.empty())
        d.descriptor_type = static_cast<std::int32_t>(fromString<PictureEssenceDescriptorType>(n.type));
}

// Expects a zeroed output, since it appends at out.count. It does not check the room itself:
// checkTbccCapacity must have passed before.
void fillTbcc(ulvomxf_tbcc_data_set_t& out, const std::vector<Bytes>& sets, const std::vector<std::uint8_t>& map)
{
    for (const Bytes& set : sets) {
        out.data[out.count] = copyBlock(set);
        ++out.count; // counted as soon as it is owned, so the deleter frees it
    }
    // Map bytes past the given ones stay zero. Their number is not stored here; buildClip records
    // it once for the whole clip.
    std::copy(map.begin(), map.end(), out.map);
}

void checkTbccCapacity(const Tbcc& tbcc)
{
    // The empty record is used just for the sizes of its arrays, so the limits follow the
    // library's header and are not repeated as numbers.
    const ulvomxf_tbcc_data_set_t probe{};
    const auto check = [&](std::size_t count, std::size_t capacity, const char* what) {
        if (count > capacity)
            DALV_THROW(INVALID_VALUE, "Static metadata holds " << count << " " << what << ", more than the "
                                                               << capacity << " an MXF clip holds.");
    };
    check(tbcc.tbccForwardDataSets.size(), std::size(probe.data), "forward TBCC data sets");
    check(tbcc.tbccForwardFilterMap.size(), std::size(probe.map), "forward TBCC filter map bytes");
    // The inverse parts are optional and checked one by one, as one can be there without the
    // other.
    if (tbcc.tbccInverseDataSets)
        check(tbcc.tbccInverseDataSets->size(), std::size(probe.data), "inverse TBCC data sets");
    if (tbcc.tbccInverseFilterMap)
        check(tbcc.tbccInverseFilterMap->size(), std::size(probe.map), "inverse TBCC filter map bytes");
}

// Builds the clip block in an order that lets an exception at any point free what was allocated so
// far. Limits are checked first, then the zeroed block goes into its owner, and from then on each
// array is stored directly in the block.
std::unique_ptr<ulvomxf_clip_subdescriptor_t, ClipSubdescriptorDeleter> buildClip(const StaticMetadata& m)
{
    const ulvomxf_color_processing_t probe{};
    if (m.color.lut3D.size() > std::size(probe.lut_3ds))
        DALV_THROW(INVALID_VALUE, "Static metadata holds " << m.color.lut3D.size() << " 3D LUTs, more than the "
                                                           << std::size(probe.lut_3ds) << " an MXF clip holds.");
    if (m.color.tbcc)
        checkTbccCapacity(*m.color.tbcc);

    // The braces zero the block. The deleter depends on it: it calls delete[] on LUT and mask
    // pointers that may not have been filled, which is harmless for null only.
    std::unique_ptr<ulvomxf_clip_subdescriptor_t, ClipSubdescriptorDeleter> block(new ulvomxf_clip_subdescriptor_t{});
    ulvomxf_sensor_characteristics_t& sensor = block->sensor_characteristics;
    const Rectangle& rect = m.sensorState.acquisitionRect;
    // Follows the MXF order of top, left, width, height, unlike the neutral rectangle.
    sensor.sensor_acquisition_rectangle = {static_cast<std::uint16_t>(rect.top), static_cast<std::uint16_t>(rect.left),
                                           static_cast<std::uint16_t>(rect.width),
                                           static_cast<std::uint16_t>(rect.height)};
    sensor.overall_sensor_dimensions.sensor_width = toFloat(m.sensorDevice.sensorDimensions.width);
    sensor.overall_sensor_dimensions.sensor_height = toFloat(m.sensorDevice.sensorDimensions.height);
    sensor.sensor_name = stringToUtf16(m.sensorDevice.sensorName);
    sensor.sensor_pixel_pitch = toFloat(m.sensorDevice.sensorPixelPitch);
    if (const auto& masking = m.sensorState.userPixelMasking) {
        sensor.sensor_user_pixel_mask_active = masking->userPixelMaskActive ? 1 : 0;
        // Empty mask data leaves the item absent, and reading then returns no mask at all, so the
        // active flag written above is not seen again.
        if (!masking->userPixelMaskData.empty()) {
            sensor.sensor_user_pixel_mask_data.value = copyBlock(masking->userPixelMaskData);
            sensor.sensor_user_pixel_mask_data.present = 1;
        }
    }
    // Only CRC32C is written. None and an empty type both leave the item absent, so None reads
    // back as empty.
    if (m.checksumStatic.checksumType == ImageChecksumType::CRC32C)
        block->image_checksum_type = {1, 1};

    ulvomxf_color_processing_t& cp = block->color_processing;
    const Cdl& cdl = m.color.cdl;
    // The two arrays are parallel: entry i of triples goes to entry i of targets, which covers
    // slope, offset and power in one loop. Keep their order in step.
    const RgbValues* triples[] = {&cdl.cdlSlope, &cdl.cdlOffset, &cdl.cdlPower};
    float* targets[] = {cp.cdl_slope, cp.cdl_offset, cp.cdl_power};
    for (int i = 0; i < 3; ++i) {
        targets[i][0] = toFloat(triples[i]->r);
        targets[i][1] = toFloat(triples[i]->g);
        targets[i][2] = toFloat(triples[i]->b);
    }
    cp.cdl_saturation = toFloat(cdl.cdlSaturation);
    cp.color_look_applied = m.color.lookApplied ? 1 : 0;
    cp.look_modified = m.color.lookInfo.lookModified ? 1 : 0;
    setText(cp.look_file_name, m.color.lookInfo.lookFilename);
    setText(cp.look_note, m.color.lookInfo.lookNote);
    setNumber(cp.look_intensity, m.color.lookInfo.lookIntensity);
    const SceneColorEncoding& scene = m.color.sceneColorEncoding;
    colorEncodingOf(cp.scene_color_encoding, {scene.sceneColorEncodingPrimaries, scene.sceneColorEncodingWhitePoint,
                                              scene.sceneColorEncodingTransferCurve});
    setText(cp.video_rendering_version, m.color.videoRenderingVersion);
    // This flag belongs to white balance in the neutral data but sits in the color block of the
    // record, where readWhiteBalance picks it up.
    cp.white_balance_applied = m.whiteBalance.whiteBalanceApplied ? 1 : 0;

    if (const auto& tbcc = m.color.tbcc) {
        fillTbcc(cp.forward_tbcc, tbcc->tbccForwardDataSets, tbcc->tbccForwardFilterMap);
        // One count serves both maps, and it is taken from the forward map. The reader uses it as
        // the length of the inverse map as well.
        cp.nd_filter_count = static_cast<std::uint32_t>(tbcc->tbccForwardFilterMap.size());
        // The inverse direction needs its data sets and its map; with one of them missing, nothing
        // inverse is written.
        if (tbcc->tbccInverseDataSets && tbcc->tbccInverseFilterMap)
            fillTbcc(cp.inverse_tbcc, *tbcc->tbccInverseDataSets, *tbcc->tbccInverseFilterMap);
    }

    for (std::size_t i = 0; i < m.color.lut3D.size(); ++i) {
        const Lut3D& in = m.color.lut3D[i];
        ulvomxf_lut3d_t& out = cp.lut_3ds[i];
        out.lut_3d_data = copyBlock(in.lut3DData);
        // The count grows with each stored LUT, so it covers just the slots filled so far if a
        // later step throws. The deleter does not rely on it and visits every slot.
        cp.lut_3d_count = static_cast<std::uint32_t>(i + 1);
        setText(out.identifier, in.lut3DID);
        out.mesh_points_per_channel = static_cast<std::uint16_t>(in.lut3DMeshPoints);
        out.normalization_gain = toFloat(in.lut3DNormalization.gain);
        out.normalization_offset = toFloat(in.lut3DNormalization.offset);
        out.scaling_factor = static_cast<std::uint32_t>(in.lut3DScalingFactor);
        colorEncodingOf(out.source_color_encoding, in.lut3DSourceColorSpace);
        colorEncodingOf(out.target_color_encoding, in.lut3DTargetColorSpace);
        // Restores the data layout that readGenericData saved, found through the identifier. If
        // several entries have the same identifier the last one wins. Without an identifier or a
        // match, the layout stays zero.
        if (in.lut3DID && m.mxfMetadata)
            for (const NativeLutThreeD& native : m.mxfMetadata->nativeLutThreeDList)
                if (native.lutThreeDIdentifier == *in.lut3DID)
                    ulFromString(native.lut3dDataLayout, out.data_layout);
    }
    return block;
}

// Follows the same plan as buildClip: check the table limit, put a zeroed block into its owner,
// then attach arrays to it one at a time.
std::unique_ptr<ulvomxf_image_essence_processing_subdescriptor_t, ProcessingSubdescriptorDeleter>
buildProcessing(const StaticMetadata& m)
{
    const auto& tables = m.processing.imageProcessingModelParameterTables;
    const ulvomxf_image_essence_processing_subdescriptor_t probe{};
    if (tables && tables->size() > std::size(probe.tables))
        DALV_THROW(INVALID_VALUE, "Static metadata holds " << tables->size() << " parameters tables, more than the "
                                                           << std::size(probe.tables) << " an MXF clip holds.");

    std::unique_ptr<ulvomxf_image_essence_processing_subdescriptor_t, ProcessingSubdescriptorDeleter> block(
        new ulvomxf_image_essence_processing_subdescriptor_t{});
    ulvomxf_image_essence_processing_subdescriptor_t& p = *block;
    p.cfa_layout.present = 1;
    std::memcpy(p.cfa_layout.value, colorFilterArrayLayoutToUl(m.sensorDevice.colorFilterArrayLayout).ul, 16);
    std::memcpy(p.colorimetric_data_set_identifier,
                colorimetricDataSetToUl(m.whiteBalance.colorimetricDataSetIdentifier).ul, 16);
    // Vertical goes to flip and horizontal to flop, matching readSensorState. An empty value
    // leaves the item absent.
    setItem(p.flip, m.sensorState.imageReversal.vertical);
    setItem(p.flop, m.sensorState.imageReversal.horizontal);
    // Has to come before the model is chosen, because the default case below looks at whether this
    // item is present.
    if (!m.whiteBalance.unitCalibrationData.empty()) {
        p.unit_calibration_data.value = copyBlock(m.whiteBalance.unitCalibrationData);
        p.unit_calibration_data.present = 1;
    }
    // Without a native entry the key stays zero. With one, the name must be known to the library
    // or the build fails.
    if (m.mxfMetadata && m.mxfMetadata->nativePictureEssenceProcessingSubdescriptor)
        ulFromName(p.key, m.mxfMetadata->nativePictureEssenceProcessingSubdescriptor->subdescriptorUl,
                   "subdescriptorUl");
    switch (m.processing.imageProcessingModel) {
    case ImageProcessingModel::ImageProcessingGen1:
        std::memcpy(p.image_processing_model, ulvomxf_key_image_processing_generation_1.ul, 16);
        break;
    case ImageProcessingModel::ImageProcessingGen2:
        std::memcpy(p.image_processing_model, ulvomxf_key_image_processing_generation_2.ul, 16);
        break;
    case ImageProcessingModel::ImageProcessingGen3:
        std::memcpy(p.image_processing_model, ulvomxf_key_image_processing_generation_3.ul, 16);
        break;
    // Covers a model value outside the three named ones. Clips with calibration data are written
    // as generation 3, others as generation 2. For example, an unlisted model with an empty
    // calibration list gets the generation 2 label.
    default:
        std::memcpy(p.image_processing_model,
                    p.unit_calibration_data.present == 1 ? ulvomxf_key_image_processing_generation_3.ul
                                                         : ulvomxf_key_image_processing_generation_2.ul,
                    16);
        break;
    }
    setText(p.image_processing_version, m.processing.imageProcessingVersion);
    setText(p.minimum_required_image_processing_version, m.processing.minimumRequiredImageProcessingVersion);
    if (tables) {
        // The current count is the index of the next free slot, and the limit was checked at the
        // top of the function.
        for (const ImageProcessingModelParametersTable& table : *tables) {
            ulvomxf_model_parameter_table_t& out = p.tables[p.model_parameter_table_count];
            out.name = stringToUtf16(table.imageProcessingModelParametersName);
            out.version = stringToUtf16(table.imageProcessingModelParametersVersion);
            out.data = copyBlock(table.imageProcessingModelParametersData);
            // Raised after the data is stored, since the deleter frees tables up to this count.
            // Each text is converted before the copy, so nothing between allocation and counting
            // can throw.
            ++p.model_parameter_table_count;
        }
    }
    setNumber(p.black_level_offset, m.processing.blackLevelOffset);
    setNumber(p.max_sample_value, m.processing.maxSampleValue);
    if (const auto& stored = m.imageSize.baseImageStoredSize) {
        // A filled size writes both items as present, even if one of them is 0 because the source
        // had only the other.
        p.base_image_stored_height = {1, static_cast<std::uint32_t>(stored->height)};
        p.base_image_stored_width = {1, static_cast<std::uint32_t>(stored->width)};
    }
    if (const auto& sampled = m.imageSize.baseImageSampledSize) {
        p.base_image_sampled_height = {1, static_cast<std::uint32_t>(sampled->height)};
        p.base_image_sampled_width = {1, static_cast<std::uint32_t>(sampled->width)};
        p.base_image_sampled_x_offset = {1, static_cast<std::uint32_t>(sampled->left)};
        p.base_image_sampled_y_offset = {1, static_cast<std::uint32_t>(sampled->top)};
    }
    setText(p.video_codec_version, m.clipInfo.videoCodecVersion);
    return block;
}

// A texture block is made for every clip, with or without texture data, because it also carries
// the processing flags and the burst flag.
std::unique_ptr<ulvomxf_texture_processing_subdescriptor_t, TextureSubdescriptorDeleter>
buildTexture(const StaticMetadata& m)
{
    std::unique_ptr<ulvomxf_texture_processing_subdescriptor_t, TextureSubdescriptorDeleter> block(
        new ulvomxf_texture_processing_subdescriptor_t{});
    ulvomxf_texture_processing_subdescriptor_t& t = *block;
    t.temporal_processing_applied = m.texture.temporalProcessingApplied ? 1 : 0;
    t.texture_applied = m.texture.textureApplied ? 1 : 0;
    t.burst_noise_reduction_applied = m.sensorState.burstDenoise ? 1 : 0;
    // The union holds one generation at a time, so generation 1 is taken if both are filled and
    // generation 2 is then not written. With neither, the key stays zero and the deleter frees
    // nothing but the block.
    if (const auto& gen1 = m.texture.textureGen1) {
        std::memcpy(t.key, ulvomxf_key_texture_gen1_processing_subdescriptor.ul, 16);
        t.u.gen1.noise_reduction_mode =
            static_cast<std::uint8_t>(noiseReductionModeToMxf(gen1->textureGen1NoiseReduction.noiseReductionMode));
        if (const auto& strength = gen1->textureGen1NoiseReduction.noiseReductionStrength)
            t.u.gen1.noise_reduction_strength = {1, toFloat(*strength)};
        t.u.gen1.image_sharpness = toFloat(gen1->textureGen1Sharpening.textureGen1Sharpness);
        t.u.gen1.image_detail = toFloat(gen1->textureGen1Sharpening.textureGen1Detail);
    } else if (const auto& gen2 = m.texture.textureGen2) {
        // Makes generation 2 the active union member with zeroed fields before they are set one by
        // one.
        t.u.gen2 = ulvomxf_texture_gen2_t{};
        setText(t.u.gen2.texture_file_name, gen2->textureGen2Filename);
        // The key is set once the block owns the data, so the deleter frees exactly what was allocated.
        t.u.gen2.texture_data = copyBlock(gen2->textureGen2Data);
        std::memcpy(t.key, ulvomxf_key_texture_gen2_processing_subdescriptor.ul, 16);
    }
    return block;
}

// Makes one descriptor per channel. No audio section gives an empty list, as does a channel count
// of 0.
std::vector<ulvomxf_sound_essence_descriptor_t> buildSounds(const StaticMetadata& m)
{
    std::vector<ulvomxf_sound_essence_descriptor_t> sounds;
    if (!m.audio)
        return sounds;
    const Audio& audio = *m.audio;
    // The channel count is signed, so negatives are refused as well as counts above the limit.
    if (audio.audioChannels < 0 || audio.audioChannels > kMaxSoundStreams)
        DALV_THROW(INVALID_VALUE, "Static metadata holds " << audio.audioChannels
                                                           << " audio channels; an MXF clip holds 0 to "
                                                           << kMaxSoundStreams << ".");
    for (std::int64_t i = 0; i < audio.audioChannels; ++i) {
        ulvomxf_sound_essence_descriptor_t s{};
        // The neutral rate is a whole number, so it is written over 1, as in 48000/1. A native
        // rate, if there is one, replaces it further down.
        s.sample_rate = {static_cast<std::uint32_t>(audio.audioSampleRate), 1};
        s.quantization_bits = static_cast<std::uint32_t>(audio.audioBitDepth);
        const auto index = static_cast<std::size_t>(i);
        // Channels beyond the native list use computed values. With 4 channels and 2 native
        // entries, channels 0 and 1 are restored and channels 2 and 3 are computed.
        if (!m.mxfMetadata || index >= m.mxfMetadata->nativeSoundEssenceDescriptorList.size()) {
            // Bytes per second for one channel: 48000 samples of 24 bits give 48000 * 24 / 8 =
            // 144000.
            s.average_bytes_per_second =
                static_cast<std::uint32_t>(audio.audioSampleRate * audio.audioBitDepth / 8);
            // Rounds up to whole bytes per sample: 24 bits give 3, and 20 bits also give (20 + 7)
            // / 8 = 3.
            s.block_align = static_cast<std::uint16_t>((audio.audioBitDepth + 7) / 8);
        } else {
            const NativeSoundEssenceDescriptor& n = m.mxfMetadata->nativeSoundEssenceDescriptorList[index];
            s.average_bytes_per_second = n.averageBytesPerSecond;
            s.block_align = n.blockAlign;
            s.channel_status_mode = n.channelStatusMode;
            s.locked = n.lockedUnlocked;
            s.audio_ref_level = n.audioRefLevel;
            dataFromString(n.fixedChannelStatusData, s.fixed_channel_status_data, sizeof s.fixed_channel_status_data);
            if (!n.file.descriptorUl.empty())
                ulFromName(s.descriptor_ul, n.file.descriptorUl, "descriptorUl");
            if (!n.file.essenceContainer.empty())
                ulFromName(s.essence_container, n.file.essenceContainer, "essenceContainer");
            s.linked_track_id = n.file.linkedTrackId;
            // The native text keeps a fraction that the whole-number rate above cannot express, so
            // it takes precedence when present.
            if (!n.file.sampleRate.empty())
                s.sample_rate = mxfRationalFromString(n.file.sampleRate);
        }
        sounds.push_back(s);
    }
    return sounds;
}

} // namespace

// Frees the arrays copyBlock made for a clip block, then the block itself. It must not be used on
// a block whose arrays were allocated in another way, since it uses delete[] throughout.
void freeMxfPictureEssenceDescriptor(ulvomxf_clip_subdescriptor_t* block) noexcept
{
    if (block == nullptr)
        return;
    ulvomxf_color_processing_t& cp = block->color_processing;
    // Goes through all slots and not just the counted ones. Unused slots hold null from the zeroed
    // block, and deleting null does nothing.
    for (ulvomxf_lut3d_t& lut : cp.lut_3ds)
        delete[] lut.lut_3d_data.data;
    delete[] block->sensor_characteristics.sensor_user_pixel_mask_data.value.data;
    // Stops at the count and also at the array size, so a count that is too large cannot lead past
    // the end.
    for (ulvomxf_tbcc_data_set_t* tbcc : {&cp.forward_tbcc, &cp.inverse_tbcc})
        for (std::uint32_t i = 0; i < tbcc->count && i < std::size(tbcc->data); ++i)
            delete[] tbcc->data[i].data;
    delete block;
}

void TextureSubdescriptorDeleter::operator()(ulvomxf_texture_processing_subdescriptor_t* block) const noexcept
{
    if (block == nullptr)
        return;
    // Only a generation 2 key proves that the union holds an allocated pointer. With generation 1
    // the same bytes are floats and flags and must not be passed to delete[].
    if (sameUl(block->key, ulvomxf_key_texture_gen2_processing_subdescriptor.ul))
        delete[] block->u.gen2.texture_data.data;
    delete block;
}

void ProcessingSubdescriptorDeleter::operator()(ulvomxf_image_essence_processing_subdescriptor_t* block) const noexcept
{
    if (block == nullptr)
        return;
    // Tables are freed up to the count, so a table must be counted as soon as it owns data. The
    // second condition keeps the index inside the array.
    for (std::uint32_t i = 0; i < block->model_parameter_table_count && i < std::size(block->tables); ++i)
        delete[] block->tables[i].data.data;
    // Freed without testing the present flag: the pointer is null in a block where buildProcessing
    // stored no calibration data.
    delete[] block->unit_calibration_data.value.data;
    delete block;
}

// Reverse of readIdentification. The record starts zeroed, so a version that is not set keeps its
// flag at 0. The returned record is used as a plain value and has no deleter.
ulvomxf_identification_t toMxfIdentification(const NativeIdentification& n)
{
    ulvomxf_identification_t id{};
    ulFromString(n.thisGenerationUid, id.this_generation_uid);
    id.company_name = stringToUtf16(n.companyName);
    id.product_name = stringToUtf16(n.productName);
    if (n.applicationVersion) {
        id.product_version_present = 1;
        versionFromString(*n.applicationVersion, id.product_version);
    }
    id.version_string = stringToUtf16(n.versionString);
    ulFromString(n.productUid, id.product_uid);
    if (n.toolkitVersion) {
        id.toolkit_version_present = 1;
        versionFromString(*n.toolkitVersion, id.toolkit_version);
    }
    timestampFromString(id.modification_date, n.modificationDate);
    return id;
}

void toMxfIdentifications(const StaticMetadata& m, ulvomxf_identification_list_t& out)
{
    // The output is cleared first, so without a native section the caller gets a count of 0 and
    // not an earlier list.
    out = ulvomxf_identification_list_t{};
    if (!m.mxfMetadata)
        return;
    const std::vector<NativeIdentification>& list = m.mxfMetadata->nativeIdentificationList;
    if (list.size() > std::size(out.sets)) {
        // On overflow the count reports how many sets were wanted, although none were copied, and
        // then the call throws. After the exception it must not be used to walk the array.
        out.count = static_cast<std::uint32_t>(std::min<std::size_t>(list.size(), UINT32_MAX));
        DALV_THROW(MXF_ERROR, "Too many MXF identification sets in static metadata.");
    }
    out.count = static_cast<std::uint32_t>(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        out.sets[i] = toMxfIdentification(list[i]);
}

// Fills a caller-owned bundle in which the descriptor only points to the three blocks, while the
// unique pointers beside it own them. The bundle must outlive any use of the descriptor. On an
// exception some members are new and others old, so it should be filled again before use.
void toMxfPictureEssenceDescriptor(const StaticMetadata& m, MxfHeaderDescriptors& out)
{
    // Runs first because it clears the descriptor's block pointers. The assignments after it free
    // the blocks of an earlier call, and the descriptor no longer points to those by then.
    fillDescriptor(m, out.descriptor);
    out.clipSubdescriptor = buildClip(m);
    out.processingSubdescriptor = buildProcessing(m);
    out.textureSubdescriptor = buildTexture(m);
    // Linked only after all three builds succeeded, so a failed build leaves these pointers null
    // and not pointing at a mixed set.
    out.descriptor.image_essence_processing_subdescriptor = out.processingSubdescriptor.get();
    out.descriptor.texture_processing_subdescriptor = out.textureSubdescriptor.get();
    out.descriptor.clip_subdescriptor = out.clipSubdescriptor.get();
    out.soundDescriptors = buildSounds(m);

    out.timecode = ulvomxf_timecode_descriptor_t{};
    out.timecode.edit_rate = mxfRationalFromString(m.projectRate.timebase);
    // The rounded base comes from the native section and is not derived from the edit rate;
    // without that section it is 0.
    out.timecode.rounded_timecode_base =
        m.mxfMetadata ? static_cast<std::uint16_t>(m.mxfMetadata->nativeTimecodeDescriptor.roundedTimecodeBase) : 0;
    out.timecode.drop_frame = m.projectRate.dropframe ? 1 : 0;

    // Built aside and moved in at the end, so a conversion that throws leaves the previous list in
    // place. Unlike toMxfIdentifications, this list has no fixed number of slots.
    std::vector<ulvomxf_identification_t> identifications;
    if (m.mxfMetadata)
        for (const NativeIdentification& n : m.mxfMetadata->nativeIdentificationList)
            identifications.push_back(toMxfIdentification(n));
    out.identifications = std::move(identifications);
}

} // namespace DalvLib::StaticMxfConverter
