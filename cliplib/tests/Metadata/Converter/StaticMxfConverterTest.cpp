/*
 * Static metadata is turned into MXF library records and back, and the results, error texts and
 * error codes are checked. Reading tests start from records that the writer builds out of a
 * fixture, change or damage a field, and read them again. Writing tests change the metadata
 * instead and inspect the records that come out. The records are C structs in which raw pointers
 * refer to blocks owned by the surrounding header object, so tests that swap a pointer or
 * overstate a count mostly put the old value back before that owner is destroyed. The last test
 * joins both directions in a round trip.
 */
#include "ConverterFixtures.h"

#include "DalvLib/Metadata/Converter/MxfConverterUtils.h"
#include "DalvLib/Metadata/Converter/StaticMxfConverter.h"

#include "ulvomxf/keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace DalvLib;
using namespace DalvLib::Metadata;
using namespace DalvLib::StaticMxfConverter;

namespace {

// Runs the callable and hands back the message of the ErrorValue it throws. If nothing is thrown
// it returns a fixed text that no expected message equals, so a missing error shows up as a plain
// string mismatch. Exceptions of other types pass through and fail the test.
template <typename F>
std::string errorOf(F&& f, ResultCode* code = nullptr)
{
    try {
        f();
    } catch (const ErrorValue& e) {
        // Written only when an error was caught; without a throw the caller's variable keeps its
        // earlier value, so a test that reuses one variable should compare the message as well.
        if (code)
            *code = e.code();
        // The error must have been raised from a converter source. This is a non-fatal check, so
        // the message is still returned and compared.
        EXPECT_NE(std::string(e.sourceFile()).find("Metadata/Converter/"), std::string::npos) << e.sourceFile();
        return e.message();
    }
    return "<no error>";
}

const std::uint8_t kDate[8] = {0x07, 0xea, 12, 15, 5, 0, 0, 0};
const std::uint8_t kUmid[32] = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0d, 0x43, 0x13};

// The library records of the fixture, as the writer's conversion builds them, and what reading them gives.
struct Records {
    // Owns the subdescriptor blocks. The descriptor inside it holds raw pointers to the same
    // blocks, so changing such a pointer neither frees nor replaces a block.
    MxfHeaderDescriptors headers;
    // A separate copy taken after the conversion. Reading uses this list, so changing
    // headers.identifications later has no effect on read().
    std::vector<ulvomxf_identification_t> identifications;

    explicit Records(const StaticMetadata& m = DalvLibTest::fullStaticMetadata())
    {
        toMxfPictureEssenceDescriptor(m, headers);
        identifications = headers.identifications;
    }
    // These accessors return references into the live records, so an edit through them is seen by
    // the next read(). The clip and processing ones dereference owned blocks and need a conversion
    // that has succeeded.
    ulvomxf_picture_essence_descriptor& picture() { return headers.descriptor; }
    ulvomxf_clip_subdescriptor_t& clip() { return *headers.clipSubdescriptor; }
    ulvomxf_image_essence_processing_subdescriptor_t& processing() { return *headers.processingSubdescriptor; }

    // Reads into metadata the caller has already filled, which lets a test see whether a field is
    // overwritten, cleared or left alone. The other overload starts from a default object.
    void read(StaticMetadata& m) const
    {
        toStaticMetadata(m, headers.descriptor, headers.timecode, identifications, headers.soundDescriptors, kDate, 50,
                         90000, kUmid);
    }
    StaticMetadata read() const
    {
        StaticMetadata m;
        read(m);
        return m;
    }
};

TEST(StaticMxfConverterReading, MissingSubdescriptors)
{
    Records r;
    ulvomxf_picture_essence_descriptor& p = r.picture();
    // Remembers both pointers so they can be put back one at a time. With both null the clip error
    // is reported first; once the clip is back, the read gets as far as the missing processing
    // block.
    auto* clip = p.clip_subdescriptor;
    auto* processing = p.image_essence_processing_subdescriptor;
    p.clip_subdescriptor = nullptr;
    p.image_essence_processing_subdescriptor = nullptr;
    ResultCode code{};
    EXPECT_EQ(errorOf([&] { r.read(); }, &code), "MXF file misses the mandatory ULVO Clip SubDescriptor.");
    EXPECT_EQ(code, ResultCode::INVALID_FORMAT);
    p.clip_subdescriptor = clip;
    EXPECT_EQ(errorOf([&] { r.read(); }, &code),
              "MXF file misses the mandatory ULVO Picture Essence Processing SubDescriptor.");
    EXPECT_EQ(code, ResultCode::INVALID_FORMAT);
    p.image_essence_processing_subdescriptor = processing;
}

