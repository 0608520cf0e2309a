#pragma once

#include <QString>

#include <atomic>
#include <mutex>

namespace DalvLib::Input {
class MxfSource;
}

// What "Add Clip" learns of a clip before it is recovered: the clip is opened, a cut recording recovered
// in memory and its clip metadata read, as the recovery job will. The clip is only read. inspect() runs
// on a worker thread, once; cancel() may be called from any thread meanwhile and ends a recovery scan.
class RecoveryCheck {
public:
    enum class Verdict { Recoverable, Broken, NotNeeded, Cancelled };
    struct Result {
        Verdict verdict = Verdict::Broken;
        // Why a broken clip cannot be recovered, a sentence in the user's words ("There is no complete
        // frame in the file."); empty when the clip library's reason has none.
        QString reason;
    };

    Result inspect(const QString& clipPath);
    void cancel();

    // The user's words for a failure text of the clip library; empty when none is known.
    static QString reasonFor(const QString& libraryMessage);

private:
    std::mutex mMutex; // guards mRecovering
    DalvLib::Input::MxfSource* mRecovering = nullptr;
    std::atomic<bool> mCancelled{false};
};
