/*
 * Catches fatal signals and writes a text record of the crash, which the client reads at a later
 * start. install prepares everything the handler needs in static storage, because onSignal may run
 * with the heap or the stack broken. The first faulting thread writes the record if consent was
 * given; others wait for it. Each then restores the signal's default action and raises it again,
 * so the process still ends by that signal. The record is built under a temporary name and renamed
 * at the end.
 */
#include "CrashHandler.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The index of a signal here is also its place in gPrevious.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr std::size_t kPathMax = 4096;
// Tested before each read, so the map part can exceed it by less than one 4096-byte buffer.
constexpr std::size_t kMapsMax = 1024 * 1024;
// Deeper stacks lose their outermost frames, as backtrace starts from the innermost.
constexpr int kFrameMax = 64;

std::atomic<bool> gConsent{false};
// Set by the first fault and never cleared: a process writes at most one record.
std::atomic_flag gInside = ATOMIC_FLAG_INIT;
// The thread writing the first fault's record, and whether it is done.
std::atomic<long> gWriter{0};
std::atomic<bool> gWritten{false};
// In steps of 10 ms this is at most 200 sleeps, after which a stuck writer no longer keeps the
// process alive.
constexpr int kWaitForWriterMs = 2000;
bool gInstalled = false;
// Plain arrays filled by install, so the handler needs no allocation to read them.
char gFolder[kPathMax];
char gRelease[256];
struct sigaction gPrevious[sizeof kSignals / sizeof kSignals[0]];
// Allocated once and kept after uninstall, since it stays registered as the signal stack; a later
// install uses it again.
char* gAltStack = nullptr;

// A fixed buffer and formatting that never allocate.
class Writer {
public:
    // Borrows the descriptor; writeRecord closes it.
    explicit Writer(int fd) : mFd(fd) {}