TEST(StaticMxfConverterReading, WithoutTextureTheTextureSetIsKept)
{
    Records r;
    // Clears only the descriptor's pointer; the texture block itself stays owned by the headers
    // and is still freed with them.
    r.picture().texture_processing_subdescriptor = nullptr;
    StaticMetadata m;
    // Filled before reading, because a default object could not show the difference between a
    // texture set that was kept and one that was reset.
    m.texture.textureApplied = true;
    m.texture.textureGen2 = TextureGen2{{1, 2}, "kept"};
    r.read(m);
    EXPECT_TRUE(m.texture.textureApplied);
    EXPECT_EQ(m.texture.textureGen2->textureGen2Filename, "kept");
    EXPECT_FALSE(m.sensorState.burstDenoise);
}

TEST(StaticMxfConverterReading, SensorAndReversal)
{
    Records r;
    // An absent filter layout is read as None and is not an error.
    r.processing().cfa_layout.present = 0;
    // The pairs are a presence flag followed by a value. Flip feeds the vertical reversal and flop
    // the horizontal one; the second half of the test swaps them to catch a mix-up.
    r.processing().flip = {1, 1};
    r.processing().flop = {0, 0};
    const StaticMetadata m = r.read();
    EXPECT_EQ(m.sensorDevice.colorFilterArrayLayout, Sdk::ColorFilterArrayLayout::None);
    EXPECT_EQ(m.sensorState.imageReversal.vertical, 1);
    EXPECT_FALSE(m.sensorState.imageReversal.horizontal);
    EXPECT_FALSE(m.sensorState.exposureIndex);

    r.processing().flip = {0, 0};
    r.processing().flop = {1, 1};
    const StaticMetadata flopped = r.read();
    EXPECT_EQ(flopped.sensorState.imageReversal.horizontal, 1);
    EXPECT_FALSE(flopped.sensorState.imageReversal.vertical);
}

TEST(StaticMxfConverterReading, RawCodingOnlyForRawCodecs)
{
    Records r;
    std::memcpy(r.picture().picture_essence_coding, ulvomxf_key_prores_picture_coding_422_hq.ul, 16);
    StaticMetadata m;
    // A leftover value from before the read. ProRes is not a raw codec, so the reader has to clear
    // this field actively and not just skip it. The same object is then read again with a raw
    // label, which must fill the field.
    m.clipInfo.ulvoRawPictureEssenceCoding = Sdk::UlvorawPictureEssenceCoding::Uncompressed;
    r.read(m);
    EXPECT_EQ(m.clipInfo.videoCodec, VideoCodec::AppleProRes422HQ);
    EXPECT_FALSE(m.clipInfo.ulvoRawPictureEssenceCoding);
    std::memcpy(r.picture().picture_essence_coding, ulvomxf_key_ulvoraw_essence_13_bit_high_density_coding.ul, 16);
    r.read(m);
    EXPECT_EQ(m.clipInfo.videoCodec, VideoCodec::UlvorawVrx);
    EXPECT_EQ(m.clipInfo.ulvoRawPictureEssenceCoding, Sdk::UlvorawPictureEssenceCoding::PictureCoding13bitVrx);
}

