#include "DalvLib/Metadata/MxfGenericData.h"

#include "DalvLib/Metadata/ClipBasedSets.h"
#include "Metadata/JsonRead.h"

namespace DalvLib::Metadata {

namespace {

template <typename T>
void requiredInt(const json& j, const char* key, T& out)
{
    out = readLowBits<T>(j.at(key));
}

template <typename T>
void optionalInt(const json& j, const char* key, std::optional<T>& out)
{
    const auto it = j.is_object() ? j.find(key) : j.end();
    if (j.is_object() && it != j.end() && !it->is_null())
        out = readLowBits<T>(*it);
    else
        out.reset();
}

// Unsigned members are written as unsigned JSON integers, whatever their width.
template <typename T>
void putUnsigned(json& j, const char* key, T value)
{
    j[key] = static_cast<std::uint64_t>(value);
}

template <typename T>
void putUnsigned(json& j, const char* key, const std::optional<T>& value)
{
    if (value)
        putUnsigned(j, key, *value);
}

template <typename T, typename Read>
void readList(const json& j, const char* key, std::vector<T>& out, Read read)
{
    const json& array = j.at(key);
    if (!array.is_array())
        throwTypeError("array", array);
    std::vector<T> fresh;
    fresh.reserve(array.size());
    for (const json& element : array) {
        T value{};
        read(element, value);
        fresh.push_back(std::move(value));
    }
    out = std::move(fresh);
}

void readFile(const json& j, NativeFileDescriptor& v)
{
    readRequired(j, "descriptorUl", v.descriptorUl);
    requiredInt(j, "linkedTrackId", v.linkedTrackId);
    readRequired(j, "essenceContainer", v.essenceContainer);
    readRequired(j, "sampleRate", v.sampleRate);
}

json writeFile(const NativeFileDescriptor& v)
{
    json j = json::object();
    j["descriptorUl"] = v.descriptorUl;
    putUnsigned(j, "linkedTrackId", v.linkedTrackId);
    j["essenceContainer"] = v.essenceContainer;
    j["sampleRate"] = v.sampleRate;
    return j;
}

void readMpeg(const json& j, NativeMpeg& v)
{
    optionalInt(j, "activeFormatDescriptor", v.activeFormatDescriptor);
    optionalInt(j, "imageAlignmentOffset", v.imageAlignmentOffset);
    optionalInt(j, "fieldDominance", v.fieldDominance);
    optionalInt(j, "colorSiting", v.colorSiting);
    getOptional(j, "reversedByteOrder", v.reversedByteOrder);
    optionalInt(j, "paddingBits", v.paddingBits);
    optionalInt(j, "blackRefLevel", v.blackRefLevel);
    optionalInt(j, "whiteRefLevel", v.whiteRefLevel);
    optionalInt(j, "colorRange", v.colorRange);
    getOptional(j, "singleMpegSequenceFlag", v.singleMpegSequenceFlag);
    getOptional(j, "constantBFrameFlag", v.constantBFrameFlag);
    optionalInt(j, "codedContentType", v.codedContentType);
    getOptional(j, "lowDelayFlag", v.lowDelayFlag);
    getOptional(j, "closedGopFlag", v.closedGopFlag);
    getOptional(j, "identicalGopFlag", v.identicalGopFlag);
    optionalInt(j, "maximumGop", v.maximumGop);
    optionalInt(j, "bPictureCount", v.bPictureCount);
    optionalInt(j, "bitRate", v.bitRate);
    optionalInt(j, "profileAndLevel", v.profileAndLevel);
}

json writeMpeg(const NativeMpeg& v)
{
    json j = json::object();
    putUnsigned(j, "activeFormatDescriptor", v.activeFormatDescriptor);
    putUnsigned(j, "imageAlignmentOffset", v.imageAlignmentOffset);
    putUnsigned(j, "fieldDominance", v.fieldDominance);
    putUnsigned(j, "colorSiting", v.colorSiting);
    writeOptional(j, "reversedByteOrder", v.reversedByteOrder);
    putUnsigned(j, "paddingBits", v.paddingBits);
    putUnsigned(j, "blackRefLevel", v.blackRefLevel);
    putUnsigned(j, "whiteRefLevel", v.whiteRefLevel);
    putUnsigned(j, "colorRange", v.colorRange);
    writeOptional(j, "singleMpegSequenceFlag", v.singleMpegSequenceFlag);
    writeOptional(j, "constantBFrameFlag", v.constantBFrameFlag);
    putUnsigned(j, "codedContentType", v.codedContentType);
    writeOptional(j, "lowDelayFlag", v.lowDelayFlag);
    writeOptional(j, "closedGopFlag", v.closedGopFlag);
    writeOptional(j, "identicalGopFlag", v.identicalGopFlag);
    putUnsigned(j, "maximumGop", v.maximumGop);
    putUnsigned(j, "bPictureCount", v.bPictureCount);
    putUnsigned(j, "bitRate", v.bitRate);
    putUnsigned(j, "profileAndLevel", v.profileAndLevel);
    return j;
}

void readCoded(const json& j, NativeCoded& v)
{
    requiredInt(j, "signalStandard", v.signalStandard);
    requiredInt(j, "horizontalSubsampling", v.horizontalSubsampling);
    requiredInt(j, "verticalSubsampling", v.verticalSubsampling);
    optionalInt(j, "alphaSampleDepth", v.alphaSampleDepth);
    getOptional(j, "codingEquations", v.codingEquations);
    const auto mpeg = j.find("mpeg");
    if (mpeg != j.end() && !mpeg->is_null()) {
        NativeMpeg m;
        readMpeg(*mpeg, m);
        v.mpeg = m;
    } else {
        v.mpeg.reset();
    }
}

void writeCoded(json& j, const NativeCoded& v)
{
    j = json::object();
    putUnsigned(j, "signalStandard", v.signalStandard);
    putUnsigned(j, "horizontalSubsampling", v.horizontalSubsampling);
    putUnsigned(j, "verticalSubsampling", v.verticalSubsampling);
    putUnsigned(j, "alphaSampleDepth", v.alphaSampleDepth);
    writeOptional(j, "codingEquations", v.codingEquations);
    if (v.mpeg)
        j["mpeg"] = writeMpeg(*v.mpeg);
}

void readPicture(const json& j, NativePictureEssenceDescriptor& v)
{
    readFile(j.at("file"), v.file);
    optionalInt(j, "storedF2Offset", v.storedF2Offset);
    optionalInt(j, "displayF2Offset", v.displayF2Offset);
    optionalInt(j, "imageStartOffset", v.imageStartOffset);
    optionalInt(j, "imageEndOffset", v.imageEndOffset);
    const auto coded = j.find("coded");
    if (coded != j.end() && !coded->is_null()) {
        NativeCoded c;
        readCoded(*coded, c);
        v.coded = c;
    } else {
        v.coded.reset();
    }
    getOptional(j, "colorSpace", v.colorSpace);
    const json& lineMap = j.at("videoLineMap");
    if (!lineMap.is_array())
        throwTypeError("array", lineMap);
    v.videoLineMap = {readLowBits<std::uint32_t>(lineMap.at(0)), readLowBits<std::uint32_t>(lineMap.at(1))};
    requiredInt(j, "componentDepth", v.componentDepth);
    readRequired(j, "type", v.type);
}

void writePicture(json& j, const NativePictureEssenceDescriptor& v)
{
    j = json::object();
    j["file"] = writeFile(v.file);
    if (v.storedF2Offset)
        j["storedF2Offset"] = std::int64_t{*v.storedF2Offset};
    if (v.displayF2Offset)
        j["displayF2Offset"] = std::int64_t{*v.displayF2Offset};
    putUnsigned(j, "imageStartOffset", v.imageStartOffset);
    putUnsigned(j, "imageEndOffset", v.imageEndOffset);
    if (v.coded)
        writeCoded(j["coded"], *v.coded);
    writeOptional(j, "colorSpace", v.colorSpace);
    j["videoLineMap"] = json::array({std::uint64_t{v.videoLineMap[0]}, std::uint64_t{v.videoLineMap[1]}});
    putUnsigned(j, "componentDepth", v.componentDepth);
    j["type"] = v.type;
}

void readIdentification(const json& j, NativeIdentification& v)
{
    readRequired(j, "thisGenerationUid", v.thisGenerationUid);
    readRequired(j, "companyName", v.companyName);
    readRequired(j, "productName", v.productName);
    getOptional(j, "applicationVersion", v.applicationVersion);
    readRequired(j, "versionString", v.versionString);
    readRequired(j, "productUid", v.productUid);
    readRequired(j, "modificationDate", v.modificationDate);
    getOptional(j, "toolkitVersion", v.toolkitVersion);
}

json writeIdentification(const NativeIdentification& v)
{
    json j = json::object();
    j["thisGenerationUid"] = v.thisGenerationUid;
    j["companyName"] = v.companyName;
    j["productName"] = v.productName;
    writeOptional(j, "applicationVersion", v.applicationVersion);
    j["versionString"] = v.versionString;
    j["productUid"] = v.productUid;
    j["modificationDate"] = v.modificationDate;
    writeOptional(j, "toolkitVersion", v.toolkitVersion);
    return j;
}

void readSound(const json& j, NativeSoundEssenceDescriptor& v)
{
    readFile(j.at("file"), v.file);
    requiredInt(j, "lockedUnlocked", v.lockedUnlocked);
    requiredInt(j, "audioRefLevel", v.audioRefLevel);
    requiredInt(j, "blockAlign", v.blockAlign);
    requiredInt(j, "averageBytesPerSecond", v.averageBytesPerSecond);
    requiredInt(j, "channelStatusMode", v.channelStatusMode);
    readRequired(j, "fixedChannelStatusData", v.fixedChannelStatusData);
}

json writeSound(const NativeSoundEssenceDescriptor& v)
{
    json j = json::object();
    j["file"] = writeFile(v.file);
    putUnsigned(j, "lockedUnlocked", v.lockedUnlocked);
    j["audioRefLevel"] = std::int64_t{v.audioRefLevel};
    putUnsigned(j, "blockAlign", v.blockAlign);
    putUnsigned(j, "averageBytesPerSecond", v.averageBytesPerSecond);
    putUnsigned(j, "channelStatusMode", v.channelStatusMode);
    j["fixedChannelStatusData"] = v.fixedChannelStatusData;
    return j;
}

} // namespace

void from_json(const json& j, MxfGenericData& v)
{
    readList(j, "nativeLutThreeDList", v.nativeLutThreeDList, [](const json& e, NativeLutThreeD& l) {
        readRequired(e, "lut3dDataLayout", l.lut3dDataLayout);
        readRequired(e, "lutThreeDIdentifier", l.lutThreeDIdentifier);
    });
    readPicture(j.at("nativePictureEssenceDescriptor"), v.nativePictureEssenceDescriptor);
    const auto sub = j.find("nativePictureEssenceProcessingSubdescriptor");
    if (sub != j.end() && !sub->is_null()) {
        NativePictureEssenceProcessingSubdescriptor s;
        readRequired(*sub, "subdescriptorUl", s.subdescriptorUl);
        v.nativePictureEssenceProcessingSubdescriptor = s;
    } else {
        v.nativePictureEssenceProcessingSubdescriptor.reset();
    }
    readList(j, "nativeIdentificationList", v.nativeIdentificationList, readIdentification);
    readList(j, "nativeSoundEssenceDescriptorList", v.nativeSoundEssenceDescriptorList, readSound);
    requiredInt(j.at("nativeTimecodeDescriptor"), "roundedTimecodeBase", v.nativeTimecodeDescriptor.roundedTimecodeBase);
}

void to_json(json& j, const MxfGenericData& v)
{
    j = json::object();
    json& luts = j["nativeLutThreeDList"] = json::array();
    for (const NativeLutThreeD& l : v.nativeLutThreeDList)
        luts.push_back(json{{"lut3dDataLayout", l.lut3dDataLayout}, {"lutThreeDIdentifier", l.lutThreeDIdentifier}});
    writePicture(j["nativePictureEssenceDescriptor"], v.nativePictureEssenceDescriptor);
    if (v.nativePictureEssenceProcessingSubdescriptor)
        j["nativePictureEssenceProcessingSubdescriptor"] =
            json{{"subdescriptorUl", v.nativePictureEssenceProcessingSubdescriptor->subdescriptorUl}};
    json& ids = j["nativeIdentificationList"] = json::array();
    for (const NativeIdentification& id : v.nativeIdentificationList)
        ids.push_back(writeIdentification(id));
    json& sounds = j["nativeSoundEssenceDescriptorList"] = json::array();
    for (const NativeSoundEssenceDescriptor& s : v.nativeSoundEssenceDescriptorList)
        sounds.push_back(writeSound(s));
    j["nativeTimecodeDescriptor"] =
        json{{"roundedTimecodeBase", std::uint64_t{v.nativeTimecodeDescriptor.roundedTimecodeBase}}};
}

void to_json(json& j, const std::optional<MxfGenericData>& value)
{
    if (value)
        to_json(j, *value);
    else
        j = nullptr;
}

} // namespace DalvLib::Metadata
