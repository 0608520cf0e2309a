#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/MetadataSets.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/Metadata/Overrides.h"
#include "DalvLib/StaticMetadata.h"
#include "DalvLib/ToString.h"
#include "Metadata/JsonFields.h"
#include "Metadata/JsonRead.h"

namespace DalvLib {

namespace Metadata {

namespace {

const auto kUlvoJsonHeaderFields = std::make_tuple(
    required("fileCreationDate", &UlvoJsonHeader::fileCreationDate), required("jsonSchemaUri", &UlvoJsonHeader::jsonSchemaUri),
    required("mxfFileName", &UlvoJsonHeader::mxfFileName), required("osVersion", &UlvoJsonHeader::osVersion),
    required("software", &UlvoJsonHeader::software), required("softwareVersion", &UlvoJsonHeader::softwareVersion));

} // namespace

void to_json(json& j, const UlvoJsonHeader& v)
{
    writeFields(j, v, kUlvoJsonHeaderFields);
}

void from_json(const json& j, UlvoJsonHeader& v)
{
    readFields(j, v, kUlvoJsonHeaderFields);
}

void to_json(json& j, const Application& v)
{
    j = json::object();
    if (v.pixelFormat) {
        json& format = j["pixelFormat"];
        DalvLib::to_json(format, *v.pixelFormat);
    }
    if (v.cbeImageSize)
        j["cbeImageSize"] = *v.cbeImageSize;
}

bool operator==(const Overrides& a, const Overrides& b)
{
    json ja, jb;
    to_json(ja, a);
    to_json(jb, b);
    return ja == jb;
}

} // namespace Metadata

void to_json(json& j, const DescriptiveMetadataSets& v)
{
    using namespace Metadata;
    j = json::object();
    writeOptional(j, MetadataSets::CameraDevice::key(), v.cameraDevice);
    writeOptional(j, MetadataSets::SlateInfo::key(), v.slateInfo);
    writeOptional(j, MetadataSets::FrameLine::key(), v.frameline);
    writeOptional(j, MetadataSets::LensConverter::key(), v.lensConverter);
    writeOptional(j, MetadataSets::LensDevice::key(), v.lensDevice);
    writeOptional(j, MetadataSets::RecordingMedium::key(), v.recordingMedium);
    json& failed = j["failedJsonStrings"] = json::object();
    for (const auto& [name, text] : v.failedJsonStrings)
        if (!failed.contains(name))
            failed[name] = text;
}

bool operator==(const DescriptiveMetadataSets& a, const DescriptiveMetadataSets& b)
{
    json ja, jb;
    to_json(ja, a);
    to_json(jb, b);
    return ja == jb;
}

void to_json(json& j, const StaticMetadata& v)
{
    using namespace Metadata;
    j = json::object();
    put(j, MetadataSets::Processing::key(), v.processing);
    put(j, MetadataSets::Color::key(), v.color);
    put(j, MetadataSets::Texture::key(), v.texture);
    put(j, MetadataSets::WhiteBalanceStatic::key(), v.whiteBalance);
    writeOptional(j, MetadataSets::Audio::key(), v.audio);
    put(j, MetadataSets::ChecksumStatic::key(), v.checksumStatic);
    put(j, MetadataSets::ImageSize::key(), v.imageSize);
    put(j, MetadataSets::ProjectRate::key(), v.projectRate);
    put(j, MetadataSets::SensorStateDynamic::key(), v.sensorState);
    put(j, MetadataSets::SensorDevice::key(), v.sensorDevice);
    put(j, MetadataSets::ClipInfo::key(), v.clipInfo);
    Metadata::to_json(j[MetadataSets::Application::key()], v.application);
    DalvLib::to_json(j["descriptiveMetadataSets"], v.descriptiveMetadataSets);
    if (v.mxfMetadata)
        Metadata::to_json(j[MetadataSets::MxfGenericData::key()], *v.mxfMetadata);
}

bool operator==(const StaticMetadata& a, const StaticMetadata& b)
{
    json ja, jb;
    to_json(ja, a);
    to_json(jb, b);
    return ja == jb;
}

void to_json(json& j, const DynamicMetadata& v)
{
    using namespace Metadata;
    j = json::object();
    put(j, MetadataSets::Filter::name(), v.filter);
    put(j, MetadataSets::Positional::name(), v.positional);
    put(j, MetadataSets::WhiteBalanceDynamic::name(), v.whiteBalance);
    put(j, MetadataSets::LensState::name(), v.lensState);
    put(j, MetadataSets::SensorStateDynamic::name(), v.sensorState);
    if (v.checksumDynamic)
        put(j, MetadataSets::ChecksumDynamic::name(), *v.checksumDynamic);
    if (v.ptpTimestamp)
        put(j, MetadataSets::PtpTimestamp::name(), *v.ptpTimestamp);
    j["frameNo"] = v.frameNo;
    j["pitch"] = v.pitch;
    if (v.timecode)
        j["timecode"] = MetadataUtils::timecodeToString(*v.timecode);
}

bool operator==(const DynamicMetadata& a, const DynamicMetadata& b)
{
    json ja, jb;
    to_json(ja, a);
    to_json(jb, b);
    return ja == jb;
}

bool MetadataUtils::isMonochrome(const StaticMetadata& metadata)
{
    if (metadata.application.pixelFormat)
        return *metadata.application.pixelFormat == PixelFormat::MonochromeUShort ||
               *metadata.application.pixelFormat == PixelFormat::MonochromeFloat;
    const auto codec = static_cast<unsigned>(metadata.clipInfo.videoCodec);
    return codec >= 6 && codec <= 9 &&
           metadata.sensorDevice.colorFilterArrayLayout == Sdk::ColorFilterArrayLayout::None;
}

} // namespace DalvLib
