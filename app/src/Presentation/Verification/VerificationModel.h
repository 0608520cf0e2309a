#pragma once

#include "Core/Verification/VerificationJobs.h"

#include <QAbstractTableModel>

#include <vector>

// The verification jobs as table rows: kind, item, progress, speed, time left and result. Filled from
// the jobs' snapshots on the GUI thread.
class VerificationModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { KindColumn, ItemColumn, ProgressColumn, SpeedColumn, TimeLeftColumn, ResultColumn, ColumnCount };
    static constexpr int JobIdRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    void setJobs(std::vector<VerificationJobs::Job> jobs);
    const VerificationJobs::Job* job(int row) const;
    const VerificationJobs::Job* jobById(int id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // "1.2 GB of 4.0 GB", "120 of 400 frames"; "423 MB/s", "38 fps"; "1 min 20 s".
    static QString progressText(const VerificationJobs::Job& job);
    static QString speedText(const VerificationJobs::Job& job);
    static QString timeLeftText(const VerificationJobs::Job& job);

private:
    std::vector<VerificationJobs::Job> mJobs;
};
