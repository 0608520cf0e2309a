#pragma once

#include "Presentation/MetadataBrowser/MetadataEnums.h"

#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

namespace DalvQt {

class TreeItem;

// Options of the number rule.
struct NumberFormatOptions {
    std::optional<int> infinityValue;
    std::optional<int> invalidValue;
    std::optional<std::pair<int, bool>> minimum; // value, exclusive
    double scale = 1.0;
    int decimals = 0;
    MetadataEnums::Unit unit = MetadataEnums::NO_UNIT;
};

// Turns metadata values into the texts of the metadata tree's value column; some rules store a more
// precise text as the item's tool tip. GUI thread only.
namespace MetadataValueFormatter {

// leaf: the item has no children; dropFrame and frameRate are the active clip's (timecodes).
QString formatMetadataValue(TreeItem* item, bool leaf, bool dropFrame, double frameRate);

QString unitText(MetadataEnums::Unit unit);
MetadataEnums::Unit unitFromText(const QString& text);
// 65535, 4294967295, the largest 64-bit integer or the largest float or double.
bool isSentinelValue(const QVariant& value);
// Decimals up to the last non-zero digit of the value written with 16 decimals.
int neededDecimals(double value);
QString trimTrailingZeros(const QString& number, int minimumDecimals);
// The eighteen iris stops, "0.7" to "256".
const QStringList& irisStops();

} // namespace MetadataValueFormatter

} // namespace DalvQt
