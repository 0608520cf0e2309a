#pragma once

#include <QObject>
#include <QSet>
#include <QStringList>

class QTimer;
class VerificationJobs;
class VerificationModel;
class VerificationView;

// Follows the jobs (a look at their snapshot five times a second while any runs), fills the model, shows
// the selected job's result and passes the view's Pause, Resume, Cancel and Remove Finished on to the
// jobs. GUI thread; the jobs are not owned.
class VerificationPresenter : public QObject {
    Q_OBJECT
public:
    VerificationPresenter(VerificationJobs* jobs, VerificationModel* model, VerificationView* view, QObject* parent);

    // Takes a fresh snapshot now (after a job was added).
    void refresh();

signals:
    void saveReportRequested(int id);
    // A job ended; the clips it verified and those that failed.
    void jobFinished(int id, QStringList passedClips, QStringList failedClips);

private:
    void updateDetails();

    VerificationJobs* mJobs;
    VerificationModel* mModel;
    VerificationView* mView;
    QTimer* mTimer;
    QSet<int> mReported; // finished jobs already announced
};
