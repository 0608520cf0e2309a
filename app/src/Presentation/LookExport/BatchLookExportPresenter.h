#pragma once

#include "Core/Look/BatchLookExportEnums.h"
#include "Core/Look/LookExportJob.h"
#include "Utils/Result.h"

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class BatchLookExportDockWidget;

namespace DalvQt::Look {
class BatchLookBuilder;
}

// Keeps a pending batch export job in step with the panel's drop areas, enables export exactly while
// there is one and no export runs, asks for the archive (a save dialog, or the custom LUT metadata
// dialog under custom colour management), starts the job and follows it into the panel's progress
// area. One export at a time. GUI thread only.
class BatchLookExportPresenter : public QObject {
    Q_OBJECT
public:
    using JobStarter = std::function<QFuture<DalvQt::Result>(const DalvQt::Look::LookExportJob&)>;

    // A null dock leaves the presenter unconnected.
    BatchLookExportPresenter(BatchLookExportDockWidget* dock, QObject* parent);
    // Cancels a running export and waits for it.
    ~BatchLookExportPresenter() override;

    // Where jobs start; a BatchLookBuilder unless replaced.
    void setJobStarter(JobStarter starter);
    const std::optional<DalvQt::Look::LookExportJob>& pendingJob() const;
    bool isExporting() const;

public slots:
    void onBatchExportLookTriggered();
    void onCancelExportTriggered();
    void onColorManagementChanged(BatchLookExportEnums::ColorManagement colorManagement);
    void onUserInputChanged();

private:
    // Empty when the user cancelled or the name was refused; sets the job's metadata under custom
    // colour management.
    QString askOutputPath(DalvQt::Look::LookExportJob& job);
    void watch(const QFuture<DalvQt::Result>& future);
    void updateExportButtons();

    // Owned by the main window, which may go first at shutdown.
    QPointer<BatchLookExportDockWidget> mDock;
    BatchLookExportEnums::ColorManagement mColorManagement = BatchLookExportEnums::ULVO;
    std::optional<DalvQt::Look::LookExportJob> mPendingJob;
    QFuture<DalvQt::Result> mExportFuture;
    bool mExporting = false;
    DalvQt::Look::BatchLookBuilder* mBuilder; // child; its pool is joined after the export was cancelled
    JobStarter mJobStarter;
};
