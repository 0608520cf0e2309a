#pragma once

#include "Core/Look/Types.h"
#include "Core/LookExport/CubeFileExporter.h"
#include "DalvLib/Sdk/LookDescriptor.h"
#include "Utils/Result.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace DalvQt::Look {
class LookSourceCoordinator;
}

// What the user chose in an accepted export look dialog.
struct ExportLookChoice {
    // Null when no look source was picked.
    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> look;
    bool customColorManagementLook = false;
    QString sdrMetadataPath;
    QString hdrMetadataPath;
};

// What the user chose in an accepted export 3D LUT dialog.
struct Export3dLutChoice {
    // Null when no look source was picked.
    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> look;
    bool customColorManagementLook = false;
    // The checked targets, in list order.
    QList<DalvQt::Types::ColorSpace> targetColorSpaces;
    unsigned meshPoints = 0;
    bool includeCdl = false;
    bool includeSdrMetadata = false;
    bool includeHdrMetadata = false;
    // The LUTs of a custom colour-management look that go into its zip.
    CubeFileExporter::CcmLutSelection customLuts;
    QString defaultFileName;
};

// The look-export services the colour panel's import and export actions call, handed over by the
// composition root. Any entry may be empty: the action that needs it then does nothing. All run on
// the GUI thread; the dialog entries run their dialog modally and give nothing unless it was accepted.
struct LookExportServices {
    // The CDL of an ASC CDL file; none when it cannot be opened or parsed, with why in reason.
    std::function<std::optional<DalvLib::Sdk::Cdl>(const QString& path, QString* reason)> readCdl;
    // inputDescription fills the InputDescription element (left out when empty), description the
    // SOPNode's Description. False when the file cannot be opened for writing.
    std::function<bool(const DalvLib::Sdk::Cdl& cdl, const QString& writerName, const QString& inputDescription,
        const QString& description, const QString& path)>
        writeCdl;
    // ".qvk4", ".qvk4c" or ".zorv"; empty when the look cannot be written as a look file.
    std::function<QString(const DalvLib::Sdk::LookDescriptor& look)> lookFileExtension;
    std::function<DalvQt::Result(const DalvLib::Sdk::LookDescriptor& look, std::vector<std::uint8_t> sdrMetadataZip,
        std::vector<std::uint8_t> hdrMetadataZip, const QString& path)>
        exportLook;
    // Only the selected LUTs go into the zip; the metadata flags stand on their own.
    std::function<DalvQt::Result(const DalvLib::Sdk::LookDescriptor& look, bool includeCdl, const QString& path,
        bool includeSdrMetadata, bool includeHdrMetadata, const CubeFileExporter::CcmLutSelection& luts)>
        exportCustomColorManagement;
    std::function<DalvQt::Result(const DalvLib::Sdk::LookDescriptor& look,
        const std::vector<DalvLib::Sdk::ColorSpace>& targets, unsigned meshPoints, bool includeCdl,
        const QString& path)>
        exportTargetColorSpaces;
    std::function<std::optional<ExportLookChoice>(DalvQt::Look::LookSourceCoordinator* coordinator, QWidget* parent)>
        runExportLookDialog;
    std::function<std::optional<Export3dLutChoice>(
        DalvQt::Look::LookSourceCoordinator* coordinator, QWidget* parent)>
        runExport3dLutDialog;
};