TEST(StaticMxfConverterReading, DescriptorValues)
{
    Records r;
    // A zero denominator drops the numerator too: 16 over 0 becomes "0/0", not "16/0".
    r.picture().aspect_ratio = {16, 0};
    // For this offset a present zero counts as no offset, while the display offset of -2 below is
    // kept. The image end offset carries a 9 but its presence flag is 0, so the 9 is ignored.
    r.picture().stored_f2_offset = {1, 0};
    r.picture().display_f2_offset = {1, -2};
    r.picture().image_end_offset = {0, 9};
    // A colour space needs both labels. With the transfer characteristic zeroed, the P3 D65
    // primaries alone give none; adding the ST 2084 label further down yields P3 D65 PQ.
    std::memset(r.picture().transfer_characteristic, 0, 16);
    std::memcpy(r.picture().color_primaries, ulvomxf_key_p3d65_color_primaries.ul, 16);
    const StaticMetadata m = r.read();
    EXPECT_EQ(m.imageSize.displayRect.aspectRatio, "0/0");
    const NativePictureEssenceDescriptor& n = m.mxfMetadata->nativePictureEssenceDescriptor;
    EXPECT_FALSE(n.storedF2Offset);
    EXPECT_EQ(n.displayF2Offset, -2);
    EXPECT_FALSE(n.imageEndOffset);
    EXPECT_FALSE(n.colorSpace);
    EXPECT_FALSE(n.coded);

    std::memcpy(r.picture().transfer_characteristic, ulvomxf_key_smpte_st_2084_transfer_characteristic.ul, 16);
    // The coded part is read only for a descriptor of the coded type, which is why it was empty in
    // the first read.
    r.picture().descriptor_type = ULVOMXF_DESCRIPTOR_CODED;
    std::memcpy(r.picture().essence_container, ulvomxf_key_mxf_gc_frame_wrapped_essence_container_prores_picture.ul, 16);
    r.picture().coding_equations = {1, {0x07}};
    r.picture().color_range = {1, 1023};
    r.picture().bit_rate = {1, 5000};
    const StaticMetadata coded = r.read();
    const NativePictureEssenceDescriptor& c = coded.mxfMetadata->nativePictureEssenceDescriptor;
    EXPECT_EQ(c.colorSpace, Sdk::ColorSpace::p3D65Pq());
    // Fatal on purpose, since the following lines dereference the optional.
    ASSERT_TRUE(c.coded);
    EXPECT_FALSE(c.coded->codingEquations) << "a label whose first byte is not 06 is left out";
    ASSERT_TRUE(c.coded->mpeg);
    EXPECT_EQ(c.coded->mpeg->colorRange, 1023u);
    EXPECT_FALSE(c.coded->mpeg->bitRate) << "ProRes containers keep only the six CDCI items";
    EXPECT_EQ(c.type, "coded");
}

