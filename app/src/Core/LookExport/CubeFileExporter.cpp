#include "Core/LookExport/CubeFileExporter.h"

#include "BoundaryLayer/LibraryErrorTranslation.h"
#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Core/LookExport/SavedFile.h"
#include "Core/LookExport/ZipFileWriter.h"

#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <array>
#include <iterator>

namespace CubeFileExporter {

namespace {

using DalvLib::Sdk::ColorSpace;
using DalvLib::Sdk::LookDescriptor;
using DalvLib::Sdk::Primaries;
using DalvLib::Sdk::TransferCurve;
using DalvLib::Sdk::WhitePoint;
using DalvQt::ErrorCode;
using DalvQt::Result;

Result success()
{
    return Result(ErrorCode::SUCCESS, "", "", 0, "");
}

Result failure(ErrorCode code, const QString& message, int line)
{
    return Result(code, message.toStdString(), __FILE__, line, "");
}

QString sourcePrefix(const ColorSpace& source)
{
    switch (source.transferCurve) {
    case TransferCurve::Tonra3:
        return QStringLiteral("ULVO_Tonra3");
    case TransferCurve::Tonra4:
        return QStringLiteral("ULVO_Tonra4");
    default:
        return {};
    }
}

bool isHdrCurve(TransferCurve curve)
{
    return curve == TransferCurve::HLG || curve == TransferCurve::PQ;
}

QString eotfText(TransferCurve curve)
{
    switch (curve) {
    case TransferCurve::BT1886:
        return QStringLiteral("2.4");
    case TransferCurve::DCI:
        return QStringLiteral("2.6");
    case TransferCurve::HLG:
        return QStringLiteral("HLG");
    case TransferCurve::PQ:
        return QStringLiteral("St2084");
    default:
        return {};
    }
}

QString primariesText(Primaries primaries, bool hdr)
{
    switch (primaries) {
    case Primaries::P3:
        return QStringLiteral("P3");
    case Primaries::Rec2020:
        return hdr ? QStringLiteral("Rec2100") : QStringLiteral("Rec2020");
    case Primaries::Rec709:
        return QStringLiteral("Rec709");
    default:
        return {};
    }
}

QString whitePointText(WhitePoint whitePoint)
{
    switch (whitePoint) {
    case WhitePoint::D60:
        return QStringLiteral("D60");
    case WhitePoint::DCI:
        return QStringLiteral("DCI");
    case WhitePoint::D65:
        return QStringLiteral("D65");
    default:
        return {};
    }
}

// Scene-referred targets have no EOTF; each is named after the space itself, so that the cubes of one
// export never share a name.
struct SceneTargetName {
    ColorSpace target;
    const char* body;
};

const std::array<SceneTargetName, 4>& sceneTargetNames()
{
    static const std::array<SceneTargetName, 4> names{{
        {ColorSpace::acesAp0Linear(), "ACES"},
        {ColorSpace::gamvo3Linear(), "Gamvo3_Linear"},
        {ColorSpace::gamvo4Linear(), "Gamvo4_Linear"},
        {ColorSpace::gamvo3Tonra3(), "Tonra3_Gamvo3"},
    }};
    return names;
}

QString targetBody(const ColorSpace& target)
{
    if (target.transferCurve == TransferCurve::Tonra4)
        return QStringLiteral("D65");
    for (const SceneTargetName& row : sceneTargetNames()) {
        if (row.target == target)
            return QString::fromLatin1(row.body);
    }
    const bool hdr = isHdrCurve(target.transferCurve);
    const QString eotf = eotfText(target.transferCurve);
    const QString primaries = primariesText(target.colorPrimaries, hdr);
    const QString whitePoint = whitePointText(target.whitePoint);
    if (eotf.isEmpty() || primaries.isEmpty() || whitePoint.isEmpty())
        return {};
    QStringList parts{eotf};
    if (hdr)
        parts << QStringLiteral("1K");
    parts << primaries << whitePoint;
    if (hdr)
        parts << QStringLiteral("DW100");
    return parts.join(QLatin1Char('_'));
}

// The space the cube of the look's LUT converts from to its target. A LUT that ends in the clip's log
// encoding is shown through the conversion to the display; one on the Tonra4 codes that ends in display
// code is already in that display space. Other LUTs (on other codes ending in a display space, or
// beside a custom display rendering) are written as they are: none.
std::optional<ColorSpace> lutEndSpace(const LookDescriptor& look)
{
    using DalvQt::LookDescriptorUtils::isLogEncoding;
    const DalvQt::Types::ColorSpace endsIn = DalvQt::LookDescriptorUtils::lut3dOutputColorSpace(look);
    if (endsIn == DalvQt::Types::CS_Undefined || DalvQt::LookDescriptorUtils::findCustomDrt(look))
        return std::nullopt;
    const ColorSpace end = DalvQt::toLibraryColorSpace(endsIn);
    if (isLogEncoding(endsIn) ? end == look.sourceColorSpace : look.sourceColorSpace == ColorSpace::gamvo4Tonra4())
        return end;
    return std::nullopt;
}

// A zip export that failed after the archive was opened: nothing was written, so an earlier file at
// the path is left as it was.
Result abandon(ZipFileWriter& zip, Result result)
{
    zip.discard();
    return result;
}

Result closeArchive(ZipFileWriter& zip)
{
    zip.close();
    if (zip.isOk())
        return success();
    Result result = zip.result();
    zip.discard();
    return result;
}

} // namespace

Result runGuarded(const std::function<Result()>& step)
{
    try {
        return DalvQt::translateLibraryCall({}, __FILE__, __LINE__, step);
    } catch (const DalvQt::DalvQtErrorValue& e) {
        return static_cast<const Result&>(e);
    }
}

Result createCubes(const LookDescriptor& look, bool includeCdl, std::optional<unsigned> meshPoints,
    std::vector<DalvLib::Look::CubeLut>& cubes, const std::optional<ColorSpace>& lutEndsIn)
{
    std::list<DalvLib::Look::CubeLut> made;
    const Result result = runGuarded([&] {
        std::optional<std::uint32_t> requested;
        if (meshPoints)
            requested = *meshPoints;
        made = DalvLib::Look::createCubeLuts(look, includeCdl, requested, lutEndsIn);
        return success();
    });
    if (!result.isSuccess())
        return result;
    cubes.assign(std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    return result;
}

Result createCube(
    const LookDescriptor& look, const ColorSpace& target, unsigned meshPoints, bool includeCdl, std::vector<std::uint8_t>& cube)
{
    const DalvLib::Sdk::Lut3d* lut = nullptr;
    const DalvLib::Sdk::Cdl* cdl = nullptr;
    for (const DalvLib::Sdk::LookOperator& op : look.operators) {
        if (lut == nullptr)
            lut = std::get_if<DalvLib::Sdk::Lut3d>(&op);
        if (cdl == nullptr)
            cdl = std::get_if<DalvLib::Sdk::Cdl>(&op);
    }
    if (lut == nullptr)
        return failure(ErrorCode::INVALID_FORMAT, QStringLiteral("Look has no CMT 3D LUT to export as a .cube."), __LINE__);
    LookDescriptor creative;
    creative.description = look.description;
    creative.sourceColorSpace = look.sourceColorSpace;
    creative.targetColorSpace = target;
    if (cdl != nullptr)
        creative.operators.emplace_back(*cdl);
    creative.operators.emplace_back(*lut);
    std::vector<DalvLib::Look::CubeLut> cubes;
    const Result result = createCubes(creative, includeCdl, meshPoints, cubes, lutEndSpace(look));
    if (!result.isSuccess())
        return result;
    if (cubes.empty())
        return failure(ErrorCode::INVALID_FORMAT, QStringLiteral("Look did not produce a cube LUT to export."), __LINE__);
    cube = std::move(cubes.front().data);
    return success();
}

Result exportCube(const LookDescriptor& look, const ColorSpace& target, unsigned meshPoints, bool includeCdl, const QString& path)
{
    std::vector<std::uint8_t> bytes;
    const Result made = createCube(look, target, meshPoints, includeCdl, bytes);
    if (!made.isSuccess())
        return made;
    switch (SavedFile::save(path, bytes.data(), bytes.size())) {
    case SavedFile::Outcome::Saved:
        return success();
    case SavedFile::Outcome::OpenFailed:
        return failure(ErrorCode::IO_ERROR, QStringLiteral("Could not open destination file for writing: ") + path, __LINE__);
    case SavedFile::Outcome::WriteFailed:
        break;
    }
    return failure(ErrorCode::IO_ERROR, QStringLiteral("Failed to write .cube file: ") + path, __LINE__);
}

Result exportTargetColorSpaces(const LookDescriptor& look, const std::vector<ColorSpace>& targets, unsigned meshPoints,
    bool includeCdl, const QString& path)
{
    if (targets.empty())
        return failure(ErrorCode::INVALID_FORMAT, QStringLiteral("No target colour space to export."), __LINE__);
    if (targets.size() == 1)
        return exportCube(look, targets.front(), meshPoints, includeCdl, path);
    ZipFileWriter zip(path.toStdString());
    if (!zip.isOk())
        return zip.result();
    const QString version
        = look.videoRenderingVersion ? QString::fromStdString(*look.videoRenderingVersion) : QString();
    QSet<QString> taken;
    for (const ColorSpace& target : targets) {
        std::vector<std::uint8_t> bytes;
        const Result made = createCube(look, target, meshPoints, includeCdl, bytes);
        if (!made.isSuccess())
            return abandon(zip, made);
        const QString name = FileNameSanitizer::uniqueFileName(
            zipEntryName(look.sourceColorSpace, target, meshPoints, includeCdl, version), taken);
        zip.addEntry(name.toStdString()).write(std::move(bytes));
    }
    return closeArchive(zip);
}

Result exportCustomColorManagement(const LookDescriptor& look, bool includeCdl, const QString& path,
    bool includeSdrMetadata, bool includeHdrMetadata, const CcmLutSelection& luts)
{
    const std::optional<DalvLib::Sdk::CustomDrtLuts> drt = DalvQt::LookDescriptorUtils::findCustomDrt(look);
    if (!drt) {
        return failure(
            ErrorCode::INVALID_FORMAT, QStringLiteral("Look is not a Custom Color Management (qvk4c) look."), __LINE__);
    }
    const std::optional<DalvLib::Sdk::Lut3d> lut = DalvQt::LookDescriptorUtils::findLut3d(look);
    ZipFileWriter zip(path.toStdString());
    if (!zip.isOk())
        return zip.result();
    const ColorSpace& source = look.sourceColorSpace;
    if (lut && luts.cmt) {
        std::vector<std::uint8_t> bytes;
        const Result made = createCube(look, source, lut->meshPoints, includeCdl, bytes);
        if (!made.isSuccess())
            return abandon(zip, made);
        const QString name
            = ccmCubeEntryName(CMT, source, source, lut->meshPoints, includeCdl, lutBaseName(lut->lutFileName, look));
        zip.addEntry(name.toStdString()).write(std::move(bytes));
    }
    if (luts.sdr || luts.hdr) {
        LookDescriptor display;
        display.sourceColorSpace = look.sourceColorSpace;
        display.targetColorSpace = look.targetColorSpace;
        display.operators.emplace_back(DalvLib::Sdk::ColorSpaceTransform(*drt));
        std::vector<DalvLib::Look::CubeLut> cubes;
        const Result made = createCubes(display, false, std::nullopt, cubes);
        if (!made.isSuccess())
            return abandon(zip, made);
        if (cubes.size() < 2) {
            return abandon(zip,
                failure(ErrorCode::INVALID_FORMAT,
                    QStringLiteral("Custom Color Management look did not produce the SDR and HDR DRT cubes."),
                    __LINE__));
        }
        const auto cubeEntry = [&](int kind, const DalvLib::Sdk::DrtLut& drtLut, std::vector<std::uint8_t>&& bytes) {
            const QString name = ccmCubeEntryName(kind, source, drtLut.targetColorSpace, drtLut.lut3d.meshPoints, false,
                lutBaseName(drtLut.lut3d.lutFileName, look));
            zip.addEntry(name.toStdString()).write(std::move(bytes));
        };
        if (luts.hdr)
            cubeEntry(HDR, drt->hdr, std::move(cubes[0].data));
        if (luts.sdr)
            cubeEntry(SDR, drt->sdr, std::move(cubes[1].data));
    }
    const auto metadataEntry = [&](int kind, const DalvLib::Sdk::DrtLut& drtLut, bool include) {
        if (!include || drtLut.lut3d.designData.empty())
            return;
        const QString name = ccmMetadataEntryName(
            kind, source, drtLut.targetColorSpace, drtLut.lut3d.meshPoints, lutBaseName(drtLut.lut3d.lutFileName, look));
        zip.addEntry(name.toStdString()).write(std::span<const std::uint8_t>(drtLut.lut3d.designData));
    };
    metadataEntry(SDR, drt->sdr, includeSdrMetadata);
    metadataEntry(HDR, drt->hdr, includeHdrMetadata);
    // An empty archive would be dropped at close and reported as written.
    if (zip.entryCount() == 0) {
        return abandon(
            zip, failure(ErrorCode::INVALID_FORMAT, QStringLiteral("Nothing selected to export."), __LINE__));
    }
    return closeArchive(zip);
}

QString ccmCubeKindText(int kind)
{
    switch (kind) {
    case CMT:
        return QStringLiteral("CMT");
    case SDR:
        return QStringLiteral("SDR");
    case HDR:
        return QStringLiteral("HDR");
    default:
        return {};
    }
}

QString colorSpaceToken(const ColorSpace& source, const ColorSpace& target, unsigned meshPoints, const QString& version)
{
    QString token = sourcePrefix(source) + QLatin1Char('_') + targetBody(target);
    // The version comes from clips and looks: it must not bring a path into the name.
    const QString safeVersion = FileNameSanitizer::sanitizeFileName(version);
    if (!safeVersion.isEmpty())
        token += QLatin1Char('_') + safeVersion;
    return token + QLatin1Char('_') + QString::number(meshPoints) + QStringLiteral(".cube");
}

QString cubeFileName(const ColorSpace& source, const ColorSpace& target, unsigned meshPoints, bool includeCdl,
    const QString& baseName, const QString& version)
{
    const QString cdl = includeCdl ? QStringLiteral("CDL_") : QString();
    return FileNameSanitizer::safeFileName(
        baseName + QLatin1Char('_') + cdl + colorSpaceToken(source, target, meshPoints, version));
}

QString zipEntryName(
    const ColorSpace& source, const ColorSpace& target, unsigned meshPoints, bool includeCdl, const QString& version)
{
    const QString cdl = includeCdl ? QStringLiteral("CDL_") : QString();
    return FileNameSanitizer::safeFileName(cdl + colorSpaceToken(source, target, meshPoints, version));
}

QString zipFileName(const ColorSpace& source, const QString& baseName, unsigned meshPoints)
{
    QString name = !baseName.isEmpty() ? baseName : QStringLiteral("unity_") + QString::number(meshPoints);
    name += QStringLiteral("_ULVO");
    if (source.transferCurve == TransferCurve::Tonra3)
        name += QStringLiteral("_Tonra3");
    else if (source.transferCurve == TransferCurve::Tonra4)
        name += QStringLiteral("_Tonra4");
    return FileNameSanitizer::safeFileName(name + QStringLiteral("_LUTs.zip"));
}

QString ccmCubeEntryName(int kind, const ColorSpace& source, const ColorSpace& target, unsigned meshPoints,
    bool includeCdl, const QString& baseName)
{
    QString name = includeCdl ? QStringLiteral("CDL_") : QString();
    name += ccmCubeKindText(kind) + QLatin1Char(' ');
    name += !baseName.isEmpty() ? baseName + QStringLiteral(".cube") : colorSpaceToken(source, target, meshPoints, {});
    return FileNameSanitizer::safeFileName(name);
}

QString ccmMetadataEntryName(
    int kind, const ColorSpace& source, const ColorSpace& target, unsigned meshPoints, const QString& baseName)
{
    QString name = ccmCubeEntryName(kind, source, target, meshPoints, false, baseName);
    if (name.endsWith(QStringLiteral(".cube")))
        name.chop(5);
    return name + QStringLiteral(".zip");
}

QString lutBaseName(const std::optional<std::string>& lutFileName, const LookDescriptor& look)
{
    if (lutFileName)
        return QFileInfo(QString::fromStdString(*lutFileName)).completeBaseName();
    if (look.fileName)
        return QFileInfo(QString::fromStdString(*look.fileName)).completeBaseName();
    return {};
}

} // namespace CubeFileExporter
