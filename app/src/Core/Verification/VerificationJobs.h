#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

// Verification jobs: clips checked against their camera checksums or read through, two copies of a clip
// compared, and folders' hash lists made or checked. They run on threads the object owns (never Qt's
// pool, never the GUI thread), several at once; each can be paused, resumed and cancelled. Callers read
// the jobs' state with snapshot(), which never waits on a job's file work. Any thread but for shutDown and
// the destructor, which belong to the owner's thread.
class VerificationJobs {
public:
    enum class Kind { VerifyClip, CompareClips, CreateHashList, CheckHashList };
    enum class State { Waiting, Running, Paused, Passed, Failed, Cancelled, Error };

    struct Job {
        int id = 0;
        Kind kind = Kind::VerifyClip;
        QStringList targets; // clip paths, or the folder
        State state = State::Waiting;
        std::uint64_t bytesDone = 0;
        std::uint64_t bytesTotal = 0;
        std::uint64_t framesDone = 0;
        std::uint64_t framesTotal = 0;
        double secondsRunning = 0; // time spent running, pauses left out
        QString current;           // the clip or file being read
        QString summary;           // the result in one line, in the user's words
        QStringList details;       // each difference or fault, one a line
        QString reportJson;        // what "Save Report" writes
        QString hashListWritten;   // the generation a folder job wrote
        QStringList failedClips;   // clips whose frames did not verify
        QStringList passedClips;   // clips that verified
        QStringList cutClips;      // recordings cut short, checked up to their last complete frame
        bool finished() const { return state >= State::Passed; }
    };

    // Tool name and version written into hash lists.
    struct Creator {
        QString toolName;
        QString toolVersion;
    };

    explicit VerificationJobs(Creator creator, int threads = 2);
    // shutDown() unless it ran.
    ~VerificationJobs();
    VerificationJobs(const VerificationJobs&) = delete;
    VerificationJobs& operator=(const VerificationJobs&) = delete;

    int verifyClips(const QStringList& clipPaths);
    int compareClips(const QString& original, const QString& copy);
    int createHashList(const QString& folder);
    int checkHashList(const QString& folder, bool recordCheck);

    // Runs a small piece of file work (a report written) on the jobs' threads, before the jobs that wait;
    // it is dropped when the jobs end first. The task must catch what it throws.
    void post(std::function<void()> task);

    void pause(int id);
    void resume(int id);
    void cancel(int id);
    // Forgets finished jobs.
    void removeFinished();

    std::vector<Job> snapshot() const;

    // Cancels every job and joins the threads once they end, waiting `wait` at most; a thread still held
    // then (a read a file system that does not answer keeps in the kernel) is left to end on its own,
    // touching only state it shares, with one log line. Returns how many were left. Jobs added later do
    // not run.
    int shutDown(std::chrono::milliseconds wait = std::chrono::seconds(1));

    static QString kindText(Kind kind);
    static QString stateText(State state);

    // The jobs' shared state and what a running job sees of it (defined with the workers).
    struct Shared;
    struct JobContext;

private:
    int add(Kind kind, QStringList targets, std::function<void(JobContext&)> work);

    std::shared_ptr<Shared> mShared;
    std::vector<std::thread> mThreads; // joined or, when held past the bound, let go by shutDown
    int mLeft = -1;                    // what shutDown left, once it ran
};
