#pragma once

#include <QProcess>
#include <QString>

// A PulseAudio server of the caller's own with one null sink (48 kHz stereo) in a private runtime folder. The
// process's sound, and its children's through the environment, goes to it (PULSE_SERVER), and no client spawns
// another server (a client.conf without autospawn). DALV_SOUND_SERVER_LOG=1 logs at debug level to
// <folder>/pulseaudio.log, each stream's underruns among it.
class TestSoundServer {
public:
    // The null sink is sinkName; its monitor "<sinkName>.monitor".
    explicit TestSoundServer(const QString& folder, const QString& sinkName = QStringLiteral("dalvtest"));
    ~TestSoundServer();
    TestSoundServer(const TestSoundServer&) = delete;
    TestSoundServer& operator=(const TestSoundServer&) = delete;

    // pulseaudio and pactl are on the path.
    static bool available();
    // The server answers (pactl info) on its socket.
    bool ready() const { return mReady; }
    // The server ends, as when the sound system goes away under a running player.
    void stop();
    // The server is killed (as when it crashes): its connections close at once.
    void kill();
    // The server hangs (as a stuck sound system does): it holds its connections and answers nothing; thaw()
    // lets it go on.
    void freeze();
    void thaw();

private:
    QString mFolder;
    QString mSocket;
    QProcess mServer;
    bool mReady = false;
};
