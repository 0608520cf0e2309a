#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/Input/CancellationToken.h"
#include "DalvLib/Input/IClipSource.h"
#include "DalvLib/Platform.h"
#include "DalvLib/Result.h"
#include "Utils/GpuEnums.h"

#include <QMetaType>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The application's road into the clip library's input and metadata output: QString paths (passed on as
// UTF-8), application platforms, and every library failure turned into a DalvQt::DalvQtErrorValue that
// is also written to the debug log. No state: every call opens its own source; any thread.
namespace DalvQt::DalvLibUtils {

// A clip's whole metadata document and its per-frame records in frame order; both empty for a cancelled
// load.
struct FullClipMetadata {
    QString json;
    std::vector<DalvLib::DynamicMetadata> frames;
};

// The source of the first factory that takes the path; empty (never an exception) when none takes it or
// opening fails, with the translated error on the debug log. With failure given, an empty result leaves
// there why the clip did not open: the declining source's own error rather than the registry's
// "file type not supported" when a source of the path's kind tried it.
std::unique_ptr<DalvLib::Input::IClipSource> createClipSource(
    const QString& path, std::optional<DalvLib::Result>* failure = nullptr);

// The clip's metadata document with a fresh header (the MXF file name only for a .mxf clip), and every
// frame's records when withFrames is set.
void writeMetadataJson(const QString& clipPath, const QString& jsonPath, bool withFrames);

// The document with the header as the source gives it, and the frames; empty when the token is set.
FullClipMetadata loadFullClipMetadata(const QString& clipPath, const DalvLib::Input::CancellationToken& token);

// Unknown values give CPU with the warning "Unknown GPU platform!".
DalvLib::Platform toLibraryPlatform(GpuEnums::Platform platform);
GpuEnums::Platform toGpuPlatform(DalvLib::Platform platform);

} // namespace DalvQt::DalvLibUtils

Q_DECLARE_METATYPE(DalvQt::DalvLibUtils::FullClipMetadata)
