/*
 * Holds the process-wide settings and hands out builder and file handles, either from the heap or
 * from one arena cut into equal slots. Init records the buffer sizes, and for an arena it also
 * computes the slot size, allocates the block and fills the tables of handle addresses; the mode
 * flag it sets last decides which path the allocators take. A slot holds a builder region followed
 * by a file region, and the two are claimed and given back separately through atomic flags. Media
 * buffers belong to a file handle and go through its callbacks or the heap. Exit releases what is
 * still claimed before the arena goes away.
 */
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/FileInternal.h"
#include "ulvomxf/library.h"

namespace {

struct LibraryState {
  // Starts at the default so that heap handles can be allocated without a call to init.
  uint32_t static_metadata_buffer_size = ULVOMXF_DEFAULT_STATIC_METADATA_BUFFER_SIZE;
  uint32_t builder_work_buffer_size = 0;
  uint32_t static_state_header_byte_count = 0;
  bool static_mode = false;
  uint32_t slot_count = 0;
  // Limits the partition tables of an arena file; heap files take their capacity from a constant
  // instead.
  uint32_t partitions_per_slot = 0;
  uint32_t frame_count = 0;
  // Slot i starts at arena + i * slot_size, and its file region builder_region_size bytes further
  // on.
  uint8_t* arena = nullptr;
  uint64_t slot_size = 0;
  uint64_t builder_region_size = 0;
  // Slot flags are atomics: handles on different threads allocate and free slots.
  std::atomic<bool> builder_in_use[ULVOMXF_MAX_ARENA_SLOTS];
  // Kept apart from the builder flags, so a builder and the file made from it may sit in slots
  // with different numbers.
  std::atomic<bool> file_in_use[ULVOMXF_MAX_ARENA_SLOTS];
  // Filled once by init and left set while a slot is free, so only the in-use flags tell whether a
  // handle is live.
  ulvomxf_builder_t* builders[ULVOMXF_MAX_ARENA_SLOTS];
  ulvomxf_file_t* files[ULVOMXF_MAX_ARENA_SLOTS];
};

// Apart from the in-use flags the members are plain, so init and exit must not run while other
// threads use the library.
LibraryState g_lib;

// Rounds up to a multiple of 16 by adding 15 and clearing the low four bits: 1 gives 16, 16 stays
// 16, 17 gives 32.
constexpr uint64_t align16(uint64_t v) { return (v + 15) & ~uint64_t{15}; }

// Must add up the same pieces that setUpBuilderRegion lays out, or the builder's buffers would run
// into the file region behind them. It reads the sizes from g_lib, so init stores those first.
uint64_t builderRegionSize() {
  return align16(sizeof(ulvomxf_builder)) + align16(sizeof(ulvomxf_cp_buffers_t)) +
         align16(ULVOMXF_CP_TEMPLATE_BUFFER_SIZE) + align16(g_lib.static_metadata_buffer_size) +
         align16(g_lib.builder_work_buffer_size);
}

// Counterpart of setUpFileRegion; a piece added there has to be added here too. For 3 partitions
// the offset table takes align16(24) = 32 bytes and the pack table align16(12) = 16.
uint64_t fileRegionSize(uint32_t partitions) {
  return align16(sizeof(ulvomxf_file)) + align16(uint64_t{partitions} * 8) + align16(uint64_t{partitions} * 4) +
         align16(uint64_t{partitions} * ULVOMXF_INDEX_TABLE_AREA_PER_PARTITION) + align16(ULVOMXF_INDEX_BUFFER_SIZE) +
         align16(g_lib.static_metadata_buffer_size);
}

// Lays out the builder region of a slot.
void setUpBuilderRegion(uint8_t* region, ulvomxf_builder_t* b) {
  // The handle itself lies at the front of the region, so region and b are the same address and
  // the buffers start behind it.
  uint8_t* p = region + align16(sizeof(ulvomxf_builder));
  b->cp_buffers = reinterpret_cast<ulvomxf_cp_buffers_t*>(p);
  p += align16(sizeof(ulvomxf_cp_buffers_t));
  b->cp_buffers->buffer = p;
  b->cp_buffers->buffer_size = ULVOMXF_CP_TEMPLATE_BUFFER_SIZE;
  // One reference for the builder. In arena mode a count of zero frees nothing, because this
  // memory is part of the slot.
  b->cp_buffers->reference_count = 1;
  p += align16(ULVOMXF_CP_TEMPLATE_BUFFER_SIZE);
  b->static_metadata = p;
  b->static_metadata_size = g_lib.static_metadata_buffer_size;
  p += align16(g_lib.static_metadata_buffer_size);
  b->work_buffer = p;
  b->work_buffer_size = g_lib.builder_work_buffer_size;
}

// Writes only pointers and the metadata size. The region must be cleared beforehand, since the
// tables take their initial zeros from that.
void setUpFileRegion(uint8_t* region, ulvomxf_file_t* f) {
  const uint32_t parts = g_lib.partitions_per_slot;
  uint8_t* p = region + align16(sizeof(ulvomxf_file));
  f->partition_offsets = reinterpret_cast<uint64_t*>(p);
  p += align16(uint64_t{parts} * 8);
  f->partition_packs = reinterpret_cast<uint32_t*>(p);
  p += align16(uint64_t{parts} * 4);
  f->index_table_area = p;
  p += align16(uint64_t{parts} * ULVOMXF_INDEX_TABLE_AREA_PER_PARTITION);
  f->index_buffer = p;
  p += align16(ULVOMXF_INDEX_BUFFER_SIZE);
  f->static_metadata = p;
  f->static_metadata_size = g_lib.static_metadata_buffer_size;
}

// Hands memory back by the route it came from and empties the buffer, so a second call returns at
// once. The release callback counts only together with an alloc callback, because without one
// ulvomxf_media_alloc took the data from calloc.
void releaseMedia(ulvomxf_file_t* file, ulvomxf_media_buffer_t* buffer) {
  // A buffer can have a valid address and no data pointer, and then it still has to reach the
  // release callback.
  if (!buffer->data && !buffer->valid) return;
  if (file->callbacks.release && file->callbacks.alloc)
    file->callbacks.release(buffer);
  else
    free(buffer->data);
  buffer->data = nullptr;
  buffer->valid = 0;
  buffer->size = 0;
}

}  // namespace

