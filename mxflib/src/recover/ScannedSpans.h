// What the probes of the binary search have already scanned.
#pragma once

#include <cstdint>
#include <vector>

namespace ulvomxf::recovery {

// Spans [from, to) of probe positions known to hold no valid content package, each with whether one
// starts at its end: the finer probes of the binary search land in windows already scanned.
class ScannedSpans {
 public:
  struct Span {
    uint64_t from = 0, to = 0;
    bool frame = false;
    uint16_t continuity = 0;
  };
  // The span that holds p, or ends at a frame at p; null when p is not known.
  const Span* at(uint64_t p) const;
  // Adds a scanned span [a, b) that ends at a frame when `hit`, merged with the spans it meets.
  void add(uint64_t a, uint64_t b, bool hit, uint16_t c);

 private:
  std::vector<Span> spans_;
};

}  // namespace ulvomxf::recovery
