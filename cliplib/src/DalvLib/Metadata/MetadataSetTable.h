#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/MetadataSets.h"
#include "DalvLib/StaticMetadata.h"
#include "Metadata/JsonRead.h"

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

// Which member of the metadata records holds which set: one row per set, in the order the document
// lists (and the reader reads) them. The document writer and reader and the whole-record forms walk
// these rows.
namespace DalvLib::Metadata {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A set of StaticMetadata; an optional member is written only when present.
template <typename Set, typename T>
struct ClipSetRow {
    using SetType = Set;
    T StaticMetadata::*member;
};

// A descriptive set of DescriptiveMetadataSets: held once (optional) or any number of times (list).
template <typename Set, typename T>
struct DescriptiveSetRow {
    using SetType = Set;
    T DescriptiveMetadataSets::*member;
};

// A set held in the clip's 3D LUT design entries.
template <typename Set, typename T>
struct DesignSetRow {
    using SetType = Set;
    std::optional<T> Lut3DDesignEntry::*member;
};

enum class FramePresence {
    Always, // read from and written to every frame
    WhenPresent, // read when there, written when present; its schema URI when the first frame has it
    NullWhenAbsent, // as WhenPresent, but the document holds null for an absent set and always its URI
};

template <typename Set, typename T>
struct FrameSetRow {
    using SetType = Set;
    T DynamicMetadata::*member;
    FramePresence presence;
};

template <typename Set, typename T>
constexpr ClipSetRow<Set, T> clipSet(T StaticMetadata::*member)
{
    return {member};
}

template <typename Set, typename T>
constexpr DescriptiveSetRow<Set, T> descriptiveSet(T DescriptiveMetadataSets::*member)
{
    return {member};
}

template <typename Set, typename T>
constexpr DesignSetRow<Set, T> designSet(std::optional<T> Lut3DDesignEntry::*member)
{
    return {member};
}

template <typename Set, typename T>
constexpr FrameSetRow<Set, T> frameSet(T DynamicMetadata::*member, FramePresence presence = FramePresence::Always)
{
    return {member, presence};
}

inline const std::tuple kClipBasedSets{
    clipSet<MetadataSets::SensorDevice>(&StaticMetadata::sensorDevice),
    clipSet<MetadataSets::SensorStateStatic>(&StaticMetadata::sensorState),
    clipSet<MetadataSets::ClipInfo>(&StaticMetadata::clipInfo),
    clipSet<MetadataSets::ImageSize>(&StaticMetadata::imageSize),
    clipSet<MetadataSets::ProjectRate>(&StaticMetadata::projectRate),
    clipSet<MetadataSets::ChecksumStatic>(&StaticMetadata::checksumStatic),
    clipSet<MetadataSets::Color>(&StaticMetadata::color),
    clipSet<MetadataSets::Processing>(&StaticMetadata::processing),
    clipSet<MetadataSets::Texture>(&StaticMetadata::texture),
    clipSet<MetadataSets::WhiteBalanceStatic>(&StaticMetadata::whiteBalance),
    clipSet<MetadataSets::Audio>(&StaticMetadata::audio),
    clipSet<MetadataSets::MxfGenericData>(&StaticMetadata::mxfMetadata),
};

inline const std::tuple kDescriptiveSets{
    descriptiveSet<MetadataSets::CameraDevice>(&DescriptiveMetadataSets::cameraDevice),
    descriptiveSet<MetadataSets::AncillaryDevice>(&DescriptiveMetadataSets::ancillaryDevices),
    descriptiveSet<MetadataSets::LensDevice>(&DescriptiveMetadataSets::lensDevice),
    descriptiveSet<MetadataSets::LensConverter>(&DescriptiveMetadataSets::lensConverter),
    descriptiveSet<MetadataSets::RecordingMedium>(&DescriptiveMetadataSets::recordingMedium),
    descriptiveSet<MetadataSets::SlateInfo>(&DescriptiveMetadataSets::slateInfo),
    descriptiveSet<MetadataSets::FrameLine>(&DescriptiveMetadataSets::frameline),
};

inline const std::tuple kDesignSets{
    designSet<MetadataSets::Custom3dLutDesignData>(&Lut3DDesignEntry::custom3dLutDesignData),
    designSet<MetadataSets::UlvoVideoParametersGen2>(&Lut3DDesignEntry::ulvoVideoParametersGen2),
};

inline const std::tuple kFrameBasedSets{
    frameSet<MetadataSets::Filter>(&DynamicMetadata::filter),
    frameSet<MetadataSets::LensState>(&DynamicMetadata::lensState),
    frameSet<MetadataSets::Positional>(&DynamicMetadata::positional),
    frameSet<MetadataSets::SensorStateDynamic>(&DynamicMetadata::sensorState),
    frameSet<MetadataSets::WhiteBalanceDynamic>(&DynamicMetadata::whiteBalance),
    frameSet<MetadataSets::PtpTimestamp>(&DynamicMetadata::ptpTimestamp, FramePresence::WhenPresent),
    frameSet<MetadataSets::ChecksumDynamic>(&DynamicMetadata::checksumDynamic, FramePresence::NullWhenAbsent),
};

// Calls f(row) for every row of a table.
template <typename... Rows, typename F>
void forEachRow(const std::tuple<Rows...>& table, F&& f)
{
    std::apply([&](const auto&... row) { (f(row), ...); }, table);
}

// Calls f(row) for the first row whose set is named name; false when no row is.
template <typename... Rows, typename F>
bool withRowNamed(const std::tuple<Rows...>& table, const std::string& name, F&& f)
{
    bool found = false;
    forEachRow(table, [&](const auto& row) {
        if (!found && name == std::decay_t<decltype(row)>::SetType::name()) {
            found = true;
            f(row);
        }
    });
    return found;
}

// The value an optional or plain member holds, nullptr for an absent optional.
template <typename T>
const auto* heldValue(const T& member)
{
    if constexpr (IsOptional<T>::value)
        return member ? &*member : nullptr;
    else
        return &member;
}

} // namespace DalvLib::Metadata