uint32_t ulvomxf_internal_partition_capacity_static() { return g_lib.partitions_per_slot; }

extern "C" {

// Without an arena this only stores sizes and may be called again. For an arena, static_mode is
// set after the last step that can fail, so a failed call leaves the heap path in force, though
// the stored sizes have already changed.
ulvomxf_status_t ulvomxf_init(const ulvomxf_config_t* config) {
  ULVOMXF_CHECK_ARGS(config);
  if (g_lib.static_mode) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: static arena already set up", __func__);
    return ULVOMXF_ERR_ALREADY_INITIALIZED;
  }
  // Stored before the region sizes are computed, as both size functions read it from g_lib. A
  // configured 0 selects the default, while a work buffer size of 0 is kept.
  g_lib.static_metadata_buffer_size = config->static_metadata_buffer_size;
  if (g_lib.static_metadata_buffer_size == 0) g_lib.static_metadata_buffer_size = ULVOMXF_DEFAULT_STATIC_METADATA_BUFFER_SIZE;
  g_lib.builder_work_buffer_size = config->builder_work_buffer_size;
  g_lib.static_state_header_byte_count = config->static_state_header_byte_count;
  if (config->allocation_mode != 1) return ULVOMXF_OK;

  if (config->max_clip_count == 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: max_clip_count can not be 0", __func__);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  // The flag and pointer arrays have ULVOMXF_MAX_ARENA_SLOTS entries, so a larger count would
  // write past their ends.
  if (config->max_clip_count > ULVOMXF_MAX_ARENA_SLOTS) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: max_clip_count %u above %u", __func__, config->max_clip_count,
                static_cast<unsigned>(ULVOMXF_MAX_ARENA_SLOTS));
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  if (config->frame_count == 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: frame count needed for multi body partition", __func__);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  g_lib.frame_count = config->frame_count;
  // Integer division plus one, so the result is at least 1: 100 frames give 1, 120 give 2, 1000
  // give 8 + 1 = 9.
  g_lib.partitions_per_slot = config->frame_count / 120 + 1;
  g_lib.builder_region_size = builderRegionSize();
  g_lib.slot_size = g_lib.builder_region_size + fileRegionSize(g_lib.partitions_per_slot);
  const uint64_t arenaSize = g_lib.slot_size * config->max_clip_count;
  // The size is compared in 64 bits first; otherwise the cast could shorten it on a platform with
  // a smaller size_t and yield an arena that is too small.
  void* arena = arenaSize <= SIZE_MAX ? calloc(1, static_cast<size_t>(arenaSize)) : nullptr;
  if (!arena) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not allocate %lu bytes for static buffer", __func__,
                static_cast<unsigned long>(arenaSize));
    return ULVOMXF_ERR_ALLOCATION;
  }
  ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: allocated %lu bytes static buffer", __func__,
              static_cast<unsigned long>(arenaSize));
  g_lib.arena = static_cast<uint8_t*>(arena);
  for (uint32_t i = 0; i < config->max_clip_count; ++i) {
    uint8_t* slot = g_lib.arena + i * g_lib.slot_size;
    // Only addresses are fixed here. The regions are cleared and laid out anew on each claim.
    g_lib.builders[i] = reinterpret_cast<ulvomxf_builder_t*>(slot);
    g_lib.files[i] = reinterpret_cast<ulvomxf_file_t*>(slot + g_lib.builder_region_size);
    g_lib.builder_in_use[i].store(false);
    g_lib.file_in_use[i].store(false);
  }
  g_lib.slot_count = config->max_clip_count;
  g_lib.static_mode = true;
  return ULVOMXF_OK;
}

