#include "Presentation/LookExport/BatchLookExportPresenter.h"

#include "Core/Look/Types.h"
#include "Core/LookExport/BatchLookBuilder.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/LookExport/BatchLookExportDockWidget.h"
#include "Presentation/LookExport/BatchLookExportView.h"
#include "Presentation/LookExport/CustomLutMetadataDialog.h"
#include "Presentation/LookExport/ZipSavePath.h"

#include <QDebug>
#include <QFutureWatcher>

using DalvQt::Look::LookExportDrtPair;
using DalvQt::Look::LookExportJob;
using DalvQt::Look::LookExportLut;

namespace {

constexpr const char* kAmfZipTypeId = "ulvo.id.dalvccm-amfzip";

LookExportLut lutOf(const BatchLookExportView::LutEntry& entry) { return {entry.first, entry.second, {}, {}}; }

void attachMetadata(LookExportLut& lut, const QString& zipPath)
{
    lut.metadataTypeId = zipPath.isEmpty() ? std::string() : std::string(kAmfZipTypeId);
    lut.metadataPath = zipPath.toStdString();
}

} // namespace

BatchLookExportPresenter::BatchLookExportPresenter(BatchLookExportDockWidget* dock, QObject* parent)
    : QObject(parent), mDock(dock), mBuilder(new DalvQt::Look::BatchLookBuilder(this)),
      mJobStarter([this](const LookExportJob& job) { return mBuilder->addLookExportJob(job); })
{
    if (mDock == nullptr)
        return;
    mDock->setEnabled(true);
    BatchLookExportView* view = mDock->view();
    connect(view, &BatchLookExportView::triggerBatchExportLook, this, &BatchLookExportPresenter::onBatchExportLookTriggered);
    connect(view, &BatchLookExportView::cancelBatchExportLook, this, &BatchLookExportPresenter::onCancelExportTriggered);
    connect(view, &BatchLookExportView::userInputChanged, this, &BatchLookExportPresenter::onUserInputChanged);
    connect(mDock, &BatchLookExportDockWidget::triggerBatchExportLook, this,
            &BatchLookExportPresenter::onBatchExportLookTriggered);
    connect(mDock, &BatchLookExportDockWidget::colorManagementChanged, this,
            &BatchLookExportPresenter::onColorManagementChanged);
}

BatchLookExportPresenter::~BatchLookExportPresenter()
{
    if (mExportFuture.isRunning()) {
        mExportFuture.cancel();
        mExportFuture.waitForFinished();
    }
}

void BatchLookExportPresenter::setJobStarter(JobStarter starter) { mJobStarter = std::move(starter); }

const std::optional<LookExportJob>& BatchLookExportPresenter::pendingJob() const { return mPendingJob; }

bool BatchLookExportPresenter::isExporting() const { return mExporting; }

void BatchLookExportPresenter::onUserInputChanged()
{
    mPendingJob.reset();
    if (mDock == nullptr)
        return;
    const BatchLookExportView* view = mDock->view();
    if (mColorManagement == BatchLookExportEnums::CUSTOM) {
        const auto pair = view->drtPair();
        if (pair && pair->first.second != DalvQt::Types::CS_Undefined
            && pair->second.second != DalvQt::Types::CS_Undefined) {
            LookExportJob job;
            job.drtLuts.push_back(LookExportDrtPair{lutOf(pair->first), lutOf(pair->second)});
            for (const BatchLookExportView::LutEntry& entry : view->customCmtLuts())
                job.cmtLuts.push_back(lutOf(entry));
            mPendingJob = std::move(job);
        }
    } else {
        const std::vector<BatchLookExportView::LutEntry> luts = view->ulvoCmtLuts();
        if (!luts.empty()) {
            LookExportJob job;
            for (const BatchLookExportView::LutEntry& entry : luts)
                job.cmtLuts.push_back(lutOf(entry));
            mPendingJob = std::move(job);
        }
    }
    updateExportButtons();
}

void BatchLookExportPresenter::onColorManagementChanged(BatchLookExportEnums::ColorManagement colorManagement)
{
    mColorManagement = colorManagement;
    if (mDock)
        mDock->view()->setColorManagement(colorManagement);
    onUserInputChanged();
}

