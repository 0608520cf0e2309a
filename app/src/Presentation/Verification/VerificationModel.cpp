/*
 * Turns job snapshots into table rows and into the texts shown in them. setJobs() is the one way
 * in: it compares the new list with the rows held and announces a reset, an insertion or a plain
 * change to the attached views. data() then reads the stored jobs and has the static text
 * functions format counters and times. The order by id is what lets new jobs appear as added rows
 * without disturbing the existing ones.
 */
#include "Presentation/Verification/VerificationModel.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

QString bytesText(std::uint64_t bytes) {
    // SI units count in thousands, and the C locale keeps the decimal point on every system:
    // 1234567 bytes read "1.2 MB".
    return QLocale::c().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeSIFormat);
}

// The share done, from 0 to 1. Bytes take precedence over frames, and 0 also stands for a total
// that is not known yet.
double fraction(const VerificationJobs::Job& job) {
    if (job.bytesTotal > 0) return static_cast<double>(job.bytesDone) / static_cast<double>(job.bytesTotal);
    if (job.framesTotal > 0) return static_cast<double>(job.framesDone) / static_cast<double>(job.framesTotal);
    return 0;
}

} // namespace

void VerificationModel::setJobs(std::vector<VerificationJobs::Job> jobs) {
    std::sort(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    // True if the present rows are the start of the new list. The size test has to come first,
    // because std::equal reads as many new jobs as there are old ones. Ids 1, 2 followed by 1, 2,
    // 3 pass; 1, 2, 3 followed by 1, 3 do not and cause a reset.
    const bool sameRows = jobs.size() >= mJobs.size()
        && std::equal(mJobs.begin(), mJobs.end(), jobs.begin(), [](const auto& a, const auto& b) { return a.id == b.id; });
    if (!sameRows) {
        beginResetModel();
        mJobs = std::move(jobs);
        endResetModel();
        return;
    }
    const int before = static_cast<int>(mJobs.size());
    const int after = static_cast<int>(jobs.size());
    if (after > before) {
        // Going from 2 to 3 jobs announces row 2 alone. The list must be swapped between the begin
        // and end calls, so that views see the new count at the right moment.
        beginInsertRows({}, before, after - 1);
        mJobs = std::move(jobs);
        endInsertRows();
    } else {
        mJobs = std::move(jobs);
    }
    // The old rows keep their place but their counters may have moved. With no old rows there is
    // no valid index to report.
    if (before > 0) emit dataChanged(index(0, 0), index(before - 1, ColumnCount - 1));
}

// The pointer leads into mJobs and is valid only until the next setJobs(). An invalid index has
// row -1 and so yields null, which data() relies on.
const VerificationJobs::Job* VerificationModel::job(int row) const {
    return row >= 0 && row < static_cast<int>(mJobs.size()) ? &mJobs[static_cast<std::size_t>(row)] : nullptr;
}

const VerificationJobs::Job* VerificationModel::jobById(int id) const {
    for (const auto& j : mJobs)
        if (j.id == id) return &j;
    return nullptr;
}

int VerificationModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(mJobs.size());
}

int VerificationModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant VerificationModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case KindColumn: return QStringLiteral("Kind");
    case ItemColumn: return QStringLiteral("Item");
    case ProgressColumn: return QStringLiteral("Progress");
    case SpeedColumn: return QStringLiteral("Speed");
    case TimeLeftColumn: return QStringLiteral("Time Left");
    case ResultColumn: return QStringLiteral("Result");
    default: return {};
    }
}

QVariant VerificationModel::data(const QModelIndex& index, int role) const {
    const auto* j = job(index.row());
    if (j == nullptr) return {};
    // Answered for any column, so a selected row can be traced back to its job from whichever
    // index stands for it.
    if (role == JobIdRole) return j->id;
    if (role == Qt::ToolTipRole) return j->targets.join(QLatin1Char('\n'));
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case KindColumn: return VerificationJobs::kindText(j->kind);
    case ItemColumn: {
        QStringList names;
        for (const QString& t : j->targets) names << QFileInfo(t).fileName();
        return names.join(QStringLiteral(", "));
    }
    case ProgressColumn: return progressText(*j);
    case SpeedColumn: return speedText(*j);
    case TimeLeftColumn: return timeLeftText(*j);
    case ResultColumn: return j->finished() ? j->summary : VerificationJobs::stateText(j->state);
    default: return {};
    }
}

QString VerificationModel::progressText(const VerificationJobs::Job& job) {
    QString text;
    if (job.bytesTotal > 0) text = QStringLiteral("%1 of %2").arg(bytesText(job.bytesDone), bytesText(job.bytesTotal));
    if (job.framesTotal > 0) {
        // For the two hash list kinds the frame counters count files.
        const QString frames = job.kind == VerificationJobs::Kind::CreateHashList || job.kind == VerificationJobs::Kind::CheckHashList
            ? QStringLiteral("%1 of %2 files").arg(job.framesDone).arg(job.framesTotal)
            : QStringLiteral("%1 of %2 frames").arg(job.framesDone).arg(job.framesTotal);
        text = text.isEmpty() ? frames : text + QStringLiteral(", ") + frames;
    }
    return text;
}

QString VerificationModel::speedText(const VerificationJobs::Job& job) {
    // Too short a run gives a meaningless rate, and the test also keeps zero out of the divisions.
    // The rate is the average over secondsRunning: 300 frames in 8 s give "37.5 fps".
    if (job.secondsRunning < 0.2) return {};
    if (job.bytesTotal > 0) return bytesText(static_cast<std::uint64_t>(job.bytesDone / job.secondsRunning)) + QStringLiteral("/s");
    if (job.framesDone > 0) return QStringLiteral("%1 fps").arg(job.framesDone / job.secondsRunning, 0, 'f', 1);
    return {};
}

QString VerificationModel::timeLeftText(const VerificationJobs::Job& job) {
    const double done = fraction(job);
    if (job.finished() || done <= 0.0 || job.secondsRunning < 0.5) return {};
    // Assumes the rest goes at the average pace so far: 30 s for a quarter gives 30 * 0.75 / 0.25
    // = 90, shown as "1 min 30 s". Minutes are not folded into hours.
    const int seconds = static_cast<int>(std::lround(job.secondsRunning * (1.0 - done) / done));
    if (seconds >= 60) return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 s").arg(seconds);
}
