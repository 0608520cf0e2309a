#pragma once

#include "DalvLib/Input/IClipSource.h"

#include <memory>
#include <string_view>

namespace DalvLib::Input {

// A clip stored as one file per frame: raw frames (".qrv") or Vrx frames (".qrx"), numbered in their
// names. The path is a folder (its first frame file is the model of the pattern), a file pattern with one
// "%0Nd" conversion, or one existing frame file. Images are handed out as stored; static metadata come
// from the header of the first readable frame, per-frame metadata from each frame's header. No audio.
// Frame reads may run on several threads; the first getStaticMetadata call and a getAllDynamicMetadata
// call that fills the list must not overlap with other calls. Failures throw ErrorValue.
class QrvSource : public IClipSource {
public:
    // quiet suppresses the warning about skipped unreadable first frames.
    QrvSource(std::string_view path, bool quiet);
    ~QrvSource() override;

    // getPath: the file pattern (or the single file, with '%' written "%%").
    DALV_CLIP_SOURCE_OPERATIONS;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Input
