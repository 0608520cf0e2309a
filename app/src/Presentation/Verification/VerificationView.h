#pragma once

#include <QList>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QTableView;
class VerificationModel;

// The Verification panel: the jobs' table, Pause, Resume, Cancel, Remove Finished and Save Report for
// the selected jobs, and the selected job's result in words. Only shows and forwards. GUI thread.
class VerificationView : public QWidget {
    Q_OBJECT
public:
    explicit VerificationView(QWidget* parent = nullptr);

    void setModel(VerificationModel* model);
    QList<int> selectedJobIds() const;
    void setDetails(const QString& text);
    void setActionsEnabled(bool pause, bool resume, bool cancel, bool save);

    QTableView* table() const { return mTable; }
    QPlainTextEdit* details() const { return mDetails; }
    QPushButton* pauseButton() const { return mPause; }
    QPushButton* resumeButton() const { return mResume; }
    QPushButton* cancelButton() const { return mCancel; }
    QPushButton* saveReportButton() const { return mSaveReport; }

signals:
    void pauseRequested(QList<int> ids);
    void resumeRequested(QList<int> ids);
    void cancelRequested(QList<int> ids);
    void removeFinishedRequested();
    void saveReportRequested(int id);
    void selectionChanged();

private:
    QTableView* mTable;
    QPlainTextEdit* mDetails;
    QPushButton* mPause;
    QPushButton* mResume;
    QPushButton* mCancel;
    QPushButton* mRemoveFinished;
    QPushButton* mSaveReport;
};
