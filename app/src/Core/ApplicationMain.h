#pragma once

#include <functional>
#include <string>

class IApplicationBuilder;

namespace DalvQt {

// Seams for tests: watch the start-up steps, act once the event loop runs, and replace the
// critical message box shown when start-up fails.
struct StartupHooks {
    std::function<void(const char* step)> onStep;
    // After the composition root's setup, before the window is restored and shown.
    std::function<void(const IApplicationBuilder& builder)> onComposed;
    std::function<void()> onEventLoopStarted;
    std::function<void(const std::string& message)> showFatalError;
};

// Qt platform settings that must be made before the QApplication exists; runApplication calls it, and so
// must anything else that builds the window as main does.
void prepareQtPlatform();
// Once the QApplication exists: takes back the environment prepareQtPlatform set, so that the processes
// the viewer starts (a file manager, say) do not inherit it. What the user set stays.
void releaseQtPlatformEnvironment();

// The whole run: start-up in its fixed order, the event loop, shutdown in order. Returns the event
// loop's value, or 1 when something escaped (logged and shown to the user first).
int runApplication(int argc, char** argv, const StartupHooks& hooks = {});

// After the application's objects are gone: while a sound device thread is still stuck in the sound system,
// or not yet parked, the process ends here at once with `result`, so its static objects are not destroyed
// under that thread. Otherwise returns.
void endAtOnceIfSoundDeviceHeld(int result);

// Before the process ends: the GPU instance ends, and the driver's threads with it (the last thread of a process
// to end frees its memory, and a shader cache's thread runs at the lowest priority: on a busy machine that took
// seconds), waiting for it a moment at most. Does nothing while a renderer holds the instance, or once done.
void endGpuInstance();

// The end of main, once runApplication has returned: the GPU instance ended, output flushed, the process ends
// with `result` without destroying its static objects. Qt Multimedia's sound engine (Qt 6.4) closes its server connection as its
// static object goes without taking the lock of the loop whose thread still serves that connection, and the
// two threads then race on the loop's records (an abort inside the sound library at exit).
[[noreturn]] void endProcess(int result);

} // namespace DalvQt
