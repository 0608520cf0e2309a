#pragma once

#include "Managers/LookExportServices.h"

#include <optional>

class QWidget;

namespace DalvQt::Presentation {
class Export3dLutDialog;
class ExportLookDialog;
} // namespace DalvQt::Presentation

// The real look-export services for the colour panel manager: the export dialogs and the exporters.
// GUI thread.
namespace LookExportServiceFactory {

// Every entry filled.
LookExportServices create();

// What an accepted dialog holds.
ExportLookChoice choiceOf(const DalvQt::Presentation::ExportLookDialog& dialog);
Export3dLutChoice choiceOf(const DalvQt::Presentation::Export3dLutDialog& dialog);

// Run the dialog modally; nothing unless it was accepted.
std::optional<ExportLookChoice> runExportLookDialog(DalvQt::Look::LookSourceCoordinator* coordinator, QWidget* parent);
std::optional<Export3dLutChoice> runExport3dLutDialog(
    DalvQt::Look::LookSourceCoordinator* coordinator, QWidget* parent);

} // namespace LookExportServiceFactory
