#pragma once

// Has the system refuse a thread start (EAGAIN, as when the process is out of threads or memory), for tests
// of what an object does when one of the threads it starts cannot start. Only starts asked for by the thread
// holding the refusal count. Not available under the sanitizers, which start threads their own way.
class ThreadStartRefusal {
public:
    // The `nth` start from now (1: the next one) is refused; 0 refuses none and only counts.
    explicit ThreadStartRefusal(int nth);
    ~ThreadStartRefusal();
    ThreadStartRefusal(const ThreadStartRefusal&) = delete;
    ThreadStartRefusal& operator=(const ThreadStartRefusal&) = delete;

    // Starts asked for since the refusal was made, the refused one included.
    int starts() const;
    bool refused() const;

    static bool available();
};
