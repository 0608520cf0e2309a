#pragma once

// Watches the program's calls into the PulseAudio client library (this program's definitions of its functions
// come first for every library loaded, and each forwards to the real one): which threaded loops run, who holds
// their locks, and each context's loop. A context disconnected from a thread other than its loop's, while that
// loop runs and without its lock, races the loop's own thread over the loop's records; each such call is written
// to stderr at once as "sound library: ..." and counted.
namespace SoundLibraryWatch {

// Loops started and not stopped since.
int loopsRunning();
// Contexts made whose connection is up (ready).
int contextsReady();
// Disconnects that raced their loop.
int unlockedDisconnects();

} // namespace SoundLibraryWatch
