#pragma once

#include "Core/Look/LookExportJob.h"
#include "Utils/Result.h"

#include <QString>

#include <functional>

// One batch look export, run to its end on the calling thread: one look file per combination of LUTs
// (each creative LUT alone, or each DRT pair alone and then each creative LUT with each pair), written
// as entries of one zip archive. A look that cannot be built is skipped and named at the end. Entry
// names are sanitised file names, made unique with "_2", "_3" before the extension; the extension is
// the kind the look-file builder wrote. A cancelled job, or one that wrote nothing, leaves an earlier
// file at the output path as it was. BatchLookBuilder runs it on the thread pool.
class BatchLookJob {
public:
    struct Hooks {
        // Called once, before any progress: 0 .. the announced entries + 1.
        std::function<void(int minimum, int maximum)> setProgressRange;
        std::function<void(int value, const QString& text)> setProgress;
        // Asked once after each look that was built.
        std::function<bool()> isCancelled;
    };

    BatchLookJob(DalvQt::Look::LookExportJob job, Hooks hooks);
    ~BatchLookJob();
    BatchLookJob(const BatchLookJob&) = delete;
    BatchLookJob& operator=(const BatchLookJob&) = delete;

    // Success, or the first failure; after a cancel a success the caller drops. Never throws.
    DalvQt::Result run();

private:
    struct State;
    DalvQt::Result runSteps(State& state);
    DalvQt::Result finish(State& state);

    DalvQt::Look::LookExportJob mJob;
    Hooks mHooks;
};
