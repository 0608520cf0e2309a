// Builder-side content-package structures: callers prepare content packages before any file exists.
// The handle's code runs on a frame-only handle that borrows the builder's description and template.
#include <new>
#include <utility>

#include "core/Guarded.h"
#include "write/WriterInternal.h"
#include "ulvomxf/library.h"

struct ulvomxf_builder_frames {
  ulvomxf_file_t file{};
  ulvomxf_write_session session;
};

using namespace ulvomxf::writer;

extern "C" {

ulvomxf_status_t ulvomxfb_add_cp_structures(ulvomxf_builder_t* builder, ulvomxf_cp_structures_t* cp, uint32_t samples) try {
  ULVOMXF_CHECK_ARGS(builder && cp && config(builder) && (cp->cp.data || builder->callbacks.copy_out));
  ulvomxf_status_t st = builderTemplate(builder);
  if (st) return st;
  ulvomxf_builder_config& c = *builder->cfg;
  if (!c.frames) {
    ulvomxf_builder_frames* made = new (std::nothrow) ulvomxf_builder_frames();
    if (!made) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not allocate content-package state", __func__);
      return ULVOMXF_ERR_ALLOCATION;
    }
    c.frames.reset(made);
  }
  ulvomxf_file_t& f = c.frames->file;
  ulvomxf_write_session& s = c.frames->session;
  f.state_flags = ULVOMXF_STATE_WRITE_FILE;
  f.ws = &s;
  f.callbacks = builder->callbacks;
  // The description as configured now (setters may have changed it since the last call).
  s.cfg.sound[0] = c.sound[0];
  s.cfg.al = c.al;
  s.align = c.al.alignment_size;
  f.wr.sizes = c.sizes;
  f.wr.picture = c.picture;
  f.wr.audio_streams = c.audio_streams;
  f.wr.picture_element = c.element;
  std::swap(s.cfg.tpl, c.tpl);
  st = ulvomxf_add_cp_structures(&f, cp, samples);
  std::swap(s.cfg.tpl, c.tpl);
  return st;
} ULVOMXF_GUARDED

}  // extern "C"
