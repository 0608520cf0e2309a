#include "Managers/DroppedLuts.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "DalvLib/Look/LookFiles.h"
#include "Presentation/DropArea/DropAreaWidget.h"
#include "Utils/TargetColorSpaces.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QList>

#include <cstddef>
#include <exception>

using namespace DalvQt::Types;
using DalvLib::Sdk::LookDescriptor;
using DalvLib::Sdk::Lut3d;
namespace LookUtils = DalvQt::LookDescriptorUtils;
namespace Panel = DalvQt::ColorPanel;

namespace DroppedLuts {

std::optional<DropAreaAttachment> selectedAttachment(const DropAreaWidget* area)
{
    if (area == nullptr)
        return std::nullopt;
    const QList<DropAreaAttachment> attachments = area->attachments();
    if (attachments.isEmpty())
        return std::nullopt;
    for (const DropAreaAttachment& attachment : attachments) {
        if (attachment.checked)
            return attachment;
    }
    return attachments.first();
}

ColorSpace dropAreaTargetColorSpace(const DropAreaWidget* area)
{
    const auto attachment = selectedAttachment(area);
    return attachment ? TargetColorSpaces::fromLabel(attachment->option.toString()) : CS_Undefined;
}

Panel::LutSlotInput lutSlotInput(const DropAreaWidget* area)
{
    Panel::LutSlotInput input;
    const auto attachment = selectedAttachment(area);
    input.loaded = attachment.has_value();
    input.targetColorSpace = dropAreaTargetColorSpace(area);
    input.targetLabel = attachment ? attachment->option.toString() : QString();
    return input;
}

std::optional<Lut3d> loadDroppedLut(const DropAreaWidget* area, ColorSpace source, ColorSpace target)
{
    const auto attachment = selectedAttachment(area);
    if (target == CS_Undefined || !attachment)
        return std::nullopt;
    QFile file(attachment->path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "ColorPanelManager: failed to open dropped LUT" << attachment->path;
        return std::nullopt;
    }
    // The size is checked before anything is read, and the read is bounded in case the file grows.
    if (file.size() > kMaxDroppedLutBytes) {
        qWarning() << "ColorPanelManager: failed to parse dropped LUT" << attachment->path
                   << QStringLiteral("the file has %1 bytes, more than the %2 a LUT may have")
                          .arg(file.size())
                          .arg(kMaxDroppedLutBytes);
        return std::nullopt;
    }
    const QByteArray bytes = file.read(kMaxDroppedLutBytes + 1);
    if (bytes.size() > kMaxDroppedLutBytes) {
        qWarning() << "ColorPanelManager: failed to parse dropped LUT" << attachment->path
                   << QStringLiteral("the file grew past %1 bytes while it was read").arg(kMaxDroppedLutBytes);
        return std::nullopt;
    }
    try {
        const LookDescriptor look = DalvLib::Look::parseCubeLook(bytes.constData(), static_cast<std::size_t>(bytes.size()),
            DalvQt::toLibraryColorSpace(source), DalvQt::toLibraryColorSpace(target));
        return LookUtils::findLut3d(look);
    } catch (const std::exception& e) {
        qWarning() << "ColorPanelManager: failed to parse dropped LUT" << attachment->path << e.what();
        return std::nullopt;
    }
}

} // namespace DroppedLuts
