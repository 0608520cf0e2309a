/*
 * Models the MXF descriptors of a clip as a tree of plain records with JSON readers and writers.
 * MxfGenericData is the root: it holds one picture descriptor, one timecode descriptor, and lists
 * for LUTs, identifications and sound. Picture and sound descriptors both embed
 * NativeFileDescriptor for their common part, and the MPEG details sit two optional levels down,
 * under coded and then mpeg.
 */
#pragma once

#include "DalvLib/JsonFwd.h"
#include "DalvLib/Sdk/ColorSpace.h"
#include "DalvLib/ToString.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// "MXF Generic Data": a clip's MXF descriptors in the shape they have in the file. No schema describes
// the payload; these readers and writers are its definition.
namespace DalvLib::Metadata {

struct NativeFileDescriptor {
    std::string descriptorUl;
    std::uint32_t linkedTrackId = 0;
    std::string essenceContainer;
    std::string sampleRate;
};

// Each member is optional so that a stated 0 or false stays distinct from a property that is
// absent. Test presence before the value, above all for the bool members.
struct NativeMpeg {
    std::optional<std::uint8_t> activeFormatDescriptor;
    std::optional<std::uint8_t> imageAlignmentOffset;
    std::optional<std::uint8_t> fieldDominance;
    std::optional<std::uint8_t> colorSiting;
    std::optional<bool> reversedByteOrder;
    std::optional<std::uint16_t> paddingBits;
    std::optional<std::uint32_t> blackRefLevel;
    std::optional<std::uint32_t> whiteRefLevel;
    std::optional<std::uint32_t> colorRange;
    std::optional<bool> singleMpegSequenceFlag;
    std::optional<bool> constantBFrameFlag;
    std::optional<std::uint8_t> codedContentType;
    std::optional<bool> lowDelayFlag;
    std::optional<bool> closedGopFlag;
    std::optional<bool> identicalGopFlag;
    std::optional<std::uint16_t> maximumGop;
    std::optional<std::uint16_t> bPictureCount;
    std::optional<std::uint32_t> bitRate;
    std::optional<std::uint8_t> profileAndLevel;
};

struct NativeCoded {
    std::uint8_t signalStandard = 0;
    std::uint8_t horizontalSubsampling = 0;
    std::uint8_t verticalSubsampling = 0;
    std::optional<std::uint8_t> alphaSampleDepth;
    std::optional<Mxf::CodingEquations> codingEquations;
    // An empty NativeMpeg and no NativeMpeg are different values. Reaching it from the picture
    // descriptor takes two tests, first coded and then mpeg.
    std::optional<NativeMpeg> mpeg;
};

struct NativePictureEssenceDescriptor {
    NativeFileDescriptor file;
    std::optional<std::int32_t> storedF2Offset;
    std::optional<std::int32_t> displayF2Offset;
    std::optional<std::uint32_t> imageStartOffset;
    std::optional<std::uint32_t> imageEndOffset;
    std::optional<NativeCoded> coded;
    std::optional<Sdk::ColorSpace> colorSpace;
    // Exactly two entries; the braces zero them, as a default-initialised std::array of integers
    // would otherwise hold indeterminate values.
    std::array<std::uint32_t, 2> videoLineMap{};
    std::uint32_t componentDepth = 0;
    std::string type;
};

// Carries only the layout and the identifier of a LUT; the table's samples are not part of this
// record.
struct NativeLutThreeD {
    std::string lut3dDataLayout;
    std::string lutThreeDIdentifier;
};

struct NativePictureEssenceProcessingSubdescriptor {
    std::string subdescriptorUl;
};

struct NativeIdentification {
    std::string thisGenerationUid;
    std::string companyName;
    std::string productName;
    std::optional<std::string> applicationVersion;
    std::string versionString;
    std::string productUid;
    std::string modificationDate;
    std::optional<std::string> toolkitVersion;
};

struct NativeSoundEssenceDescriptor {
    NativeFileDescriptor file;
    std::uint8_t lockedUnlocked = 0;
    // Signed, unlike the other numbers in this record. Eight-bit integers are usually character
    // types, so convert to int before streaming one as a number.
    std::int8_t audioRefLevel = 0;
    std::uint16_t blockAlign = 0;
    std::uint32_t averageBytesPerSecond = 0;
    std::uint8_t channelStatusMode = 0;
    std::string fixedChannelStatusData;
};

struct NativeTimecodeDescriptor {
    // In MXF this is the frame rate rounded to a whole number, for example 30 for 30000/1001, so
    // the exact rate cannot be recovered from it.
    std::uint32_t roundedTimecodeBase = 0;
};

struct MxfGenericData {
    NativePictureEssenceDescriptor nativePictureEssenceDescriptor;
    std::vector<NativeLutThreeD> nativeLutThreeDList;
    std::optional<NativePictureEssenceProcessingSubdescriptor> nativePictureEssenceProcessingSubdescriptor;
    // Any number fits here, but StaticMxfConverter::toMxfIdentifications fails with MXF_ERROR when
    // there are more identifications than the MXF list holds.
    std::vector<NativeIdentification> nativeIdentificationList;
    std::vector<NativeSoundEssenceDescriptor> nativeSoundEssenceDescriptorList;
    NativeTimecodeDescriptor nativeTimecodeDescriptor;
    // Lost in a round trip through JSON: a record read back from its own payload has no value
    // here, so code that needs it must carry it over separately.
    std::optional<NativeIdentification> writerIdentification; // no JSON form
};

// Lists the ten records above, the root included. A record added to the tree needs a row here, or
// it gets no converter declarations.
#define DALV_MXF_GENERIC_RECORDS(X)                                                                        \
    X(NativeFileDescriptor)                                                                                \
    X(NativeMpeg)                                                                                          \
    X(NativeCoded)                                                                                         \
    X(NativePictureEssenceDescriptor)                                                                      \
    X(NativeLutThreeD)                                                                                     \
    X(NativePictureEssenceProcessingSubdescriptor)                                                         \
    X(NativeIdentification)                                                                                \
    X(NativeSoundEssenceDescriptor)                                                                        \
    X(NativeTimecodeDescriptor)                                                                            \
    X(MxfGenericData)

#define DALV_DECLARE_JSON(T)                                                                               \
    void to_json(json& j, const T& value);                                                                 \
    void from_json(const json& j, T& value);
// Ten rows give twenty declarations. A plain MxfGenericData picks the overload declared here over
// the optional one below, because an exact match beats a conversion to std::optional.
DALV_MXF_GENERIC_RECORDS(DALV_DECLARE_JSON)
#undef DALV_DECLARE_JSON
// The payload when present, JSON null otherwise.
void to_json(json& j, const std::optional<MxfGenericData>& value);

} // namespace DalvLib::Metadata