TEST(StaticMxfConverterReading, LutsAndTbcc)
{
    Records r;
    // The block keeps owning the inverse data sets; only the record read says there are none.
    ulvomxf_clip_subdescriptor_t withoutInverse = r.clip();
    // Changed on a shallow copy, whose data pointers still refer to the buffers of the original
    // block. A count of 0 must give empty optionals for both the inverse sets and the inverse map,
    // not empty vectors.
    withoutInverse.color_processing.inverse_tbcc.count = 0;
    r.picture().clip_subdescriptor = &withoutInverse;
    const StaticMetadata m = r.read();
    // Points the descriptor back at the owned block, because the local copy ends with this test.
    r.picture().clip_subdescriptor = r.headers.clipSubdescriptor.get();
    EXPECT_EQ(m.color.lut3D.size(), 3u);
    // The second LUT comes back without an ID, and the native list has two entries against three
    // LUTs, so the two lists cannot be matched by index.
    EXPECT_FALSE(m.color.lut3D[1].lut3DID);
    EXPECT_EQ(m.mxfMetadata->nativeLutThreeDList.size(), 2u);
    ASSERT_TRUE(m.color.tbcc);
    EXPECT_EQ(m.color.tbcc->tbccForwardDataSets.size(), 2u);
    EXPECT_EQ(m.color.tbcc->tbccForwardFilterMap, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_FALSE(m.color.tbcc->tbccInverseDataSets);
    EXPECT_FALSE(m.color.tbcc->tbccInverseFilterMap);
    EXPECT_TRUE(m.color.lut3DDesign.empty());
    EXPECT_FALSE(m.color.cdl.lut3DID);
    EXPECT_FALSE(m.whiteBalance.unitCalibrationDataType);
}

TEST(StaticMxfConverterReading, CountsBeyondTheRecordsAreRefused)
{
    // The records hold fixed-size arrays with a separate count, so a count must be checked before
    // the slots are walked. Several rows exceed the limit by just one, 9 for 8 slots or 17 for 16,
    // to pin the exact boundary.
    const struct {
        const char* name;
        std::function<void(Records&)> spoil;
        const char* message;
    } rows[] = {
        {"luts", [](Records& r) { r.clip().color_processing.lut_3d_count = 9; },
         "MXF record holds 9 3D LUTs, more than its 8 slots."},
        {"forward tables", [](Records& r) { r.clip().color_processing.forward_tbcc.count = 17; },
         "MXF record holds 17 forward TBCC data sets, more than its 16 slots."},
        {"inverse tables", [](Records& r) { r.clip().color_processing.inverse_tbcc.count = 1000; },
         "MXF record holds 1000 inverse TBCC data sets, more than its 16 slots."},
        {"filter map", [](Records& r) { r.clip().color_processing.nd_filter_count = 17; },
         "MXF record holds 17 TBCC filter map bytes, more than its 16 slots."},
        {"parameter tables", [](Records& r) { r.processing().model_parameter_table_count = 17; },
         "MXF record holds 17 parameters tables, more than its 16 slots."},
        {"bytes without data", [](Records& r) { r.processing().unit_calibration_data.value.length = 5000; },
         "MXF record unit_calibration_data holds 5000 bytes without data."},
    };
    for (const auto& row : rows) {
        Records r;
        ulvomxf_image_essence_processing_subdescriptor_t& p = r.processing();
        // Saved before anything is altered. For the last row the pointer is set to null, and this
        // local is then what keeps the buffer reachable.
        std::uint8_t* data = p.unit_calibration_data.value.data;
        const std::uint32_t length = p.unit_calibration_data.value.length;
        // The row's own function only sets the length to 5000; the null pointer that makes this
        // length invalid is set here.
        if (std::string(row.name) == "bytes without data")
            p.unit_calibration_data.value.data = nullptr;
        // A shallow copy taken before the counts are spoiled. Assigning it back restores counts
        // and pointers together without copying the buffers.
        ulvomxf_clip_subdescriptor_t saved = r.clip();
        const std::uint32_t tables = p.model_parameter_table_count;
        row.spoil(r);
        ResultCode code{};
        EXPECT_EQ(errorOf([&] { r.read(); }, &code), row.message) << row.name;
        EXPECT_EQ(code, ResultCode::INVALID_VALUE) << row.name;
        // Put the counts back so the blocks free what they own.
        r.clip() = saved;
        p.model_parameter_table_count = tables;
        // Puts back length and pointer together; leaving the pointer null would leak the
        // calibration buffer.
        p.unit_calibration_data.value = {length, data};
    }
}

TEST(StaticMxfConverterReading, ChecksumTypeAndAudio)
{
    // Only a present value of 1 means CRC32C. Other present values tried here, 0 and 2, become
    // None, while an absent item gives no type at all even though its value is 1.
    const struct {
        std::uint8_t present;
        std::uint8_t value;
        std::optional<ImageChecksumType> expected;
    } rows[] = {{1, 1, ImageChecksumType::CRC32C}, {1, 0, ImageChecksumType::None}, {1, 2, ImageChecksumType::None},
                {0, 1, std::nullopt}};
    for (const auto& row : rows) {
        Records r;
        r.clip().image_checksum_type = {row.present, row.value};
        EXPECT_EQ(r.read().checksumStatic.checksumType, row.expected);
    }
    Records r;
    const StaticMetadata m = r.read();
    ASSERT_TRUE(m.audio);
    EXPECT_EQ(m.audio->audioBitDepth, 24);
    EXPECT_EQ(m.audio->audioChannels, 2);
    EXPECT_EQ(m.audio->audioCodec, "AES3");
    EXPECT_EQ(m.audio->audioSampleRate, 48000);
    EXPECT_FALSE(m.audio->audioFileName);

    // The rate is a fraction; a zero denominator has to give 0 and must not be divided by.
    r.headers.soundDescriptors[0].sample_rate = {48000, 0};
    EXPECT_EQ(r.read().audio->audioSampleRate, 0);

    // With no sound descriptors the reader leaves the audio set as it was, so the values filled in
    // beforehand must survive.
    r.headers.soundDescriptors.clear();
    StaticMetadata kept;
    kept.audio = Audio{16, 1, "PCM", std::nullopt, 44100};
    r.read(kept);
    EXPECT_EQ(kept.audio->audioCodec, "PCM");
}

TEST(StaticMxfConverterReading, UnknownLabels)
{
    Records r;
    // An unknown processing model label is tolerated and read as the first generation, unlike the
    // labels below, which raise an error.
    std::memset(r.processing().image_processing_model, 0x42, 16);
    EXPECT_EQ(r.read().processing.imageProcessingModel, ImageProcessingModel::ImageProcessingGen1);

    std::memset(r.picture().descriptor_ul, 0x42, 16);
    EXPECT_EQ(errorOf([&] { r.read(); }),
              "Invalid UL '42424242.42424242.42424242.42424242' for descriptor_ul.");
    // A valid label again, otherwise the read would stop at the picture descriptor and never
    // report the sound descriptor. The second sound descriptor is spoiled to show that the check
    // does not end with the first.
    std::memcpy(r.picture().descriptor_ul, ulvomxf_key_cdci_descriptor.ul, 16);
    std::memset(r.headers.soundDescriptors[1].essence_container, 0, 16);
    EXPECT_EQ(errorOf([&] { r.read(); }),
              "Invalid UL '00000000.00000000.00000000.00000000' for essence_container.");
}

// Writing ----------------------------------------------------------------------------------------------

TEST(StaticMxfConverterWriting, IdentificationLimit)
{
    StaticMetadata m = DalvLibTest::fullStaticMetadata();
    auto& list = m.mxfMetadata->nativeIdentificationList;
    // Ten sets are the most that is accepted; the copy pushed below makes eleven and is refused.
    list.resize(10, list[0]);
    ulvomxf_identification_list_t out{};
    toMxfIdentifications(m, out);
    EXPECT_EQ(out.count, 10u);
    EXPECT_EQ(MxfConverterUtils::utf16ToString(out.sets[9].company_name), "Camera Maker");
    list.push_back(list[0]);
    ResultCode code{};
    EXPECT_EQ(errorOf([&] { toMxfIdentifications(m, out); }, &code),
              "Too many MXF identification sets in static metadata.");
    EXPECT_EQ(code, ResultCode::MXF_ERROR);
    // The refused call has already changed its output: the count reads 11 while the first set,
    // filled by the call before, is empty again. After an error the count must not be used to walk
    // the sets.
    EXPECT_EQ(out.count, 11u);
    EXPECT_EQ(out.sets[0].company_name.length, 0u);
}

TEST(StaticMxfConverterWriting, WithoutGenericDataTheNativeFieldsStayZero)
{
    StaticMetadata m = DalvLibTest::fullStaticMetadata();
    m.mxfMetadata.reset();
    ulvomxf_identification_list_t list{};
    // A stale count, to show that missing generic data resets the list instead of leaving it
    // untouched.
    list.count = 5;
    toMxfIdentifications(m, list);
    EXPECT_EQ(list.count, 0u);
    MxfHeaderDescriptors h;
    toMxfPictureEssenceDescriptor(m, h);
    const std::uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(h.descriptor.descriptor_ul, zero, 16), 0);
    EXPECT_EQ(std::memcmp(h.descriptor.essence_container, zero, 16), 0);
    EXPECT_EQ(std::memcmp(h.descriptor.color_primaries, zero, 16), 0);
    EXPECT_EQ(std::memcmp(h.descriptor.transfer_characteristic, zero, 16), 0);
    EXPECT_EQ(h.descriptor.linked_track_id, 0u);
    EXPECT_EQ(h.descriptor.sample_rate.numerator, 0);
    EXPECT_EQ(h.descriptor.component_depth, 0u);
    EXPECT_EQ(h.descriptor.descriptor_type, 0);
    EXPECT_TRUE(h.identifications.empty());
    EXPECT_EQ(h.timecode.rounded_timecode_base, 0);
    // Sound descriptors from the Audio set alone.
    ASSERT_EQ(h.soundDescriptors.size(), 2u);
    // Each descriptor describes a single channel: 24 bits are 3 bytes per sample, and 48000
    // samples of 3 bytes give 144000 bytes per second. The fixture's two channels therefore give
    // two descriptors, not one with a block of 6 bytes.
    EXPECT_EQ(h.soundDescriptors[1].average_bytes_per_second, 144000u);
    EXPECT_EQ(h.soundDescriptors[1].block_align, 3);
    EXPECT_EQ(h.soundDescriptors[1].sample_rate.numerator, 48000u);
    EXPECT_EQ(h.soundDescriptors[1].sample_rate.denominator, 1u);
}

