#include "Utils/TargetColorSpaces.h"

#include <QPair>

namespace TargetColorSpaces {

using DalvQt::Types::ColorSpace;

namespace {

const QList<QPair<ColorSpace, QString>>& table()
{
    static const QList<QPair<ColorSpace, QString>> entries = {
        {DalvQt::Types::Tonra_WideGamut_V4, QStringLiteral("Tonra4/Gamvo4")},
        {DalvQt::Types::Video_REC709, QStringLiteral("Rec.709-D65")},
        {DalvQt::Types::Video_REC2020, QStringLiteral("Rec.2020-D65")},
        {DalvQt::Types::Video_P3_DCI_DCI, QStringLiteral("P3-DCI")},
        {DalvQt::Types::Video_P3_DCI_D60, QStringLiteral("P3-D60")},
        {DalvQt::Types::Video_P3_DCI_D65, QStringLiteral("P3-D65")},
        {DalvQt::Types::Video_REC2100_PQ, QStringLiteral("Rec.2100 / PQ")},
        {DalvQt::Types::Video_REC2100_HLG, QStringLiteral("Rec.2100 / HLG")},
    };
    return entries;
}

} // namespace

QString placeholderText() { return QStringLiteral("Target Color Space"); }

QString label(ColorSpace colorSpace)
{
    if (colorSpace == DalvQt::Types::CS_Undefined)
        return placeholderText();
    for (const auto& entry : table())
        if (entry.first == colorSpace)
            return entry.second;
    return QString();
}

ColorSpace fromLabel(const QString& text)
{
    for (const auto& entry : table())
        if (entry.second == text)
            return entry.first;
    return DalvQt::Types::CS_Undefined;
}

QList<ColorSpace> all()
{
    QList<ColorSpace> result;
    for (const auto& entry : table())
        result.append(entry.first);
    return result;
}

QList<ColorSpace> sdrVideoColorSpaces() { return {DalvQt::Types::Video_REC709, DalvQt::Types::Video_REC2020}; }

QList<ColorSpace> hdrVideoColorSpaces()
{
    return {DalvQt::Types::Video_REC2100_PQ, DalvQt::Types::Video_REC2100_HLG};
}

QStringList labels(const QList<ColorSpace>& colorSpaces)
{
    QStringList result;
    for (const ColorSpace colorSpace : colorSpaces)
        result.append(label(colorSpace));
    return result;
}

} // namespace TargetColorSpaces
