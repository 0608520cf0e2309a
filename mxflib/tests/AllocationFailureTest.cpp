// Allocation failure inside the library: the global operator new of this program fails on a chosen
// allocation, and every entry answers with the allocation status instead of letting the exception out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "ClipWriterHarness.h"
#include "ulvomxf_support/InPlaceFile.h"

namespace {

// Allocations left before the next one fails; negative: none fails.
std::atomic<long> gAllocationsLeft{-1};
std::atomic<long> gFailures{0};

void* allocate(std::size_t size) {
  if (gAllocationsLeft.load() >= 0 && gAllocationsLeft.fetch_sub(1) == 0) {
    gAllocationsLeft = -1;
    ++gFailures;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace harness;

// Fails the n-th allocation (from 0) made inside `call`, which must answer 0 or -3.
template <typename Call>
ulvomxf_status_t failingAt(long n, Call call) {
  gAllocationsLeft = n;
  const ulvomxf_status_t st = call();
  gAllocationsLeft = -1;
  return st;
}

// The failures are logged by design; the tests check the statuses.
void quiet() {
  ulvomxf_log_init(ULVOMXF_LOG_ERROR, [](const char*, unsigned) {});
}

Bytes cutRecording() {
  Writer w;
  EXPECT_EQ(w.create(ClipCase{"alloc", ULVOMXF_LAYOUT_TRIADS, 0, 1, 0, 1, 1, 0, false, 4096, true}), 0);
  if (!w.file) return {};
  EXPECT_EQ(w.start(), 0);
  for (int n = 0; n < 30; ++n) EXPECT_EQ(w.addFrame(), 0) << n;
  Bytes out = w.sink.bytes;
  out.resize(w.lastCp + w.sizes.header_len + 100);
  return out;
}

// Runs `step` on a fresh recovered-or-not handle with the n-th allocation failing, for every n until the
// step succeeds; at least one run must have met the failure.
template <typename Prepare, typename Step>
void everyAllocationFails(const Bytes& recording, Prepare prepare, Step step) {
  long failed = 0;
  for (long n = 0; n < 10000; ++n) {
    mxfsupport::InPlaceFile file;
    file.bytes = recording;
    ulvomxf_callbacks_t cb = file.callbacks(true, &uuid);
    ulvomxf_status_t st = -99;
    ulvomxf_file_t* h = ulvomxf_open(&cb, ULVOMXF_OPEN_ALLOW_RECOVERY | ULVOMXF_OPEN_LENIENT, &st);
    ASSERT_NE(h, nullptr) << ulvomxf_strerror(st);
    file.handle = h;
    prepare(h);
    const long before = gFailures;
    st = failingAt(n, [&] { return step(h); });
    const bool hit = gFailures != before;
    ulvomxf_close(h);
    file.handle = nullptr;
    if (!hit) {
      EXPECT_EQ(st, 0) << n;
      break;
    }
    ASSERT_EQ(st, ULVOMXF_ERR_ALLOCATION) << "allocation " << n;
    ++failed;
  }
  EXPECT_GT(failed, 0) << "the step allocates nothing";
}

TEST(AllocationFailure, RecoveryGivesTheAllocationStatus) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  const Bytes recording = cutRecording();
  ASSERT_FALSE(recording.empty());
  quiet();
  everyAllocationFails(
      recording, [](ulvomxf_file_t*) {}, [](ulvomxf_file_t* h) { return ulvomxf_attempt_recovery(h, nullptr); });
}

TEST(AllocationFailure, FinalisingARecoveredRecordingGivesTheAllocationStatus) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  const Bytes recording = cutRecording();
  ASSERT_FALSE(recording.empty());
  quiet();
  everyAllocationFails(
      recording, [](ulvomxf_file_t* h) { ASSERT_EQ(ulvomxf_attempt_recovery(h, nullptr), 0); },
      [](ulvomxf_file_t* h) {
        uint64_t total = 0;
        return ulvomxf_recover_finalize_clip(h, &total);
      });
}

TEST(AllocationFailure, FinalisingANewFileGivesTheAllocationStatus) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
  quiet();
  long failed = 0;
  for (long n = 0; n < 10000; ++n) {
    Writer w;
    ASSERT_EQ(w.create(ClipCase{"alloc_final", ULVOMXF_LAYOUT_SEGMENTED, 0, 1, 0, 1, 1, 0, false, 4096, true}), 0);
    ASSERT_EQ(w.start(), 0);
    for (int f = 0; f < 30; ++f) ASSERT_EQ(w.addFrame(), 0) << f;
    const long before = gFailures;
    uint64_t total = 0;
    const ulvomxf_status_t st = failingAt(n, [&] { return ulvomxf_finalize_clip(w.file, &total); });
    if (gFailures == before) {
      EXPECT_EQ(st, 0) << n;
      break;
    }
    ASSERT_EQ(st, ULVOMXF_ERR_ALLOCATION) << "allocation " << n;
    ++failed;
  }
  EXPECT_GT(failed, 0) << "finalisation allocates nothing";
}

}  // namespace