TEST(StaticMxfConverterWriting, OffsetsAndChecksumType)
{
    StaticMetadata m = DalvLibTest::fullStaticMetadata();
    // A stored offset of 0 is written as absent, matching the reader, which treats a present 0 as
    // no offset.
    m.mxfMetadata->nativePictureEssenceDescriptor.storedF2Offset = 0;
    m.mxfMetadata->nativePictureEssenceDescriptor.displayF2Offset = 3;
    // None is written as an absent item, and the reader gives no type for an absent item, so None
    // does not survive a round trip.
    m.checksumStatic.checksumType = ImageChecksumType::None;
    MxfHeaderDescriptors h;
    toMxfPictureEssenceDescriptor(m, h);
    EXPECT_EQ(h.descriptor.stored_f2_offset.present, 0);
    EXPECT_EQ(h.descriptor.display_f2_offset.present, 1);
    EXPECT_EQ(h.descriptor.display_f2_offset.value, 3);
    EXPECT_EQ(h.clipSubdescriptor->image_checksum_type.present, 0);
    m.checksumStatic.checksumType = ImageChecksumType::CRC32C;
    toMxfPictureEssenceDescriptor(m, h);
    EXPECT_EQ(h.clipSubdescriptor->image_checksum_type.present, 1);
    EXPECT_EQ(h.clipSubdescriptor->image_checksum_type.value, 1);
    // The second conversion reused the same header object. The raw pointers must refer to the
    // blocks it owns now, not to those of the first conversion.
    EXPECT_EQ(h.descriptor.clip_subdescriptor, h.clipSubdescriptor.get());
    EXPECT_EQ(h.descriptor.image_essence_processing_subdescriptor, h.processingSubdescriptor.get());
    EXPECT_EQ(h.descriptor.texture_processing_subdescriptor, h.textureSubdescriptor.get());
}