    void text(const char* s) { bytes(s, std::strlen(s)); }
    void bytes(const char* data, std::size_t size)
    {
        // write may take only part of the data, so the rest is offered again. An error ends the
        // attempt silently, as a crashing process has nowhere to report it.
        while (size > 0) {
            const ssize_t n = ::write(mFd, data, size);
            if (n <= 0) {
                return;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    void decimal(long long value)
    {
        char digits[24];
        int i = sizeof digits;
        const bool negative = value < 0;
        // Negating in unsigned arithmetic also works for the lowest long long, where -value would
        // overflow. Negative values do occur: si_code is below zero for signals sent by a thread,
        // as abort does.
        unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        // Digits are filled from the end of the buffer, and the loop runs at least once so that 0
        // gives "0".
        do {
            digits[--i] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        if (negative) {
            digits[--i] = '-';
        }
        bytes(digits + i, sizeof digits - static_cast<std::size_t>(i));
    }
    void hex(unsigned long long value)
    {
        // 16 digits and "0x" need 18 bytes; 255 is written as 0xff.
        char digits[20];
        int i = sizeof digits;
        do {
            digits[--i] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value != 0);
        digits[--i] = 'x';
        digits[--i] = '0';
        bytes(digits + i, sizeof digits - static_cast<std::size_t>(i));
    }

private:
    int mFd;
};

// Appends to dst (capacity kPathMax) without allocating; false when it does not fit.
bool append(char* dst, std::size_t& used, const char* s)
{
    const std::size_t n = std::strlen(s);
    // The 1 is the terminating zero, which used does not count: with 4090 used, 5 more characters
    // fit and 6 do not. On failure dst is unchanged.
    if (used + n + 1 > kPathMax) {
        return false;
    }
    std::memcpy(dst + used, s, n + 1);
    used += n;
    return true;
}

bool appendNumber(char* dst, std::size_t& used, unsigned long long v)
{
    char digits[24];
    int i = sizeof digits - 1;
    digits[i] = '\0';
    do {
        digits[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return append(dst, used, digits + i);
}

// Runs inside the signal handler, so it works with system calls and stack buffers. Each key starts
// with its own newline, and the map comes last because it spans many lines. The rename follows
// fsync, so a process that dies midway leaves only the temporary name.
void writeRecord(int signal, const siginfo_t* info)
{
    const std::time_t now = std::time(nullptr);
    char name[kPathMax];
    std::size_t used = 0;
    if (!append(name, used, gFolder) || !append(name, used, "/crash-") || !appendNumber(name, used, static_cast<unsigned long long>(now))
        || !append(name, used, "-") || !appendNumber(name, used, static_cast<unsigned long long>(getpid()))
        || !append(name, used, ".record")) {
        return;
    }
    char tmp[kPathMax];
    std::size_t tmpUsed = 0;
    // Skips the folder and its slash in name: crash-100-42.record becomes .tmp-crash-100-42.record
    // in the same folder, which lets rename work within one file system.
    if (!append(tmp, tmpUsed, gFolder) || !append(tmp, tmpUsed, "/.tmp-") || !append(tmp, tmpUsed, name + std::strlen(gFolder) + 1)) {
        return;
    }
    // Readable by the owner only, as the record holds the process's addresses and memory map.
    const int fd = ::open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    Writer out(fd);
    out.text("signal ");
    out.decimal(signal);
    out.text("\ncode ");
    out.decimal(info != nullptr ? info->si_code : 0);
    out.text("\naddress ");
    out.hex(info != nullptr ? reinterpret_cast<unsigned long long>(info->si_addr) : 0);
    out.text("\nthread ");
    out.decimal(static_cast<long long>(::syscall(SYS_gettid)));
    out.text("\ntime ");
    out.decimal(static_cast<long long>(now));
    out.text("\nrelease ");
    out.text(gRelease);
    void* frames[kFrameMax];
    const int count = ::backtrace(frames, kFrameMax);
    for (int i = 0; i < count; ++i) {
        out.text("\nframe ");
        out.hex(reinterpret_cast<unsigned long long>(frames[i]));
    }
    out.text("\nmaps\n");
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    // Without the map the record is still written, with that part empty.
    if (maps >= 0) {
        char buffer[4096];
        std::size_t total = 0;
        ssize_t n = 0;
        while (total < kMapsMax && (n = ::read(maps, buffer, sizeof buffer)) > 0) {
            out.bytes(buffer, static_cast<std::size_t>(n));
            total += static_cast<std::size_t>(n);
        }
        ::close(maps);
    }
    ::fsync(fd);
    ::close(fd);
    ::rename(tmp, name);
}

void onSignal(int signal, siginfo_t* info, void*)
{
    const long self = static_cast<long>(::syscall(SYS_gettid));
    if (!gInside.test_and_set()) {
        gWriter.store(self);
        // Without consent nothing is written to disk, but gWritten is still set below so that
        // waiting threads go on at once.
        if (gConsent.load()) {
            writeRecord(signal, info);
        }
        gWritten.store(true);
    } else if (gWriter.load() != self) {
        // Another thread faults while the first writes its record: the default action here would end
        // the process with that record half written, so it waits (bounded) for the writer first. A
        // fault inside the handler on the writing thread goes straight on.
        const timespec tick{0, 10 * 1000 * 1000};
        for (int waited = 0; waited < kWaitForWriterMs && !gWritten.load(); waited += 10) {
            ::nanosleep(&tick, nullptr);
        }
    }
    // The signal is blocked while its handler runs, so the raise below stays pending and takes the
    // default action when the handler returns.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
}

// Sends an uncaught exception through SIGABRT, so it is recorded like the other crashes.
void onTerminate() { std::abort(); }

} // namespace

void CrashHandler::install(const std::string& recordsFolder, const std::string& release)
{
    // Copies at most one byte less than the array, whose last byte stays zero from static storage,
    // so a longer path is cut but still terminated.
    std::strncpy(gFolder, recordsFolder.c_str(), sizeof gFolder - 1);
    std::strncpy(gRelease, release.c_str(), sizeof gRelease - 1);
    // The record has one key per line; a newline in the release would start a false one.
    for (char* c = gRelease; *c != '\0'; ++c) {
        if (*c == '\n') {
            *c = ' ';
        }
    }
    // A repeated install only changes the folder and release. Saving the handlers again would put
    // onSignal itself into gPrevious.
    if (gInstalled) {
        return;
    }
    // The first call may load the unwinder, which allocates: not in the handler.
    void* warm[2];
    ::backtrace(warm, 2);
    // writeRecord alone keeps three 4096-byte buffers on the stack, and backtrace needs room
    // besides.
    const std::size_t stackSize = static_cast<std::size_t>(SIGSTKSZ) * 4 + 65536;
    if (gAltStack == nullptr) {
        gAltStack = static_cast<char*>(std::malloc(stackSize));
    }
    // If the allocation failed, the handlers are still installed and run on the thread's normal
    // stack.
    if (gAltStack != nullptr) {
        stack_t stack{};
        stack.ss_sp = gAltStack;
        stack.ss_size = stackSize;
        ::sigaltstack(&stack, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = &onSignal;
    // SA_SIGINFO supplies the code and address for the record. SA_ONSTACK moves to the alternate
    // stack where the thread has one, without which a stack overflow could not be handled.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // Other signals stay deliverable, so a different fault while writing enters onSignal again and
    // ends the process there.
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        ::sigaction(kSignals[i], &action, &gPrevious[i]);
    }
    std::set_terminate(&onTerminate);
    gInstalled = true;
}

void CrashHandler::uninstall()
{
    if (!gInstalled) {
        return;
    }
    // Puts back what install found, so a later install saves the right handlers again.
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    }
    gInstalled = false;
}

// Atomic, as a handler on another thread may read it at the same moment.
void CrashHandler::setConsentGiven(bool given) { gConsent.store(given); }
