// Collects the library's log messages for a test; installs itself at the most detailed level.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "ulvomxf/status.h"

// The log callback gets no user pointer, so messages and levels live in static storage shared by
// all instances. Each new capture empties it, so use one at a time; the destructor removes the
// receiver but leaves the collected messages readable.
class LogCapture {
 public:
  explicit LogCapture(unsigned level = ULVOMXF_LOG_TRACE) {
    messages().clear();
    levels().clear();
    ulvomxf_log_init(level, &LogCapture::receive);
  }
  ~LogCapture() { ulvomxf_log_init(ULVOMXF_LOG_WARNING, nullptr); }

  static std::vector<std::string>& messages() {
    static std::vector<std::string> m;
    return m;
  }
  static std::vector<unsigned>& levels() {
    static std::vector<unsigned> l;
    return l;
  }
  bool contains(const std::string& text) const {
    for (const std::string& m : messages())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  static void receive(const char* message, unsigned level) {
    // Both lists grow together, so an index into one fits the other.
    messages().push_back(message);
    levels().push_back(level);
  }
};
