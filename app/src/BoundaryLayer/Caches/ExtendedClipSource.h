#pragma once

#include "BoundaryLayer/Caches/ClipFileStamp.h"
#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/Input/ClipSourceDecorator.h"
#include "DalvLib/Result.h"
#include "DalvLib/StaticMetadata.h"

#include <memory>
#include <optional>

namespace DalvQt {

// A clip source with its MXF recovery state: whether the clip needs recovery, whether a recovery in this
// run succeeded, and whether there is a source at all. Recovery questions that fail are logged, never
// thrown. Without a source every forwarded operation throws DalvQtErrorValue INVALID_STATE (it forwards
// to a NoClipSource).
// The flags are set while the opener owns the object and read afterwards; a recheck from another thread
// is not synchronised with readers.
class ExtendedClipSource : public DalvLib::Input::ClipSourceDecorator {
public:
    // openFailure: why there is no source, when it is known.
    explicit ExtendedClipSource(std::shared_ptr<DalvLib::Input::IClipSource> source,
        std::optional<DalvLib::Result> openFailure = std::nullopt);
    ~ExtendedClipSource() override;

    // The needs-recovery answer; with recheck the MXF reader is asked again first.
    bool updateRecovery(bool recheck);
    // Recovers an MXF clip that needs recovery, in place.
    void tryRecovery();
    bool hasNoSource() const;
    bool recoverySucceeded() const;
    bool recoveryCheckFailed() const { return recoverySucceeded(); }
    bool needsRecovery() const;
    std::shared_ptr<DalvLib::Input::IClipSource> clipSource() const;
    // Reads the clip's static metadata once, as every user of the clip does first, and keeps a copy; a
    // failure is kept as the open failure. A clip that needs recovery is left to its recovery. Before the
    // source is shared.
    void checkStaticMetadata();
    // Reads the first frame's record ahead for whoever shows the clip (a failure keeps nothing). Before
    // the source is shared.
    void readFirstFrameAhead();
    // What was read ahead, or empty.
    const std::optional<DalvLib::StaticMetadata>& staticMetadataRead() const;
    const std::optional<DalvLib::DynamicMetadata>& firstFrameRead() const;
    // Why the clip cannot be shown: it did not open, or its static metadata cannot be read; empty when
    // nothing failed or nothing was said.
    const std::optional<DalvLib::Result>& openFailure() const;
    // The file the source was opened from, as it was then; set by the clip source cache before the
    // source is shared, empty for a source made elsewhere.
    const std::optional<ClipFileStamp>& fileStamp() const;
    void setFileStamp(const ClipFileStamp& stamp);

private:
    struct RecoveryState;

    std::unique_ptr<RecoveryState> mState;
};

} // namespace DalvQt
