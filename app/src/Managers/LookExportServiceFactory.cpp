/*
 * Binds the export dialogs and the file exporters into one table of callbacks, so that whoever
 * holds the table needs neither. Each dialog runner builds its dialog on the stack, blocks in exec
 * and, on acceptance, has the matching choiceOf overload copy the answers out before the dialog is
 * destroyed. Nothing is kept between calls.
 */
#include "Managers/LookExportServiceFactory.h"

#include "Core/LookExport/CdlFileService.h"
#include "Core/LookExport/CubeFileExporter.h"
#include "Core/LookExport/LookFileExporter.h"
#include "Presentation/LookExport/Export3dLutDialog.h"
#include "Presentation/LookExport/ExportLookDialog.h"

namespace LookExportServiceFactory {

using DalvQt::Presentation::Export3dLutDialog;
using DalvQt::Presentation::ExportLookDialog;

ExportLookChoice choiceOf(const ExportLookDialog& dialog)
{
    ExportLookChoice choice;
    choice.look = dialog.selectedLook();
    choice.customColorManagementLook = dialog.isCustomColorManagementLook();
    choice.sdrMetadataPath = dialog.sdrMetadataPath();
    choice.hdrMetadataPath = dialog.hdrMetadataPath();
    return choice;
}

// Fills every field whichever kind of look is chosen: the targets and mesh points serve
// exportTargetColorSpaces, the metadata flags and customLuts exportCustomColorManagement.
Export3dLutChoice choiceOf(const Export3dLutDialog& dialog)
{
    Export3dLutChoice choice;
    choice.look = dialog.selectedLook();
    choice.customColorManagementLook = dialog.isCustomColorManagementLook();
    choice.targetColorSpaces = dialog.selectedTargetColorSpaces();
    choice.meshPoints = dialog.meshPoints();
    choice.includeCdl = dialog.includeCdl();
    choice.includeSdrMetadata = dialog.includeSdrMetadata();
    choice.includeHdrMetadata = dialog.includeHdrMetadata();
    // Matched by position, not by name: CMT, SDR, HDR must stay in the order CcmLutSelection
    // expects.
    choice.customLuts = {dialog.includeCmtLut(), dialog.includeSdrLut(), dialog.includeHdrLut()};
    choice.defaultFileName = dialog.defaultFileName();
    return choice;
}

std::optional<ExportLookChoice> runExportLookDialog(DalvQt::Look::LookSourceCoordinator* coordinator, QWidget* parent)
{
    ExportLookDialog dialog(coordinator, parent);
    // Cancelling gives nullopt, which differs from an accepted choice whose look is null.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return choiceOf(dialog);
}

std::optional<Export3dLutChoice> runExport3dLutDialog(DalvQt::Look::LookSourceCoordinator* coordinator, QWidget* parent)
{
    Export3dLutDialog dialog(coordinator, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // exec only hides the dialog, so its widgets can still be read here.
    return choiceOf(dialog);
}

// The entries are plain functions that capture nothing, so the table can be copied and kept
// freely.
LookExportServices create()
{
    LookExportServices services;
    services.readCdl = &CdlFileService::readCdl;
    services.writeCdl = &CdlFileService::writeCdl;
    services.lookFileExtension = &LookFileExporter::fileExtension;
    services.exportLook = &LookFileExporter::exportLook;
    services.exportCustomColorManagement = &CubeFileExporter::exportCustomColorManagement;
    services.exportTargetColorSpaces = &CubeFileExporter::exportTargetColorSpaces;
    services.runExportLookDialog = &runExportLookDialog;
    services.runExport3dLutDialog = &runExport3dLutDialog;
    return services;
}

} // namespace LookExportServiceFactory
