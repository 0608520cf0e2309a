/*
 * Carries a process signal over to the Qt event loop. The handler writes the signal number into
 * one end of a socket pair, and a notifier on the other end wakes onSignal, which closes the
 * windows and quits. The file-scope descriptors join the two sides, so they are set before the
 * handlers are installed and closed only once the default handling is back.
 */
#include "Core/UnixSignalQuit.h"

#include <QApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gSignalFds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Only async-signal-safe work here: one byte into the socket.
void onUnixSignal(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(gSignalFds[0], &byte, 1);
}

} // namespace

UnixSignalQuit::UnixSignalQuit(QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalFds) != 0) {
        qWarning() << "Signal handling unavailable: no socket pair";
        gSignalFds[0] = gSignalFds[1] = -1;
        return;
    }
    mNotifier = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &UnixSignalQuit::onSignal);

    struct sigaction action = {};
    action.sa_handler = onUnixSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
}

UnixSignalQuit::~UnixSignalQuit()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    delete mNotifier;
    for (int& fd : gSignalFds) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

void UnixSignalQuit::onSignal()
{
    unsigned char byte = 0;
    int signalNumber = 0;
    // The socket does not block, so the loop empties it and then stops. Of several signals
    // waiting, the last one read is reported: bytes 15 then 2 give 2.
    while (::read(gSignalFds[1], &byte, 1) == 1) {
        signalNumber = byte;
    }
    if (signalNumber == 0) {
        return;
    }
    qInfo() << "Signal" << signalNumber << "received, quitting";
    emit quitRequested(signalNumber);
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}
