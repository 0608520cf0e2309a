#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class LookLibraryWorkers;
class QSocketNotifier;

// Watches one folder of the look library for entries made, removed or renamed in it and for its own
// going (removed, moved away, unmounted). Setting a watch looks the folder up, which a stalled mount
// holds, so it is done on the given workers; the events are read on the owner's thread, which touches
// no file. The folder asked for last is the one watched. The workers must outlive the watch. Owner's
// thread only.
class LookFolderWatch : public QObject {
    Q_OBJECT
public:
    explicit LookFolderWatch(LookLibraryWorkers* workers, QObject* parent = nullptr);
    ~LookFolderWatch() override;

    // Watches the folder in place of the one before; empty watches nothing. The folder asked for
    // already (set or being set) is left as it is.
    void watch(const QString& folder);
    QString folder() const { return mFolder; }
    // The watch of the folder asked for last is in place.
    bool isWatching() const { return mWatch >= 0; }
    // The watch of the folder asked for last is being set.
    bool isSetting() const { return mSetting; }

signals:
    // Something changed in the folder, or the folder went (and its watch with it).
    void changed();

private:
    struct Descriptor;
    void onAdded(quint64 ticket, int watch);
    void removeWatch(int watch);
    void readEvents();

    LookLibraryWorkers* mWorkers;
    std::shared_ptr<Descriptor> mDescriptor;
    QSocketNotifier* mNotifier = nullptr;
    QString mFolder;
    int mWatch = -1;
    bool mSetting = false;
    // The folder asked for last; a worker skips a watch no longer wanted.
    std::shared_ptr<std::atomic<quint64>> mTicket = std::make_shared<std::atomic<quint64>>(0);
};
