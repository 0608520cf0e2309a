/*
 * Tests the library's setup and shutdown, the handles it hands out, and views into media buffers.
 * ulvomxf_init fixes a library-wide mode: in static mode files and builders come from a limited
 * number of slots, otherwise no such limit is tested. Init therefore has to come before the
 * allocations that depend on it, and the tests that enter static mode leave it again with
 * ulvomxf_exit, so later tests don't inherit it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/FileInternal.h"
#include "ulvomxf_support/LogCapture.h"
#include "ulvomxf/library.h"

// C linkage gives the call the unmangled name that a function compiled as C has.
extern "C" int ulvomxf_c_header_check(void);

namespace {

// allocation_mode 1 selects static mode. The clip count sets the number of slots and the frame
// count sets the partitions in each.
ulvomxf_config_t staticConfig(uint32_t clips, uint32_t frames) {
  ulvomxf_config_t c{};
  c.static_metadata_buffer_size = 4096;
  c.builder_work_buffer_size = 1024;
  c.static_state_header_byte_count = 65536;
  c.allocation_mode = 1;
  c.max_clip_count = clips;
  c.frame_count = frames;
  return c;
}

}  // namespace

TEST(Library, CHeadersCompile) { EXPECT_EQ(ulvomxf_c_header_check(), 0); }

TEST(Library, StaticConfigurationErrors) {
  LogCapture capture;
  ulvomxf_config_t c = staticConfig(0, 100);
  EXPECT_EQ(ulvomxf_init(&c), ULVOMXF_ERR_BAD_PARAMETER);
  EXPECT_TRUE(capture.contains("ulvomxf_init: max_clip_count can not be 0"));
  c = staticConfig(2, 0);
  EXPECT_EQ(ulvomxf_init(&c), ULVOMXF_ERR_BAD_PARAMETER);
  EXPECT_TRUE(capture.contains("ulvomxf_init: frame count needed for multi body partition"));
  // Too many clips is a range error, unlike the missing values above, which are bad parameters.
  c = staticConfig(5, 100);
  EXPECT_EQ(ulvomxf_init(&c), ULVOMXF_ERR_OUT_OF_RANGE);
  EXPECT_EQ(ulvomxf_init(nullptr), ULVOMXF_ERR_BAD_PARAMETER);
  // None of the failed calls may leave the library in static mode.
  EXPECT_EQ(ulvomxf_static_mode(), 0);
}

TEST(Library, ArenaSlotsAreLimited) {
  ulvomxf_config_t c = staticConfig(2, 240);
  ASSERT_EQ(ulvomxf_init(&c), 0);
  EXPECT_EQ(ulvomxf_static_mode(), 1);
  EXPECT_EQ(ulvomxf_static_state_header_byte_count_get(), 65536u);
  ulvomxf_file_t* a = ulvomxf_file_alloc(nullptr);
  ulvomxf_file_t* b = ulvomxf_file_alloc(nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Two clips mean two file slots. A third request gets null and does not fall back to other
  // memory.
  EXPECT_EQ(ulvomxf_file_alloc(nullptr), nullptr);
  ASSERT_EQ(ulvomxf_file_init(a, 0, nullptr), 0);
  EXPECT_EQ(a->partition_capacity, 3u);  // 240 / 120 + 1
  EXPECT_EQ(ulvomxf_release(a), nullptr);
  ulvomxf_file_t* c3 = ulvomxf_file_alloc(nullptr);
  // A released slot is handed out again at the same address, so the old pointer a now refers to
  // the new file.
  EXPECT_EQ(c3, a);
  ulvomxf_builder_t* b1 = ulvomxf_builder_alloc();
  ulvomxf_builder_t* b2 = ulvomxf_builder_alloc();
  ASSERT_NE(b1, nullptr);
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(ulvomxf_builder_alloc(), nullptr);
  EXPECT_EQ(b1->frame_count_limit, 240u);
  EXPECT_EQ(b1->cp_buffers->buffer_size, 16384u);
  // In static mode the builders already come with cp_buffers, and with both builders taken none is
  // left to hand out separately.
  EXPECT_EQ(ulvomxf_cpbuffers_alloc(), nullptr);
  // Regions do not overlap: write every buffer of both slots.
  memset(b1->static_metadata, 1, b1->static_metadata_size);
  memset(b2->work_buffer, 2, b2->work_buffer_size);
  memset(b->static_metadata, 3, b->static_metadata_size);
  memset(b->index_buffer, 4, ULVOMXF_INDEX_BUFFER_SIZE);
  // Exit succeeds although slots are still taken.
  EXPECT_EQ(ulvomxf_exit(), 0);
  EXPECT_EQ(ulvomxf_static_mode(), 0);
}

TEST(Library, PartitionsPerSlot) {
  ulvomxf_config_t c = staticConfig(1, 119);
  ASSERT_EQ(ulvomxf_init(&c), 0);
  ulvomxf_file_t* f = ulvomxf_file_alloc(nullptr);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ulvomxf_file_init(f, 0, nullptr), 0);
  // 119 / 120 is 0 in integer division, and the added one still leaves room for a partition.
  EXPECT_EQ(f->partition_capacity, 1u);
  EXPECT_EQ(ulvomxf_exit(), 0);
}

TEST(Library, DynamicHandles) {
  ulvomxf_config_t c{};
  c.static_metadata_buffer_size = 1000;
  ASSERT_EQ(ulvomxf_init(&c), 0);
  ulvomxf_builder_t* b = ulvomxf_builder_alloc();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->frame_count_limit, 9830400u);
  ulvomxf_cp_buffers_t* cp = ulvomxf_cpbuffers_alloc();
  ASSERT_NE(cp, nullptr);
  EXPECT_EQ(cp->reference_count, 1u);
  b->cp_buffers = cp;
  // A file allocated with a builder shares the builder's cp_buffers, so they must be attached
  // before this call.
  ulvomxf_file_t* f = ulvomxf_file_alloc(b);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->cp_buffers, cp);
  ASSERT_EQ(ulvomxf_file_init(f, 3, nullptr), 0);
  // Matches the builder's limit above: 81920 partitions of 120 frames are 9830400 frames.
  EXPECT_EQ(f->partition_capacity, 81920u);
  EXPECT_EQ(f->open_flags, 3u);
  EXPECT_NE(f->scratch.data, nullptr);
  ulvomxf_release(f);
  ulvomxf_cpbuffers_free(cp);
  ulvomxf_builder_free(b);
  EXPECT_EQ(ulvomxf_release(nullptr), nullptr);
}

TEST(Library, ShortAllocFailsScratch) {
  ulvomxf_file_t* f = ulvomxf_file_alloc(nullptr);
  ASSERT_NE(f, nullptr);
  // Static storage lets the lambda use the array without a capture, and only a lambda without
  // captures converts to a plain function pointer.
  static uint8_t storage[16];
  // Returns 16 whatever size is asked for. The pointer is not null, so init must compare the
  // returned count to notice the failure.
  auto shortAlloc = [](ulvomxf_media_buffer_t* b, uint32_t) -> int64_t {
    b->data = storage;
    return 16;
  };
  // Only clears the pointer, because the storage is not from the heap and must not be freed.
  f->callbacks.release = [](ulvomxf_media_buffer_t* b) { b->data = nullptr; };
  LogCapture capture;
  EXPECT_EQ(ulvomxf_file_init(f, 0, shortAlloc), ULVOMXF_ERR_ALLOCATION);
  EXPECT_TRUE(capture.contains("allocation of scratch buffer failed"));
  ulvomxf_release(f);
}

TEST(Library, BufferViews) {
  uint8_t bytes[64];
  ulvomxf_media_buffer_t src{};
  src.data = bytes;
  src.type = 1;
  src.size = 64;
  ASSERT_EQ(ulvomxf_media_buffer_address_set(&src, 0x1000), 0);
  ulvomxf_media_buffer_t dst{};
  // The view shares the source's memory. Host pointer and address move together: 0x1000 + 16 =
  // 0x1010.
  ASSERT_EQ(ulvomxf_media_buffer_offset(&dst, &src, 16), 0);
  EXPECT_EQ(dst.data, bytes + 16);
  EXPECT_EQ(dst.address, 0x1010u);
  EXPECT_EQ(dst.valid, 1u);
  ulvomxf_media_buffer_t noHost{};
  noHost.type = 2;
  noHost.address = 0x2000;
  noHost.valid = 1;
  ulvomxf_media_buffer_t d2{};
  // Set beforehand so the check proves that it is cleared. A source without a host pointer must
  // give null, not null plus 8.
  d2.data = bytes;
  ASSERT_EQ(ulvomxf_media_buffer_offset(&d2, &noHost, 8), 0);
  EXPECT_EQ(d2.data, nullptr);
  EXPECT_EQ(d2.address, 0x2008u);
  EXPECT_EQ(d2.type, 2u);
  EXPECT_EQ(ulvomxf_media_buffer_address_invalidate(&d2), 0);
  EXPECT_EQ(d2.valid, 0u);
  EXPECT_EQ(ulvomxf_media_buffer_address_set(nullptr, 1), ULVOMXF_ERR_BAD_PARAMETER);
}