void BatchLookExportPresenter::updateExportButtons()
{
    if (mDock == nullptr)
        return;
    // While an export runs the start button is its Cancel button; nothing else may start a second job.
    mDock->setExportEnabled(mPendingJob.has_value() && !mExporting);
    if (mExporting)
        mDock->view()->setStartEnabled(true);
}

QString BatchLookExportPresenter::askOutputPath(LookExportJob& job)
{
    if (mColorManagement == BatchLookExportEnums::CUSTOM) {
        CustomLutMetadataDialog dialog(mDock);
        const std::optional<CustomLutMetadataDialog::Selection> selection = dialog.run();
        if (!selection)
            return {};
        for (LookExportDrtPair& pair : job.drtLuts) {
            attachMetadata(pair.sdr, selection->sdrPath);
            attachMetadata(pair.hdr, selection->hdrPath);
        }
        return selection->outputPath;
    }
    const ZipSavePath::Choice choice = ZipSavePath::ask(mDock, QStringLiteral("Batch Export Looks"));
    if (choice.outcome == ZipSavePath::Outcome::WrongSuffix)
        CustomMessageBox::warning(mDock, QStringLiteral("Error"), QStringLiteral("Only .zip files allowed."));
    return choice.outcome == ZipSavePath::Outcome::Chosen ? choice.path : QString();
}

void BatchLookExportPresenter::onBatchExportLookTriggered()
{
    if (!mPendingJob || mExporting || mDock == nullptr)
        return;
    // The dialogs run an event loop: the input may change, or an export begin, meanwhile. Then the
    // answer belongs to a job that is gone and nothing starts.
    const LookExportJob asked = *mPendingJob;
    LookExportJob job = asked;
    const QString path = askOutputPath(job);
    if (path.isEmpty() || mDock == nullptr || !mPendingJob || *mPendingJob != asked || mExporting)
        return;
    job.outputPath = path.toStdString();
    mPendingJob = job;
    mExportFuture = mJobStarter(job);
    mExporting = true;
    mDock->view()->setExporting(true);
    updateExportButtons();
    watch(mExportFuture);
}

void BatchLookExportPresenter::watch(const QFuture<DalvQt::Result>& future)
{
    auto* watcher = new QFutureWatcher<DalvQt::Result>(this);
    connect(watcher, &QFutureWatcher<DalvQt::Result>::progressTextChanged, this, [this, watcher](const QString& text) {
        qInfo().noquote() << text;
        QString shown = text;
        // "Added 2 of 5 entries (warm.qvk4)" shows without the entry name.
        const qsizetype entries = shown.indexOf(QLatin1String("entries"));
        if (entries >= 0)
            shown.truncate(entries + qsizetype(sizeof("entries") - 1));
        if (mDock)
            mDock->view()->setProgress(watcher->progressValue(), watcher->progressMaximum(), shown);
    });
    connect(watcher, &QFutureWatcher<DalvQt::Result>::canceled, this, [this] {
        const QString text = tr("Export cancelled. No archive was written.");
        qInfo().noquote() << text;
        if (mDock)
            mDock->view()->setStatusText(text);
    });
    connect(watcher, &QFutureWatcher<DalvQt::Result>::finished, this, [this, watcher] {
        const QFuture<DalvQt::Result> finished = watcher->future();
        if (!watcher->isCanceled() && finished.resultCount() > 0 && !finished.resultAt(0).isSuccess()) {
            const QString text = tr("Export failed: %1").arg(QString::fromUtf8(finished.resultAt(0).message()));
            qCritical().noquote() << text;
            if (mDock)
                mDock->view()->setStatusText(text);
        }
        mExporting = false;
        if (mDock)
            mDock->view()->setExporting(false);
        updateExportButtons();
        watcher->deleteLater();
    });
    watcher->setFuture(future);
}

void BatchLookExportPresenter::onCancelExportTriggered()
{
    if (mExportFuture.isRunning())
        mExportFuture.cancel();
}
