/*
 * Keeps the verification panel in step with the jobs. Everything runs through refresh(): it takes
 * a snapshot, hands it to the model, updates the details and buttons, decides whether the timer
 * goes on and last announces the jobs that have ended. The view's requests go to the jobs by id
 * and are followed by a refresh, so the panel answers at once instead of at the next tick. The
 * timer stops itself when no unfinished job is left, so whoever adds a job has to call refresh()
 * to set it going again.
 */
#include "Presentation/Verification/VerificationPresenter.h"

#include "Core/Verification/VerificationJobs.h"
#include "Presentation/Verification/VerificationModel.h"
#include "Presentation/Verification/VerificationView.h"

#include <QTimer>

namespace {
constexpr int kRefreshMs = 200;
}

VerificationPresenter::VerificationPresenter(VerificationJobs* jobs, VerificationModel* model, VerificationView* view,
                                             QObject* parent)
    : QObject(parent), mJobs(jobs), mModel(model), mView(view), mTimer(new QTimer(this))
{
    mTimer->setInterval(kRefreshMs);
    connect(mTimer, &QTimer::timeout, this, &VerificationPresenter::refresh);
    mView->setModel(mModel);
    connect(mView, &VerificationView::selectionChanged, this, &VerificationPresenter::updateDetails);
    connect(mView, &VerificationView::pauseRequested, this, [this](const QList<int>& ids) {
        for (int id : ids) mJobs->pause(id);
        refresh();
    });
    connect(mView, &VerificationView::resumeRequested, this, [this](const QList<int>& ids) {
        for (int id : ids) mJobs->resume(id);
        refresh();
    });
    connect(mView, &VerificationView::cancelRequested, this, [this](const QList<int>& ids) {
        for (int id : ids) mJobs->cancel(id);
        refresh();
    });
    connect(mView, &VerificationView::removeFinishedRequested, this, [this] {
        mJobs->removeFinished();
        refresh();
    });
    connect(mView, &VerificationView::saveReportRequested, this, &VerificationPresenter::saveReportRequested);
}

void VerificationPresenter::refresh()
{
    auto jobs = mJobs->snapshot();
    bool running = false;
    std::vector<VerificationJobs::Job> ended;
    for (const auto& j : jobs) {
        running = running || !j.finished();
        // Each id is announced once, which relies on ids not being reused. Jobs already finished
        // in the first snapshot are announced too.
        if (j.finished() && !mReported.contains(j.id)) {
            mReported.insert(j.id);
            // A copy, because the snapshot is moved into the model before the signals go out.
            ended.push_back(j);
        }
    }
    mModel->setJobs(std::move(jobs));
    // Needed even if the selection stays the same, since changed counters alone do not make the
    // view emit selectionChanged.
    updateDetails();
    // Starting an active timer would restart its interval, so it is started only from rest.
    if (running && !mTimer->isActive())
        mTimer->start();
    else if (!running)
        mTimer->stop();
    // Comes last, so that a receiver finds the model, buttons and timer up to date. The ids are
    // already in mReported, so a receiver that calls refresh() does not get the same job twice.
    for (const auto& j : ended) emit jobFinished(j.id, j.passedClips, j.failedClips);
}

void VerificationPresenter::updateDetails()
{
    const QList<int> ids = mView->selectedJobIds();
    bool pause = false, resume = false, cancel = false;
    for (int id : ids) {
        if (const auto* j = mModel->jobById(id)) {
            // One suitable job in the selection is enough. With a running and a paused job
            // selected both Pause and Resume are enabled, and either click sends both ids.
            pause = pause || j->state == VerificationJobs::State::Running || j->state == VerificationJobs::State::Waiting;
            resume = resume || j->state == VerificationJobs::State::Paused;
            cancel = cancel || !j->finished();
        }
    }
    const auto* first = ids.isEmpty() ? nullptr : mModel->jobById(ids.first());
    // Saving concerns the first selected job alone, the same one the view names in
    // saveReportRequested.
    mView->setActionsEnabled(pause, resume, cancel, first != nullptr && first->finished() && !first->reportJson.isEmpty());
    if (first == nullptr) {
        mView->setDetails({});
        return;
    }
    QStringList lines;
    lines << VerificationJobs::kindText(first->kind) + QStringLiteral(": ") + first->targets.join(QStringLiteral(", "));
    lines << (first->finished() ? first->summary : VerificationJobs::stateText(first->state));
    if (!first->current.isEmpty()) lines << QStringLiteral("Reading %1").arg(first->current);
    if (!first->hashListWritten.isEmpty()) lines << QStringLiteral("Hash list written: %1").arg(first->hashListWritten);
    lines << first->details;
    mView->setDetails(lines.join(QLatin1Char('\n')));
}
