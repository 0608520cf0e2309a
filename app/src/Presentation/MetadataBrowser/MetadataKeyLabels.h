#pragma once

#include <QString>

namespace DalvQt {

// Labels of the metadata keys, from ":/metadata/metadataKeys.json". GUI thread only.
namespace MetadataKeyLabels {

// The label shown for the key, or the key itself when it has no non-empty label. Loads the labels on
// first use (and again on every call while none could be loaded).
QString metadataKeyLabel(const QString& key);
// Replaces the labels with those of the resource; on failure the labels stay as they were.
void loadMetadataKeyLabels();
// Splits a camelCase key into capitalised words ("linkedAncDeviceID" gives "Linked Anc Device ID").
QString splitKeyIntoWords(const QString& key);

} // namespace MetadataKeyLabels

} // namespace DalvQt
