#pragma once

// Starts crash reporting for the life of the composition root and applies the stored consent.
class CrashReporter {
public:
    CrashReporter();
    ~CrashReporter();

    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // True when the client started (it does not without a valid service address).
    bool isOpen() const { return mOpen; }

private:
    bool mOpen = false;
};
