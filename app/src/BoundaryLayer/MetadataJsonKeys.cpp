/*
 * Defines the accessors for the JSON member names; each returns a reference to a function-local
 * static string, which callers may keep.
 */
#include "BoundaryLayer/MetadataJsonKeys.h"

namespace DalvQt::MetadataJsonKeys {

// The argument is both function name and key text, so frames yields frames() returning "frames";
// renaming an entry also changes the key searched for in the document.
#define DALV_JSON_KEY(name)                                                                                            \
    const QString& name()                                                                                              \
    {                                                                                                                  \
        static const QString text = QStringLiteral(#name);                                                             \
        return text;                                                                                                   \
    }

DALV_JSON_KEY(metadataSetName)
DALV_JSON_KEY(metadataSetPayload)
DALV_JSON_KEY(descriptiveMetadataSets)
DALV_JSON_KEY(clipBasedMetadataSets)
DALV_JSON_KEY(frameBasedMetadata)
DALV_JSON_KEY(frames)

#undef DALV_JSON_KEY

} // namespace DalvQt::MetadataJsonKeys