TEST(StaticMxfConverterWriting, UnknownItemNames)
{
    // Labels are stored in the metadata as names and looked up when writing. An unknown name must
    // raise an error that quotes it and the item, including in the second sound descriptor.
    const struct {
        std::function<void(MxfGenericData&)> spoil;
        const char* message;
    } rows[] = {
        {[](MxfGenericData& g) { g.nativePictureEssenceDescriptor.file.descriptorUl = "No Such Descriptor"; },
         "Invalid value 'No Such Descriptor' for descriptorUl."},
        {[](MxfGenericData& g) { g.nativePictureEssenceDescriptor.file.essenceContainer = "Nowhere"; },
         "Invalid value 'Nowhere' for essenceContainer."},
        {[](MxfGenericData& g) { g.nativeSoundEssenceDescriptorList[1].file.essenceContainer = "Tape"; },
         "Invalid value 'Tape' for essenceContainer."},
        {[](MxfGenericData& g) { g.nativePictureEssenceProcessingSubdescriptor->subdescriptorUl = "Other"; },
         "Invalid value 'Other' for subdescriptorUl."},
    };
    for (const auto& row : rows) {
        StaticMetadata m = DalvLibTest::fullStaticMetadata();
        row.spoil(*m.mxfMetadata);
        MxfHeaderDescriptors h;
        ResultCode code{};
        EXPECT_EQ(errorOf([&] { toMxfPictureEssenceDescriptor(m, h); }, &code), row.message);
        EXPECT_EQ(code, ResultCode::INVALID_VALUE);
    }
}

TEST(StaticMxfConverterWriting, TextureGenerations)
{
    StaticMetadata m = DalvLibTest::fullStaticMetadata();
    // The fixture already has first-generation texture data, so both generations are set here and
    // the first one wins. The second is written only after the first is removed.
    m.texture.textureGen2 = TextureGen2{{1, 2, 3}, "tex"};
    MxfHeaderDescriptors h;
    toMxfPictureEssenceDescriptor(m, h);
    EXPECT_EQ(std::memcmp(h.textureSubdescriptor->key, ulvomxf_key_texture_gen1_processing_subdescriptor.ul, 16), 0);
    m.texture.textureGen1.reset();
    toMxfPictureEssenceDescriptor(m, h);
    EXPECT_EQ(std::memcmp(h.textureSubdescriptor->key, ulvomxf_key_texture_gen2_processing_subdescriptor.ul, 16), 0);
    EXPECT_EQ(h.textureSubdescriptor->u.gen2.texture_data.length, 3u);
    // Empty data still gets a non-null pointer with length 0.
    m.texture.textureGen2->textureGen2Data.clear();
    toMxfPictureEssenceDescriptor(m, h);
    EXPECT_NE(h.textureSubdescriptor->u.gen2.texture_data.data, nullptr);
    EXPECT_EQ(h.textureSubdescriptor->u.gen2.texture_data.length, 0u);
    // With neither generation the block still exists but its key is all zero. The same header
    // object is reused, so this also shows that the earlier key does not linger.
    m.texture.textureGen2.reset();
    toMxfPictureEssenceDescriptor(m, h);
    const std::uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(h.textureSubdescriptor->key, zero, 16), 0);
}