// Does nothing in heap mode, where handles belong to their callers. Afterwards pointers into the
// arena are dead, and init may set up a new one.
ulvomxf_status_t ulvomxf_exit(void) {
  if (!g_lib.static_mode) return ULVOMXF_OK;
  for (uint32_t i = 0; i < g_lib.slot_count; ++i) {
    // A full release rather than just clearing the flag, because the media buffers of a file lie
    // outside the arena and would leak.
    if (g_lib.file_in_use[i].load()) ulvomxf_release(g_lib.files[i]);
    if (g_lib.builder_in_use[i].load()) ulvomxf_builder_free(g_lib.builders[i]);
  }
  memset(g_lib.arena, 0, static_cast<size_t>(g_lib.slot_size * g_lib.slot_count));
  free(g_lib.arena);
  g_lib.arena = nullptr;
  g_lib.slot_count = 0;
  g_lib.static_mode = false;
  return ULVOMXF_OK;
}

int ulvomxf_static_mode(void) { return g_lib.static_mode ? 1 : 0; }

uint32_t ulvomxf_static_state_header_byte_count_get(void) { return g_lib.static_state_header_byte_count; }

uint32_t ulvomxf_static_metadata_buffer_size_get(void) { return g_lib.static_metadata_buffer_size; }

// Returns null when no slot is free or the heap runs out. cp_buffers is attached only to an arena
// builder; a heap builder starts with it null.
ulvomxf_builder_t* ulvomxf_builder_alloc(void) {
  if (g_lib.static_mode) {
    for (uint32_t i = 0; i < g_lib.slot_count; ++i) {
      bool expected = false;
      // The exchange succeeds for one thread only, so two callers can't get the same slot.
      if (!g_lib.builder_in_use[i].compare_exchange_strong(expected, true)) continue;
      uint8_t* region = reinterpret_cast<uint8_t*>(g_lib.builders[i]);
      // The slot may hold data of an earlier builder. Clearing has to come before the layout step,
      // whose pointers it would otherwise wipe.
      memset(region, 0, static_cast<size_t>(g_lib.builder_region_size));
      ulvomxf_builder_t* b = g_lib.builders[i];
      setUpBuilderRegion(region, b);
      b->arena_slot = static_cast<int32_t>(i);
      // An arena builder is held to the frame count its partition tables were sized for.
      b->frame_count_limit = g_lib.frame_count;
      return b;
    }
    return nullptr;
  }
  auto* b = static_cast<ulvomxf_builder_t*>(calloc(1, sizeof(ulvomxf_builder)));
  // Each allocation is tried only if the one before it worked. The extra byte keeps a configured
  // size of 0 from becoming calloc(1, 0), which may return null and look like a failure.
  uint8_t* meta = b ? static_cast<uint8_t*>(calloc(1, g_lib.static_metadata_buffer_size + 1u)) : nullptr;
  uint8_t* work = meta ? static_cast<uint8_t*>(calloc(1, g_lib.builder_work_buffer_size + 1u)) : nullptr;
  if (!b || !meta || !work) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: allocation failed", __func__);
    // work is the last allocation, so it is null whenever this branch runs and needs no free.
    free(meta);
    free(b);
    return nullptr;
  }
  // -1 marks a heap handle; arena handles carry their slot number from 0 up.
  b->arena_slot = -1;
  b->frame_count_limit = 9830400;
  b->static_metadata = meta;
  b->static_metadata_size = g_lib.static_metadata_buffer_size;
  b->work_buffer = work;
  b->work_buffer_size = g_lib.builder_work_buffer_size;
  return b;
}

