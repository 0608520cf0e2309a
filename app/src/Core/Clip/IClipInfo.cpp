/*
 * Stores the clip description that the derived classes answer from, and compares a rendered
 * frame's UMID with the clip's.
 */
#include "Core/Clip/IClipInfo.h"

#include <QByteArray>
#include <QDebug>

IClipInfo::IClipInfo(const ClipDescription& description, QObject* parent)
    : QObject(parent)
    , mDescription(description)
{
}

IClipInfo::~IClipInfo() = default;

bool IClipInfo::isSameClip(const DalvLib::StaticMetadata& renderedMetadata) const
{
    const std::string& active = mDescription.staticMetadata.clipInfo.clipUMID;
    const std::string& rendered = renderedMetadata.clipInfo.clipUMID;
    if (active == rendered) {
        return true;
    }
    // The explicit size keeps bytes after an embedded zero, where a plain C string would end.
    qDebug() << "Active clip Umid: " << QByteArray(active.data(), static_cast<qsizetype>(active.size()));
    qDebug() << "Rendered clip Umid: " << QByteArray(rendered.data(), static_cast<qsizetype>(rendered.size()));
    return false;
}