TEST(StaticMxfConverterWriting, ProcessingModelFallback)
{
    StaticMetadata m = DalvLibTest::fullStaticMetadata();
    // For this value the label depends on the unit calibration data: generation 3 while there is
    // some, generation 2 once it is cleared below.
    m.processing.imageProcessingModel = static_cast<ImageProcessingModel>(7);
    MxfHeaderDescriptors h;
    toMxfPictureEssenceDescriptor(m, h);
    EXPECT_EQ(std::memcmp(h.processingSubdescriptor->image_processing_model,
                          ulvomxf_key_image_processing_generation_3.ul, 16),
              0);
    m.whiteBalance.unitCalibrationData.clear();
    toMxfPictureEssenceDescriptor(m, h);
    EXPECT_EQ(std::memcmp(h.processingSubdescriptor->image_processing_model,
                          ulvomxf_key_image_processing_generation_2.ul, 16),
              0);
    EXPECT_EQ(h.processingSubdescriptor->unit_calibration_data.present, 0);
}

TEST(StaticMxfConverterWriting, LutDataLayoutFromTheLastMatch)
{
    StaticMetadata m = DalvLibTest::fullStaticMetadata();
    // A further native entry for a LUT name. Its layout, ending in 0f000000, must win over an
    // earlier entry of that name. The list supplies layouts only, so the LUT count stays 3, and
    // the second LUT, which has no match, keeps a zero layout.
    m.mxfMetadata->nativeLutThreeDList.push_back({"060e2b34.0401010d.0e170103.0f000000", "lutA"});
    MxfHeaderDescriptors h;
    toMxfPictureEssenceDescriptor(m, h);
    const ulvomxf_color_processing_t& cp = h.clipSubdescriptor->color_processing;
    EXPECT_EQ(cp.lut_3d_count, 3u);
    EXPECT_EQ(MxfConverterUtils::ulToString(cp.lut_3ds[0].data_layout), "060e2b34.0401010d.0e170103.0f000000");
    EXPECT_EQ(MxfConverterUtils::ulToString(cp.lut_3ds[1].data_layout), "00000000.00000000.00000000.00000000");
    EXPECT_EQ(MxfConverterUtils::ulToString(cp.lut_3ds[2].data_layout), "060e2b34.0401010d.0e170103.02000000");
    EXPECT_EQ(cp.nd_filter_count, 2u);
}

TEST(StaticMxfConverterWriting, MoreThanTheRecordsHoldIsRefusedAndTheOldBlocksStay)
{
    // The write-side counterpart of the count checks: lists one past the limit are refused before
    // being copied into fixed slots. The channel count matters because one sound descriptor is
    // made per channel, so a huge number would otherwise size that list.
    const struct {
        const char* name;
        std::function<void(StaticMetadata&)> grow;
        const char* message;
    } rows[] = {
        {"luts", [](StaticMetadata& m) { m.color.lut3D.resize(9, m.color.lut3D[0]); },
         "Static metadata holds 9 3D LUTs, more than the 8 an MXF clip holds."},
        {"forward sets", [](StaticMetadata& m) { m.color.tbcc->tbccForwardDataSets.resize(17); },
         "Static metadata holds 17 forward TBCC data sets, more than the 16 an MXF clip holds."},
        {"forward map", [](StaticMetadata& m) { m.color.tbcc->tbccForwardFilterMap.resize(17); },
         "Static metadata holds 17 forward TBCC filter map bytes, more than the 16 an MXF clip holds."},
        {"inverse sets", [](StaticMetadata& m) { m.color.tbcc->tbccInverseDataSets->resize(17); },
         "Static metadata holds 17 inverse TBCC data sets, more than the 16 an MXF clip holds."},
        {"inverse map", [](StaticMetadata& m) { m.color.tbcc->tbccInverseFilterMap->resize(40); },
         "Static metadata holds 40 inverse TBCC filter map bytes, more than the 16 an MXF clip holds."},
        {"parameter tables",
         [](StaticMetadata& m) {
             m.processing.imageProcessingModelParameterTables->resize(17,
                                                                      (*m.processing.imageProcessingModelParameterTables)[0]);
         },
         "Static metadata holds 17 parameters tables, more than the 16 an MXF clip holds."},
        {"audio channels", [](StaticMetadata& m) { m.audio->audioChannels = 1000000000; },
         "Static metadata holds 1000000000 audio channels; an MXF clip holds 0 to 8."},
    };
    for (const auto& row : rows) {
        const StaticMetadata good = DalvLibTest::fullStaticMetadata();
        MxfHeaderDescriptors h;
        toMxfPictureEssenceDescriptor(good, h);
        // Only the address is remembered, to tell whether the failed conversion left the old clip
        // block in place.
        const ulvomxf_clip_subdescriptor_t* clip = h.clipSubdescriptor.get();
        StaticMetadata bad = good;
        row.grow(bad);
        ResultCode code{};
        EXPECT_EQ(errorOf([&] { toMxfPictureEssenceDescriptor(bad, h); }, &code), row.message) << row.name;
        EXPECT_EQ(code, ResultCode::INVALID_VALUE) << row.name;
        ASSERT_NE(h.clipSubdescriptor, nullptr) << row.name;
        // LUT and TBCC limits fail while the new clip block is being prepared, so the old one must
        // still be there. In the other two rows the error concerns a different block, so only the
        // presence of a clip block is required.
        if (std::string(row.name) != "parameter tables" && std::string(row.name) != "audio channels") {
            EXPECT_EQ(h.clipSubdescriptor.get(), clip) << row.name;
        }
    }
}