// The configuration is freed first, while the builder's members are still intact.
void ulvomxf_builder_free(ulvomxf_builder_t* builder) {
  if (!builder) return;
  ulvomxf_builder_config_free(builder);
  if (g_lib.static_mode) {
    for (uint32_t i = 0; i < g_lib.slot_count; ++i) {
      if (g_lib.builders[i] == builder) {
        // Must be the last access to the builder, since another thread may claim and clear the
        // slot right after it.
        g_lib.builder_in_use[i].store(false);
        return;
      }
    }
    memset(builder, 0, sizeof(ulvomxf_builder));
    return;
  }
  free(builder->static_metadata);
  free(builder->work_buffer);
  free(builder);
}

// The new file borrows the builder's cp_buffers pointer. A null builder is allowed and leaves that
// pointer null.
ulvomxf_file_t* ulvomxf_file_alloc(ulvomxf_builder_t* builder) {
  ulvomxf_file_t* f = nullptr;
  if (g_lib.static_mode) {
    for (uint32_t i = 0; i < g_lib.slot_count && !f; ++i) {
      bool expected = false;
      if (!g_lib.file_in_use[i].compare_exchange_strong(expected, true)) continue;
      f = g_lib.files[i];
      // Clears the file region only; the builder region of the same slot may be in use by another
      // clip.
      memset(f, 0, static_cast<size_t>(fileRegionSize(g_lib.partitions_per_slot)));
      setUpFileRegion(reinterpret_cast<uint8_t*>(f), f);
      f->arena_slot = static_cast<int32_t>(i);
    }
    if (!f) return nullptr;
  } else {
    f = static_cast<ulvomxf_file_t*>(calloc(1, sizeof(ulvomxf_file)));
    uint8_t* meta = f ? static_cast<uint8_t*>(calloc(1, g_lib.static_metadata_buffer_size + 1u)) : nullptr;
    if (!f || !meta) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: allocation failed", __func__);
      free(f);
      return nullptr;
    }
    f->arena_slot = -1;
    f->static_metadata = meta;
    f->static_metadata_size = g_lib.static_metadata_buffer_size;
  }
  if (builder) f->cp_buffers = builder->cp_buffers;
  return f;
}

