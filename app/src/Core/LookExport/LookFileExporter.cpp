#include "Core/LookExport/LookFileExporter.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Core/LookExport/CubeFileExporter.h"
#include "Core/LookExport/SavedFile.h"
#include "Utils/DalvQtErrorValue.h"

#include "DalvLib/Look/LookFiles.h"

#include <array>
#include <optional>
#include <string>
#include <variant>

namespace LookFileExporter {

namespace {

using DalvLib::Sdk::CustomDrtLuts;
using DalvLib::Sdk::LookDescriptor;
using DalvQt::ErrorCode;
using DalvQt::Result;

// Indexed by the look-file kind.
constexpr std::array<const char*, 3> kSuffixes{".qvk4", ".qvk4c", ".zorv"};

Result success()
{
    return Result(ErrorCode::SUCCESS, "", "", 0, "");
}

Result failure(ErrorCode code, const QString& message, int line)
{
    return Result(code, message.toStdString(), __FILE__, line, "");
}

CustomDrtLuts* customDrtOf(DalvLib::Sdk::LookOperator& op)
{
    auto* transform = std::get_if<DalvLib::Sdk::ColorSpaceTransform>(&op);
    return transform != nullptr ? std::get_if<CustomDrtLuts>(transform) : nullptr;
}

void attach(DalvLib::Sdk::Lut3d& lut, const std::vector<std::uint8_t>& zip)
{
    if (zip.empty())
        return;
    lut.designKey = kAmfZipMetadataTypeId;
    lut.designData = zip;
}

// The kind follows the colour spaces: a look whose own file name is of another kind (a look read from
// one kind of file and changed into another) takes the suffix of the kind its colour spaces give.
void followColorSpaces(LookDescriptor& look)
{
    if (!look.fileName)
        return;
    const std::optional<std::string> name = std::move(look.fileName);
    look.fileName.reset();
    const auto byColorSpaces = DalvLib::Look::lookFileTypeFor(look);
    look.fileName = name;
    const auto byName = DalvLib::Look::lookFileTypeFor(look);
    if (!byColorSpaces || !byName || *byColorSpaces == *byName)
        return;
    const auto index = static_cast<std::size_t>(*byColorSpaces);
    if (index >= kSuffixes.size())
        return;
    std::string renamed = *name;
    const std::size_t slash = renamed.find_last_of('/');
    const std::size_t dot = renamed.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        renamed.resize(dot);
    look.fileName = renamed + kSuffixes[index];
}

// A Tonra4 look whose target differs from its source would be taken for a custom colour management
// look by its colour spaces: its name gives the kind.
void nameAsQvk4(LookDescriptor& look)
{
    std::string name = look.fileName.value_or("look");
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        name.resize(dot);
    look.fileName = name + kSuffixes[0];
}

} // namespace

LookDescriptor prepareDescriptor(const LookDescriptor& look)
{
    LookDescriptor prepared = look;
    bool displayQvk4 = false;
    if (!DalvQt::LookDescriptorUtils::findCustomDrt(prepared)) {
        using namespace DalvQt::Types;
        const ColorSpace source = DalvQt::toDalvQtColorSpace(prepared.sourceColorSpace);
        const ColorSpace target = DalvQt::toDalvQtColorSpace(prepared.targetColorSpace);
        if (source == Tonra_WideGamut_V4 && target != CS_Undefined
            && !DalvQt::LookDescriptorUtils::isLogEncoding(target)
            && DalvQt::LookDescriptorUtils::lut3dOutputColorSpace(prepared) == target) {
            // A Tonra4 LUT that ends in display code keeps that space as the target: written with its source
            // as target, the look would read back as one on log codes and be shown through the display
            // transform a second time.
            displayQvk4 = true;
        } else if (source != Tonra_WideGamut_V3) {
            prepared.targetColorSpace = prepared.sourceColorSpace;
        } else if (DalvQt::LookDescriptorUtils::isLogEncoding(DalvQt::toDalvQtColorSpace(prepared.targetColorSpace))) {
            // A Tonra3 look is a Zorv look, which ends in a display space: one that ends in the log
            // encoding is written as the viewer shows it, through Rec.709.
            DalvQt::LookDescriptorUtils::setTargetColorSpace(prepared, DalvQt::toLibraryColorSpace(Video_REC709));
        }
    }
    if (displayQvk4)
        nameAsQvk4(prepared);
    else
        followColorSpaces(prepared);
    return prepared;
}

QString fileExtension(const LookDescriptor& look)
{
    QString suffix;
    const Result result = CubeFileExporter::runGuarded([&] {
        const auto kind = DalvLib::Look::lookFileTypeFor(prepareDescriptor(look));
        if (!kind)
            return success();
        const auto index = static_cast<std::size_t>(*kind);
        if (index >= kSuffixes.size()) {
            throw DalvQt::DalvQtErrorValue(
                Result(ErrorCode::INVALID_FORMAT, "Invalid format for Look file extension", __FILE__, __LINE__, ""));
        }
        suffix = QString::fromLatin1(kSuffixes[index]);
        return success();
    });
    return result.isSuccess() ? suffix : QString();
}

Result writeLookFile(const LookDescriptor& look, const QString& path)
{
    return CubeFileExporter::runGuarded([&] {
        const std::vector<std::uint8_t> bytes = DalvLib::Look::createLookFile(prepareDescriptor(look));
        if (bytes.empty()) {
            return failure(ErrorCode::INVALID_FORMAT,
                QStringLiteral("Descriptor did not serialise to a valid Ulvo Look file."), __LINE__);
        }
        switch (SavedFile::save(path, bytes.data(), bytes.size())) {
        case SavedFile::Outcome::Saved:
            return success();
        case SavedFile::Outcome::OpenFailed:
            return failure(
                ErrorCode::IO_ERROR, QStringLiteral("Could not open destination file for writing: ") + path, __LINE__);
        case SavedFile::Outcome::WriteFailed:
            break;
        }
        return failure(ErrorCode::IO_ERROR, QStringLiteral("Failed to write Ulvo Look file: ") + path, __LINE__);
    });
}

LookDescriptor attachMetadataZips(const LookDescriptor& look, const std::vector<std::uint8_t>& sdrMetadataZip,
    const std::vector<std::uint8_t>& hdrMetadataZip)
{
    LookDescriptor attached = look;
    for (DalvLib::Sdk::LookOperator& op : attached.operators) {
        if (CustomDrtLuts* pair = customDrtOf(op)) {
            attach(pair->sdr.lut3d, sdrMetadataZip);
            attach(pair->hdr.lut3d, hdrMetadataZip);
        }
    }
    return attached;
}

Result exportLook(const LookDescriptor& look, const std::vector<std::uint8_t>& sdrMetadataZip,
    const std::vector<std::uint8_t>& hdrMetadataZip, const QString& path)
{
    return CubeFileExporter::runGuarded(
        [&] { return writeLookFile(attachMetadataZips(look, sdrMetadataZip, hdrMetadataZip), path); });
}

} // namespace LookFileExporter
