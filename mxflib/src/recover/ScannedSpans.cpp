/*
 * Keeps a list of scanned spans that neither overlap nor touch, because add merges a new span with
 * those it meets.
 */
#include "recover/ScannedSpans.h"

#include <algorithm>
#include <utility>

namespace ulvomxf::recovery {

const ScannedSpans::Span* ScannedSpans::at(uint64_t p) const {
  for (const Span& s : spans_)
    if ((p >= s.from && p < s.to) || (s.frame && p == s.to)) return &s;
  return nullptr;
}

void ScannedSpans::add(uint64_t a, uint64_t b, bool hit, uint16_t c) {
  // An empty span is still stored when a frame starts right there, since at() matches it by its
  // end.
  if (a >= b && !hit) return;
  Span merged{a, b, hit, c};
  std::vector<Span> kept;
  for (const Span& s : spans_) {
    if (s.to < merged.from || s.from > merged.to) {
      kept.push_back(s);
      continue;
    }
    merged.from = std::min(merged.from, s.from);
    // The span reaching further decides what stands at the end: [0, 10) without a frame and [5,
    // 20) with one become [0, 20) with one.
    if (s.to > merged.to || (s.to == merged.to && s.frame)) {
      merged.to = s.to;
      merged.frame = s.frame;
      merged.continuity = s.continuity;
    }
  }
  kept.push_back(merged);
  spans_ = std::move(kept);
}

}  // namespace ulvomxf::recovery