// Does less than ulvomxf_release: scratch, header and index buffers are not freed. It fits a
// handle that ulvomxf_file_init has not yet given a scratch buffer.
void ulvomxf_file_free(ulvomxf_file_t* file) {
  if (!file) return;
  ulvomxf_write_session_free(file);
  if (file->arena_slot >= 0) {
    g_lib.file_in_use[file->arena_slot].store(false);
    return;
  }
  free(file->static_metadata);
  free(file);
}

ulvomxf_status_t ulvomxf_file_init(ulvomxf_file_t* file, uint32_t open_flags,
                                   int64_t (*alloc)(ulvomxf_media_buffer_t* buffer, uint32_t size)) {
  ULVOMXF_CHECK_ARGS(file);
  file->open_flags = open_flags;
  // Stored before the scratch buffer is requested, because ulvomxf_media_alloc picks its route by
  // this callback.
  file->callbacks.alloc = alloc;
  file->partition_capacity = file->arena_slot >= 0 ? g_lib.partitions_per_slot : ULVOMXF_DYNAMIC_PARTITION_CAPACITY;
  const int64_t got = ulvomxf_media_alloc(file, &file->scratch, ULVOMXF_SCRATCH_BUFFER_SIZE);
  // An error code and a short count both fail here, but only a positive result means there is
  // memory to give back.
  if (got != ULVOMXF_SCRATCH_BUFFER_SIZE) {
    if (got > 0) releaseMedia(file, &file->scratch);
    ulvomxf_log(ULVOMXF_LOG_ERROR, "allocation of scratch buffer failed");
    return ULVOMXF_ERR_ALLOCATION;
  }
  return ULVOMXF_OK;
}

// Ends the write session first, then frees the buffers and last the handle. The result is always
// null, so a caller can write file = ulvomxf_release(file).
ulvomxf_file_t* ulvomxf_release(ulvomxf_file_t* file) {
  if (!file) return nullptr;
  ulvomxf_write_session_free(file);
  releaseMedia(file, &file->scratch);
  releaseMedia(file, &file->header_buffer);
  file->header_region = {};
  file->primer = {};
  file->identifications = {};
  releaseMedia(file, &file->cp_buffer);
  if (file->state_flags & ULVOMXF_STATE_WRITE_FILE) {
    free(file->extra_write_buffer);
    file->extra_write_buffer = nullptr;
    // Only a heap file without other holders frees this memory; for an arena file it is part of
    // the builder region.
    if (file->arena_slot < 0 && file->cp_buffers && file->cp_buffers->reference_count <= 1) {
      free(file->cp_buffers->buffer);
      // Cleared because ulvomxf_cpbuffers_free frees the same member later and would otherwise
      // free it twice.
      file->cp_buffers->buffer = nullptr;
    }
  }
  // The tables, index buffer and metadata of an arena file lie in its slot, so the flag alone
  // gives them back. file must not be touched after this.
  if (file->arena_slot >= 0) {
    g_lib.file_in_use[file->arena_slot].store(false);
    return nullptr;
  }
  // Heap files start zeroed, so a table that was never allocated is null here, which free accepts.
  free(file->index_buffer);
  free(file->partition_offsets);
  free(file->partition_packs);
  free(file->index_table_area);
  free(file->static_metadata);
  free(file);
  return nullptr;
}

ulvomxf_file_t* ulvomxf_close(ulvomxf_file_t* file) { return ulvomxf_release(file); }

// Null is the normal answer in arena mode, where the builder region already contains a set. A new
// set has no buffer yet and one reference, held by the caller.
ulvomxf_cp_buffers_t* ulvomxf_cpbuffers_alloc(void) {
  if (g_lib.static_mode) return nullptr;
  auto* r = static_cast<ulvomxf_cp_buffers_t*>(calloc(1, sizeof(ulvomxf_cp_buffers_t)));
  if (!r) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: allocation failed", __func__);
    return nullptr;
  }
  r->reference_count = 1;
  return r;
}

