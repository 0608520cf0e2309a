#pragma once

#include <QString>

// Member names of the metadata JSON document that the item builder and the metadata browser share;
// each made once on first use.
namespace DalvQt::MetadataJsonKeys {

const QString& metadataSetName();
const QString& metadataSetPayload();
const QString& descriptiveMetadataSets();
const QString& clipBasedMetadataSets();
const QString& frameBasedMetadata();
const QString& frames();

} // namespace DalvQt::MetadataJsonKeys
