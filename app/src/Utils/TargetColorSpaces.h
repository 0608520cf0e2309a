#pragma once

#include "Core/Look/Types.h"

#include <QList>
#include <QString>
#include <QStringList>

// The target colour spaces offered by the look and LUT export panels, with their labels (shown
// untranslated). Any thread; the table is built once on first use.
namespace TargetColorSpaces {

QString placeholderText();
// The placeholder for CS_Undefined; an empty text for a colour space not in the table.
QString label(DalvQt::Types::ColorSpace colorSpace);
// Exact, case-sensitive match; CS_Undefined when no entry has the label (the placeholder included).
DalvQt::Types::ColorSpace fromLabel(const QString& label);
QList<DalvQt::Types::ColorSpace> all();
QList<DalvQt::Types::ColorSpace> sdrVideoColorSpaces();
QList<DalvQt::Types::ColorSpace> hdrVideoColorSpaces();
QStringList labels(const QList<DalvQt::Types::ColorSpace>& colorSpaces);

} // namespace TargetColorSpaces