void ulvomxf_cpbuffers_free(ulvomxf_cp_buffers_t* buffers) {
  if (!buffers) return;
  // The test keeps a count of 0 from wrapping. With two holders the first call lowers 2 to 1 and
  // frees nothing.
  if (buffers->reference_count > 0) --buffers->reference_count;
  if (buffers->reference_count == 0 && !g_lib.static_mode) {
    free(buffers->buffer);
    free(buffers);
  }
}

int64_t ulvomxf_media_alloc(ulvomxf_file_t* file, ulvomxf_media_buffer_t* buffer, uint32_t size) {
  ULVOMXF_CHECK_ARGS(file && buffer);
  buffer->type = 0;
  buffer->user = nullptr;
  if (file->callbacks.alloc) {
    // The callback's result is passed on unchanged, and size is recorded only when the full amount
    // was delivered, so callers have to compare the result with what they asked for.
    const int64_t got = file->callbacks.alloc(buffer, size);
    if (got == size) buffer->size = size;
    return got;
  }
  // One spare byte so that a zero-sized buffer still has a distinct pointer.
  buffer->data = static_cast<uint8_t*>(calloc(1, size + size_t{1}));
  if (!buffer->data) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "alloc of media buffer failed");
    return ULVOMXF_ERR_ALLOCATION;
  }
  buffer->size = size;
  return size;
}

ulvomxf_status_t ulvomxf_media_release(ulvomxf_file_t* file, ulvomxf_media_buffer_t* buffer) {
  ULVOMXF_CHECK_ARGS(file && buffer);
  releaseMedia(file, buffer);
  return ULVOMXF_OK;
}

// The flag is what makes an address count, so 0 can be a valid address.
ulvomxf_status_t ulvomxf_media_buffer_address_set(ulvomxf_media_buffer_t* buffer, uint64_t address) {
  ULVOMXF_CHECK_ARGS(buffer);
  buffer->address = address;
  buffer->valid = 1;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_media_buffer_address_invalidate(ulvomxf_media_buffer_t* buffer) {
  ULVOMXF_CHECK_ARGS(buffer);
  buffer->valid = 0;
  return ULVOMXF_OK;
}

// Makes dst a view that starts offset bytes into src. Nothing is allocated and the memory still
// belongs to src, so the view must not outlive it.
ulvomxf_status_t ulvomxf_media_buffer_offset(ulvomxf_media_buffer_t* dst, const ulvomxf_media_buffer_t* src,
                                             uint32_t offset) {
  ULVOMXF_CHECK_ARGS(dst && src);
  ulvomxf_log(ULVOMXF_LOG_TRACE, "%s in: src 0x%016lx %p t %u val %u, dst 0x%016lx %p t %u val %u, o %u", __func__,
              static_cast<unsigned long>(src->address), static_cast<void*>(src->data), src->type, src->valid,
              static_cast<unsigned long>(dst->address), static_cast<void*>(dst->data), dst->type, dst->valid, offset);
  if (src->data) {
    // A data pointer that dst already has is kept, and so is a valid address below.
    if (!dst->data) dst->data = src->data + offset;
    // Next to a data pointer, only a type 1 source passes on its address.
    if (src->type == 1 && !dst->valid) {
      dst->type = 1;
      dst->address = src->address + offset;
      dst->valid = src->valid;
    }
  } else {
    // With no source data, an old pointer in dst would not match the new address, so it is
    // dropped.
    dst->data = nullptr;
    if (!dst->valid) {
      dst->type = src->type;
      dst->address = src->address + offset;
      dst->valid = src->valid;
    }
  }
  // Stops at 0 instead of wrapping: size 100 with offset 30 leaves 70, with offset 100 or more it
  // leaves 0.
  dst->size = src->size > offset ? src->size - offset : 0;
  ulvomxf_log(ULVOMXF_LOG_TRACE, "%s out: dst 0x%016lx %p t %u val %u, o %u", __func__,
              static_cast<unsigned long>(dst->address), static_cast<void*>(dst->data), dst->type, dst->valid, offset);
  return ULVOMXF_OK;
}

}  // extern "C"
