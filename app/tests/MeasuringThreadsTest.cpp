#include "DalvLib/Transform/LogSignalTap.h"
#include "Presentation/Overlays/FalseColourWorker.h"
#include "Presentation/Overlays/ProbeWorker.h"
#include "Presentation/Scopes/ScopesWorker.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The nice at which a thread weighs clearly less than playback's at 0.
constexpr int kLowered = 10;

// This process's threads and their nice values, from /proc.
std::map<qint64, int> threadNices()
{
    std::map<qint64, int> nices;
    const QStringList tids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& tid : tids) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // After the name: state is field 3 of the line, nice field 19.
        if (close > 0 && fields.size() > 16)
            nices[tid.toLongLong()] = fields[16].toInt();
    }
    return nices;
}

struct Case {
    const char* name;
    std::function<std::shared_ptr<void>()> make;
    int measuringThreads; // the threads that do its pixel work
};

} // namespace

// The threads that measure the frames shown (the scopes, false colour, the probe) weigh less than playback's, so
// on cores that playback fills they fall behind the frames instead of taking them. Threads that were there
// before the worker are not counted; the worker's threads are named with their nice in the failure.
TEST(MeasuringThreadsTest, TheyWeighLessThanPlayback)
{
    // Playback's threads run at the process's own nice; a harness may have started it niced.
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    ASSERT_EQ(errno, 0);
    if (base >= kLowered)
        GTEST_SKIP() << "the process runs at nice " << base << " already";
    const Case cases[] = {
        {"false colour",
            [] {
                return std::make_shared<FalseColourWorker>(std::make_shared<DalvLib::Sdk::LogSignalTap>(),
                    [](std::shared_ptr<const FalseColourPicture>) {});
            },
            1},
        {"pixel probe",
            [] {
                return std::make_shared<ProbeWorker>(
                    [](const QRect&, std::vector<std::uint16_t>&, std::uint32_t&) { return false; },
                    [](const ProbeReading&) {});
            },
            1},
        // The worker and its two helpers; its schedule's thread only wakes to ask for frames.
        {"scopes", [] { return std::make_shared<ScopesWorker>([](ScopesResult) {}); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::map<qint64, int> before = threadNices();
        const std::shared_ptr<void> worker = c.make();
        std::map<qint64, int> added;
        int lowered = 0;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            std::this_thread::sleep_for(5ms);
            added.clear();
            lowered = 0;
            for (const auto& [tid, nice] : threadNices()) {
                if (before.count(tid) == 0) {
                    added[tid] = nice;
                    lowered += nice >= kLowered ? 1 : 0;
                }
            }
        } while (lowered < c.measuringThreads && std::chrono::steady_clock::now() < deadline);
        QString seen;
        for (const auto& [tid, nice] : added)
            seen += QStringLiteral(" %1:%2").arg(tid).arg(nice);
        EXPECT_EQ(lowered, c.measuringThreads) << "new threads (id:nice):" << seen.toStdString();
    }
}
