#pragma once

#include "Core/LookExport/FileNameSanitizer.h"
#include "Utils/Result.h"

#include "DalvLib/Look/LookFiles.h"
#include "DalvLib/Sdk/ColorSpace.h"
#include "DalvLib/Sdk/LookDescriptor.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// A look as 3D LUT files in the .cube format: one file for one target colour space, a zip of cubes for
// several targets, or the zip of a custom colour management look (creative LUT, SDR and HDR display
// rendering LUTs and their metadata zips); and the names of all these files. Stateless; GUI thread.
// Files go through a temporary file and a rename, archives through ZipFileWriter: a failed export
// leaves an earlier file at the path as it was.
namespace CubeFileExporter {

// The role of a file in a custom colour management zip.
enum CcmCubeKind : int { CMT = 0, SDR = 1, HDR = 2 };

using FileNameSanitizer::limitFileNameLength;

// The look-export subsystem's exception conversion: a DalvLib::ErrorValue becomes
// DALVLIB_UNEXPECTED_ERROR, any other exception DALVLIB_UNEXPECTED_EXCEPTION (logged at debug level);
// otherwise the step's own result.
DalvQt::Result runGuarded(const std::function<DalvQt::Result()>& step);

DalvQt::Result exportCube(const DalvLib::Sdk::LookDescriptor& look, const DalvLib::Sdk::ColorSpace& target,
    unsigned meshPoints, bool includeCdl, const QString& path);
// One target: a plain .cube at path; more: a zip of one cube per target, in list order.
DalvQt::Result exportTargetColorSpaces(const DalvLib::Sdk::LookDescriptor& look,
    const std::vector<DalvLib::Sdk::ColorSpace>& targets, unsigned meshPoints, bool includeCdl, const QString& path);
// Which LUTs of a custom colour management look go into its zip.
struct CcmLutSelection {
    bool cmt = true;
    bool sdr = true;
    bool hdr = true;
};

// Entries: CMT (when the look has a 3D LUT), HDR, SDR, then the SDR and HDR metadata zips when asked for;
// a LUT left out of the selection is not written. INVALID_FORMAT when nothing is left to write.
DalvQt::Result exportCustomColorManagement(const DalvLib::Sdk::LookDescriptor& look, bool includeCdl,
    const QString& path, bool includeSdrMetadata, bool includeHdrMetadata, const CcmLutSelection& luts = {});
// The look's creative LUT (with its first CDL when includeCdl) rendered into target.
DalvQt::Result createCube(const DalvLib::Sdk::LookDescriptor& look, const DalvLib::Sdk::ColorSpace& target,
    unsigned meshPoints, bool includeCdl, std::vector<std::uint8_t>& cube);
// createCubeLuts under the exception conversion; cubes is left alone on failure. lutEndsIn: the space the
// look's 3D LUT ends in, converted from to the look's target (createCubeLuts's own rule without it).
DalvQt::Result createCubes(const DalvLib::Sdk::LookDescriptor& look, bool includeCdl,
    std::optional<unsigned> meshPoints, std::vector<DalvLib::Look::CubeLut>& cubes,
    const std::optional<DalvLib::Sdk::ColorSpace>& lutEndsIn = std::nullopt);

// File names. Every name passes FileNameSanitizer::safeFileName, the version text its sanitiser.
QString ccmCubeKindText(int kind);
QString colorSpaceToken(const DalvLib::Sdk::ColorSpace& source, const DalvLib::Sdk::ColorSpace& target,
    unsigned meshPoints, const QString& version);
QString cubeFileName(const DalvLib::Sdk::ColorSpace& source, const DalvLib::Sdk::ColorSpace& target,
    unsigned meshPoints, bool includeCdl, const QString& baseName, const QString& version);
QString zipEntryName(const DalvLib::Sdk::ColorSpace& source, const DalvLib::Sdk::ColorSpace& target,
    unsigned meshPoints, bool includeCdl, const QString& version);
QString zipFileName(const DalvLib::Sdk::ColorSpace& source, const QString& baseName, unsigned meshPoints);
QString ccmCubeEntryName(int kind, const DalvLib::Sdk::ColorSpace& source, const DalvLib::Sdk::ColorSpace& target,
    unsigned meshPoints, bool includeCdl, const QString& baseName);
QString ccmMetadataEntryName(int kind, const DalvLib::Sdk::ColorSpace& source,
    const DalvLib::Sdk::ColorSpace& target, unsigned meshPoints, const QString& baseName);
// The complete base name of the LUT's file name, else of the look's; null when neither is present.
QString lutBaseName(const std::optional<std::string>& lutFileName, const DalvLib::Sdk::LookDescriptor& look);

} // namespace CubeFileExporter
