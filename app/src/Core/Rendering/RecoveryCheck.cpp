#include "Core/Rendering/RecoveryCheck.h"

#include "BoundaryLayer/DalvLibUtils.h"
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/MxfSource.h"

#include <QDebug>
#include <QFileInfo>

#include <array>
#include <memory>
#include <optional>

namespace {

struct Reason {
    const char* libraryText; // a part of the clip library's failure text
    const char* words;       // what the user is told
};

// The clip library's failures that a user can act on, in the words the recovery panel uses.
constexpr std::array kReasons{
    Reason{"Could not find valid MXF content", "The file is not an MXF clip."},
    Reason{"No such file or directory", "The file can no longer be found."},
    Reason{"ulvomxf_attempt_recovery() fails with: Not available", "There is no complete frame in the file."},
    Reason{"misses the mandatory ULVO Clip SubDescriptor", "This file has no camera metadata, so it cannot be recovered."},
};

} // namespace

QString RecoveryCheck::reasonFor(const QString& libraryMessage)
{
    for (const Reason& reason : kReasons)
        if (libraryMessage.contains(QLatin1String(reason.libraryText)))
            return QString::fromLatin1(reason.words);
    return {};
}

void RecoveryCheck::cancel()
{
    mCancelled.store(true);
    const std::lock_guard lock(mMutex);
    if (mRecovering)
        mRecovering->cancelRecovery();
}

RecoveryCheck::Result RecoveryCheck::inspect(const QString& clipPath)
{
    const QFileInfo file(clipPath);
    if (file.isFile() && file.size() == 0)
        return {Verdict::Broken, QStringLiteral("The file is empty.")};
    std::optional<DalvLib::Result> failure;
    std::unique_ptr<DalvLib::Input::IClipSource> source;
    try {
        source = DalvQt::DalvLibUtils::createClipSource(clipPath, &failure);
    } catch (const std::exception& e) {
        failure = DalvLib::Result(DalvLib::ResultCode::UNKNOWN_EXCEPTION, e.what(), __FILE__, __LINE__);
    }
    if (!source) {
        const QString message = failure ? QString::fromUtf8(failure->message()) : QString();
        qWarning() << "Add Clip: the clip could not be opened:" << clipPath << message;
        return {Verdict::Broken, reasonFor(message)};
    }
    auto* mxf = dynamic_cast<DalvLib::Input::MxfSource*>(source.get());
    const bool needsRecovery = mxf && mxf->needsRecovery();
    try {
        if (needsRecovery) {
            {
                const std::lock_guard lock(mMutex);
                mRecovering = mxf;
            }
            struct Forget {
                RecoveryCheck& inspection;
                ~Forget()
                {
                    const std::lock_guard lock(inspection.mMutex);
                    inspection.mRecovering = nullptr;
                }
            } forget{*this};
            // A cancel that came before the scan started is passed on at its first report.
            mxf->recover([this, mxf](std::string_view, float) {
                if (mCancelled.load())
                    mxf->cancelRecovery();
            });
            if (mCancelled.load() || mxf->needsRecovery())
                return {Verdict::Cancelled, {}};
        }
        // As the job will: its first step reads the clip metadata.
        static_cast<void>(source->getStaticMetadata());
    } catch (const DalvLib::ErrorValue& e) {
        const QString message = QString::fromUtf8(e.message());
        qWarning() << "Add Clip: the clip cannot be recovered:" << clipPath << message;
        return {Verdict::Broken, reasonFor(message)};
    } catch (const std::exception& e) {
        qWarning() << "Add Clip: the clip cannot be recovered:" << clipPath << e.what();
        return {Verdict::Broken, {}};
    }
    return {needsRecovery ? Verdict::Recoverable : Verdict::NotNeeded, {}};
}
