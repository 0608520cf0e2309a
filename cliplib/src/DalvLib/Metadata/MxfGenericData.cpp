/*
 * Describes how the MXF generic records map to JSON, one field table per record type. A row ties a
 * key to a pointer to member, marks it required or optional, and may add AsLowBits for integer
 * members. The tables are not called from here by name; the macro line near the end generates the
 * conversions for the whole list of records. Since a member is named by pointer, a misspelt member
 * fails to compile, whereas a misspelt key compiles and silently changes the JSON form.
 */
#include "DalvLib/Metadata/MxfGenericData.h"

#include "DalvLib/Metadata/ClipBasedSets.h"
#include "Metadata/JsonFields.h"
#include "Metadata/JsonRead.h"

// Integer members keep the low bits of any JSON number (or boolean) on reading and are written as
// JSON integers of their own signedness.
namespace DalvLib::Metadata {

namespace {

// linkedTrackId is the only row here with AsLowBits. sampleRate has none, so it is converted by
// the default rules of its own type.
const std::tuple kNativeFileDescriptorFields{
    required("descriptorUl", &NativeFileDescriptor::descriptorUl),
    required<AsLowBits>("linkedTrackId", &NativeFileDescriptor::linkedTrackId),
    required("essenceContainer", &NativeFileDescriptor::essenceContainer),
    required("sampleRate", &NativeFileDescriptor::sampleRate),
};

// Every row is optional, so no single key is demanded of this record. The rows with AsLowBits
// reduce a number to the member's width: if the member has 8 bits, 300 is kept as 44 (300 - 256).
// reversedByteOrder and the members ending in Flag have no such marking and take the default
// conversion of their type.
const std::tuple kNativeMpegFields{
    optional<AsLowBits>("activeFormatDescriptor", &NativeMpeg::activeFormatDescriptor),
    optional<AsLowBits>("imageAlignmentOffset", &NativeMpeg::imageAlignmentOffset),
    optional<AsLowBits>("fieldDominance", &NativeMpeg::fieldDominance),
    optional<AsLowBits>("colorSiting", &NativeMpeg::colorSiting),
    optional("reversedByteOrder", &NativeMpeg::reversedByteOrder),
    optional<AsLowBits>("paddingBits", &NativeMpeg::paddingBits),
    optional<AsLowBits>("blackRefLevel", &NativeMpeg::blackRefLevel),
    optional<AsLowBits>("whiteRefLevel", &NativeMpeg::whiteRefLevel),
    optional<AsLowBits>("colorRange", &NativeMpeg::colorRange),
    optional("singleMpegSequenceFlag", &NativeMpeg::singleMpegSequenceFlag),
    optional("constantBFrameFlag", &NativeMpeg::constantBFrameFlag),
    optional<AsLowBits>("codedContentType", &NativeMpeg::codedContentType),
    optional("lowDelayFlag", &NativeMpeg::lowDelayFlag),
    optional("closedGopFlag", &NativeMpeg::closedGopFlag),
    optional("identicalGopFlag", &NativeMpeg::identicalGopFlag),
    optional<AsLowBits>("maximumGop", &NativeMpeg::maximumGop),
    optional<AsLowBits>("bPictureCount", &NativeMpeg::bPictureCount),
    optional<AsLowBits>("bitRate", &NativeMpeg::bitRate),
    optional<AsLowBits>("profileAndLevel", &NativeMpeg::profileAndLevel),
};

// The record may be left out of its parent, where "coded" is optional, but its own first three
// keys are marked required once it is there.
const std::tuple kNativeCodedFields{
    required<AsLowBits>("signalStandard", &NativeCoded::signalStandard),
    required<AsLowBits>("horizontalSubsampling", &NativeCoded::horizontalSubsampling),
    required<AsLowBits>("verticalSubsampling", &NativeCoded::verticalSubsampling),
    optional<AsLowBits>("alphaSampleDepth", &NativeCoded::alphaSampleDepth),
    optional("codingEquations", &NativeCoded::codingEquations),
    optional("mpeg", &NativeCoded::mpeg),
};

// Required and optional rows are mixed, so a row's marking cannot be told from its position;
// videoLineMap and componentDepth are required although they follow a run of optional rows.
const std::tuple kNativePictureEssenceDescriptorFields{
    required("file", &NativePictureEssenceDescriptor::file),
    optional<AsLowBits>("storedF2Offset", &NativePictureEssenceDescriptor::storedF2Offset),
    optional<AsLowBits>("displayF2Offset", &NativePictureEssenceDescriptor::displayF2Offset),
    optional<AsLowBits>("imageStartOffset", &NativePictureEssenceDescriptor::imageStartOffset),
    optional<AsLowBits>("imageEndOffset", &NativePictureEssenceDescriptor::imageEndOffset),
    optional("coded", &NativePictureEssenceDescriptor::coded),
    optional("colorSpace", &NativePictureEssenceDescriptor::colorSpace),
    required<AsLowBits>("videoLineMap", &NativePictureEssenceDescriptor::videoLineMap),
    required<AsLowBits>("componentDepth", &NativePictureEssenceDescriptor::componentDepth),
    required("type", &NativePictureEssenceDescriptor::type),
};

const std::tuple kNativeLutThreeDFields{
    required("lut3dDataLayout", &NativeLutThreeD::lut3dDataLayout),
    required("lutThreeDIdentifier", &NativeLutThreeD::lutThreeDIdentifier),
};

const std::tuple kNativePictureEssenceProcessingSubdescriptorFields{
    required("subdescriptorUl", &NativePictureEssenceProcessingSubdescriptor::subdescriptorUl),
};

// Of the version members only versionString is required; applicationVersion and toolkitVersion are
// optional.
const std::tuple kNativeIdentificationFields{
    required("thisGenerationUid", &NativeIdentification::thisGenerationUid),
    required("companyName", &NativeIdentification::companyName),
    required("productName", &NativeIdentification::productName),
    optional("applicationVersion", &NativeIdentification::applicationVersion),
    required("versionString", &NativeIdentification::versionString),
    required("productUid", &NativeIdentification::productUid),
    required("modificationDate", &NativeIdentification::modificationDate),
    optional("toolkitVersion", &NativeIdentification::toolkitVersion),
};

// The five members between file and fixedChannelStatusData use AsLowBits; those two take the
// default conversion of their types.
const std::tuple kNativeSoundEssenceDescriptorFields{
    required("file", &NativeSoundEssenceDescriptor::file),
    required<AsLowBits>("lockedUnlocked", &NativeSoundEssenceDescriptor::lockedUnlocked),
    required<AsLowBits>("audioRefLevel", &NativeSoundEssenceDescriptor::audioRefLevel),
    required<AsLowBits>("blockAlign", &NativeSoundEssenceDescriptor::blockAlign),
    required<AsLowBits>("averageBytesPerSecond", &NativeSoundEssenceDescriptor::averageBytesPerSecond),
    required<AsLowBits>("channelStatusMode", &NativeSoundEssenceDescriptor::channelStatusMode),
    required("fixedChannelStatusData", &NativeSoundEssenceDescriptor::fixedChannelStatusData),
};

// With AsLowBits an out-of-range base is cut down to the member's width, not rejected.
const std::tuple kNativeTimecodeDescriptorFields{
    required<AsLowBits>("roundedTimecodeBase", &NativeTimecodeDescriptor::roundedTimecodeBase),
};

// writerIdentification has no JSON form.
const std::tuple kMxfGenericDataFields{
    required("nativeLutThreeDList", &MxfGenericData::nativeLutThreeDList),
    required("nativePictureEssenceDescriptor", &MxfGenericData::nativePictureEssenceDescriptor),
    optional("nativePictureEssenceProcessingSubdescriptor",
             &MxfGenericData::nativePictureEssenceProcessingSubdescriptor),
    required("nativeIdentificationList", &MxfGenericData::nativeIdentificationList),
    required("nativeSoundEssenceDescriptorList", &MxfGenericData::nativeSoundEssenceDescriptorList),
    required("nativeTimecodeDescriptor", &MxfGenericData::nativeTimecodeDescriptor),
};

} // namespace

// Applies the per-record macro to each type in the DALV_MXF_GENERIC_RECORDS list. A new record
// therefore needs both an entry in that list and a table above that follows the naming pattern k,
// type name, Fields.
DALV_MXF_GENERIC_RECORDS(DALV_JSON_FROM_FIELDS)

void to_json(json& j, const std::optional<MxfGenericData>& value)
{
    // This overload takes the whole optional, so the case without a value is handled by
    // writeOrNull and not by the caller. Argument-dependent lookup finds it because
    // MxfGenericData, the template argument of the optional, lives in this namespace.
    writeOrNull(j, value);
}

} // namespace DalvLib::Metadata
