#pragma once

#include <string>

// Fatal signals: with consent, a crash record (signal, code, address, thread, time, release,
// backtrace addresses, memory map) is written to the records folder with async-signal-safe calls
// only; then the default action runs. The next start turns each record into an event.
// The alternate signal stack is the installing thread's: another thread runs the handler on its own
// stack, so only a stack overflow there ends by the default action without a record. Threads that
// fault while the first fault's record is written wait for it (at most 2 s), so it is left whole.
class CrashHandler {
public:
    // Installs the handlers once per process; later calls only change the folder and release.
    static void install(const std::string& recordsFolder, const std::string& release);
    static void uninstall();
    static void setConsentGiven(bool given);

};
