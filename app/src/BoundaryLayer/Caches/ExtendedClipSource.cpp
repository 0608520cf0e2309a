/*
 * Wraps an opened clip source and keeps beside it what opening learnt: recovery flags, static
 * metadata, the first frame's record, the failure and the file stamp. Construction settles whether
 * there is a source and asks an MXF reader whether it needs recovery. The opener then runs
 * recovery, the metadata check and the read-ahead in that order, since each step looks at the
 * state the one before left. Library failures in these steps end up in the log or in that state
 * instead of reaching the opener.
 */
#include "BoundaryLayer/Caches/ExtendedClipSource.h"

#include "BoundaryLayer/Caches/NoClipSource.h"
#include "BoundaryLayer/LibraryErrorTranslation.h"
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/MxfSource.h"

#include <QDebug>

#include <exception>

namespace DalvQt {

struct ExtendedClipSource::RecoveryState {
    std::shared_ptr<DalvLib::Input::IClipSource> source;
    bool recoverySucceeded = false;
    bool needsRecovery = false;
    bool hasNoSource = false;
    std::optional<DalvLib::Result> openFailure;
    std::optional<ClipFileStamp> fileStamp;
    std::optional<DalvLib::StaticMetadata> staticMetadata;
    std::optional<DalvLib::DynamicMetadata> firstFrame;

    // Null both for a clip without a source and for a reader that is not MXF, so callers need only
    // this one check.
    DalvLib::Input::MxfSource* mxf() const { return dynamic_cast<DalvLib::Input::MxfSource*>(source.get()); }
};

namespace {
const char* const kWithoutRecovery = "ExtendedClipSource created without recovery.";
}

ExtendedClipSource::ExtendedClipSource(
    std::shared_ptr<DalvLib::Input::IClipSource> source, std::optional<DalvLib::Result> openFailure)
    : ClipSourceDecorator(source ? source : std::make_shared<NoClipSource>()), mState(std::make_unique<RecoveryState>())
{
    // The base has already been initialised from the parameter, which is null after this move; the
    // code below must look at mState->source.
    mState->source = std::move(source);
    if (!mState->source) {
        mState->hasNoSource = true;
        mState->openFailure = std::move(openFailure);
        return;
    }
    if (auto* mxf = mState->mxf()) {
        try {
            // If the question throws, the flag stays false and the clip is treated as one that
            // needs no recovery.
            mState->needsRecovery =
                translateLibraryCall({}, __FILE__, __LINE__, [&] { return mxf->needsRecovery(); });
        } catch (const DalvQtErrorValue& e) {
            logHandled(e, kWithoutRecovery, __FILE__, __LINE__);
        }
    }
}

ExtendedClipSource::~ExtendedClipSource() = default;

bool ExtendedClipSource::updateRecovery(bool recheck)
{
    if (!recheck)
        return mState->needsRecovery;
    auto* mxf = mState->mxf();
    if (mxf == nullptr)
        return false;
    try {
        mState->needsRecovery = translateLibraryCall({}, __FILE__, __LINE__, [&] { return mxf->needsRecovery(); });
        // A clip found to need recovery again loses its earlier success; when the recheck throws,
        // both flags keep their last values.
        if (mState->needsRecovery)
            mState->recoverySucceeded = false;
    } catch (const DalvQtErrorValue& e) {
        logHandled(e, "ExtendedClipSource updateRecovery failed.", __FILE__, __LINE__);
    }
    return mState->needsRecovery;
}

void ExtendedClipSource::tryRecovery()
{
    auto* mxf = mState->mxf();
    if (!mState->needsRecovery || mxf == nullptr)
        return;
    try {
        translateLibraryCall({}, __FILE__, __LINE__, [&] {
            mxf->recover();
            // The reader is asked again because recover() returning is not taken as success: only
            // a false answer here sets recoverySucceeded. If recover() throws, needsRecovery stays
            // true and a later call can try again.
            mState->needsRecovery = mxf->needsRecovery();
        });
        mState->recoverySucceeded = !mState->needsRecovery;
        const QString path = QString::fromUtf8(mxf->getPath().data(), static_cast<qsizetype>(mxf->getPath().size()));
        qDebug().noquote() << (mState->needsRecovery ? "Clip still needs recovery: " : "Clip recovery successfull: ")
                                  + path;
    } catch (const DalvQtErrorValue& e) {
        logHandled(e, kWithoutRecovery, __FILE__, __LINE__);
    }
}

bool ExtendedClipSource::hasNoSource() const { return mState->hasNoSource; }

bool ExtendedClipSource::recoverySucceeded() const { return mState->recoverySucceeded; }

bool ExtendedClipSource::needsRecovery() const { return mState->needsRecovery; }

std::shared_ptr<DalvLib::Input::IClipSource> ExtendedClipSource::clipSource() const { return mState->source; }

} // namespace DalvQt

namespace DalvQt {

void ExtendedClipSource::checkStaticMetadata()
{
    // With no source, the failure given to the constructor is left in place.
    if (!mState->source || mState->needsRecovery)
        return;
    try {
        mState->staticMetadata = mState->source->getStaticMetadata();
    } catch (const DalvLib::ErrorValue& e) {
        // Only the Result part of the library's error is kept; other exceptions are wrapped as
        // UNKNOWN_EXCEPTION with their text.
        mState->openFailure = static_cast<const DalvLib::Result&>(e);
    } catch (const std::exception& e) {
        mState->openFailure = DalvLib::Result(DalvLib::ResultCode::UNKNOWN_EXCEPTION, e.what(), __FILE__, __LINE__);
    }
}

void ExtendedClipSource::readFirstFrameAhead()
{
    // Static metadata is present only after a successful checkStaticMetadata, so this also rules
    // out a null source and a clip still waiting for recovery.
    if (!mState->staticMetadata || mState->openFailure)
        return;
    try {
        mState->firstFrame = mState->source->getDynamicMetadata(0);
    } catch (const std::exception&) {
        // Told to whoever asks for the record.
    }
}

const std::optional<DalvLib::StaticMetadata>& ExtendedClipSource::staticMetadataRead() const
{
    return mState->staticMetadata;
}

const std::optional<DalvLib::DynamicMetadata>& ExtendedClipSource::firstFrameRead() const
{
    return mState->firstFrame;
}

const std::optional<DalvLib::Result>& ExtendedClipSource::openFailure() const
{
    return mState->openFailure;
}

const std::optional<ClipFileStamp>& ExtendedClipSource::fileStamp() const
{
    return mState->fileStamp;
}

void ExtendedClipSource::setFileStamp(const ClipFileStamp& stamp)
{
    mState->fileStamp = stamp;
}

} // namespace DalvQt