TEST(StaticMxfConverterWriting, AHalfBuiltBlockIsFreed)
{
    // The third LUT fails after the first two have their data; LeakSanitizer checks that they are freed.
    StaticMetadata m = DalvLibTest::fullStaticMetadata();
    m.color.lut3D[2].lut3DTargetColorSpace = Sdk::ColorSpace::acesAp0Linear();
    // A second fault planted in advance. It shows the order of work: the clip block is built
    // first, so the colour space error hides this one until the third LUT is repaired.
    m.processing.imageProcessingModelParameterTables->back().imageProcessingModelParametersName = std::string(200, 'n');
    MxfHeaderDescriptors h;
    EXPECT_EQ(errorOf([&] { toMxfPictureEssenceDescriptor(m, h); }), "Unhandled colorspace combination");
    EXPECT_EQ(h.descriptor.clip_subdescriptor, nullptr);
    m.color.lut3D[2] = m.color.lut3D[0];
    EXPECT_EQ(errorOf([&] { toMxfPictureEssenceDescriptor(m, h); }),
              "Error converting utf16 string: ulvomxf_cstr_ascii_to_utf16() fails with: -12");
    // The failure now comes one step later, so the finished clip block stays while the half-built
    // processing block is not installed.
    EXPECT_NE(h.clipSubdescriptor, nullptr);
    EXPECT_EQ(h.processingSubdescriptor, nullptr);
}

TEST(StaticMxfConverterWriting, ReadingWhatWasWrittenGivesTheSameMetadata)
{
    const StaticMetadata m = DalvLibTest::fullStaticMetadata();
    Records r(m);
    StaticMetadata back = r.read();
    // Not converted here: the descriptive sets and the clip info the reader gets from the file.
    back.descriptiveMetadataSets = m.descriptiveMetadataSets;
    back.color.lut3DDesign = m.color.lut3DDesign;
    // The creation time and UMID are restored because reading is given its own constants for them,
    // not the fixture's values.
    back.clipInfo.clipCreationTime = m.clipInfo.clipCreationTime;
    back.clipInfo.clipUMID = m.clipInfo.clipUMID;
    // Compares the whole structure, so the fixture may only hold values that survive both
    // directions. A checksum type of None or a stored offset of 0, for example, would come back
    // empty and break this check.
    EXPECT_TRUE(back == m);
    // Converted twice, the same records.
    MxfHeaderDescriptors again;
    toMxfPictureEssenceDescriptor(back, again);
    // Converting into the same object again must replace its lists and not append to them: two
    // sound descriptors, not four.
    toMxfPictureEssenceDescriptor(back, again);
    EXPECT_EQ(again.soundDescriptors.size(), 2u);
    // Compares all 16 map bytes although the fixture uses two, so the unused slots must be filled
    // the same way in both conversions.
    EXPECT_EQ(std::memcmp(again.clipSubdescriptor->color_processing.forward_tbcc.map,
                          r.headers.clipSubdescriptor->color_processing.forward_tbcc.map, 16),
              0);
}

} // namespace
