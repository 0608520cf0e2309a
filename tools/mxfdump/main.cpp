// mxfdump FILE: deterministic listing of an MXF file through the MXF library: partitions, primer pack,
// header metadata sets with their items, index segments, per-frame offsets and sizes, time code.
// Exit codes: 0 success, 1 usage, 2 the file could not be opened, 3 a frame could not be addressed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "ulvomxf/ulvomxf.h"
#include "ulvomxf_support/FdFile.h"

namespace {

void printUl(const uint8_t* ul) { printf("%s", ulvomxf_ul_pretty_format(ul)); }

// A label the library has no key for gives the text "(unknown)", so the listing goes on past sets
// and primer entries it cannot name.
const char* nameOf(const uint8_t* ul) {
  const ulvomxf_key_t* k = ulvomxf_key_from_ul_get(ul);
  return k ? k->item_name : "(unknown)";
}

// Walks the header metadata as a chain of KLV triplets: a 16-byte key, a length field of fs bytes,
// then len bytes of value. The next set's position is computed from this one's length, so the walk
// ends at the first length that does not fit.
void dumpSets(const ulvomxf_file_structure_t& structure) {
  const ulvomxf_region_t& h = structure.header_metadata;
  uint64_t pos = 0;
  // 17 bytes is the smallest possible set, a key and one length byte; a shorter tail ends the walk
  // without a message.
  while (pos + 17 <= h.length) {
    uint64_t len = 0;
    uint8_t fs = 0;
    // The length is compared with the bytes left instead of being added to pos, because a huge
    // length could wrap the sum and pass.
    if (ulvomxf_parse_length(h.data + pos + 16, h.length - pos - 16, &len, &fs) || len > h.length - pos - 16 - fs) {
      printf("  header metadata: invalid KLV at %" PRIu64 "\n", pos);
      return;
    }
    const uint8_t* key = h.data + pos;
    printf("  set %s ", nameOf(key));
    printUl(key);
    printf(" length %" PRIu64 "\n", len);
    uint8_t ls = 0;
    // The item loop reads two-byte tags and two-byte lengths, so only sets coded that way are
    // opened. Other sets, and the primer pack that main() lists itself, show just their key and
    // length.
    const bool localSet = key[4] == 0x02 && ulvomxf_local_set_length_length_from_ul(key, &ls) == 0 && ls == 2 &&
                          ulvomxf_check_key(key, &ulvomxf_key_primer_pack) != 0;
    if (localSet) {
      const uint8_t* v = h.data + pos + 16 + fs;
      uint64_t at = 0;
      while (at + 4 <= len) {
        const uint8_t tag[2] = {v[at], v[at + 1]};
        const uint64_t ilen = uint64_t{v[at + 2]} << 8 | v[at + 3];
        // The loop condition guarantees at + 4 <= len, so the subtraction cannot go below zero. A
        // bad item ends this set only; the outer walk continues from the set's own length.
        if (ilen > len - at - 4) {
          printf("    item %02x%02x: invalid length\n", tag[0], tag[1]);
          break;
        }
        const uint8_t* ul = nullptr;
        const char* name = "(no primer entry)";
        if (ulvomxf_find_tag_in_primerpack(&ul, tag, &structure.primer) == 0) name = nameOf(ul);
        printf("    item %02x%02x %s length %" PRIu64 ":", tag[0], tag[1], name, ilen);
        for (uint64_t i = 0; i < ilen && i < 16; ++i) printf(" %02x", v[at + 4 + i]);
        printf(ilen > 16 ? " ...\n" : "\n");
        // An item takes its 4-byte head plus its value: with bytes 3c 0a 00 10 the tag is 3c0a,
        // ilen is 16 and at moves on by 20.
        at += 4 + ilen;
      }
    }
    pos += 16 + fs + len;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE.mxf\n", argv[0]);
    return 1;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    fprintf(stderr, "mxfdump: cannot open %s: %s\n", argv[1], strerror(errno));
    return 2;
  }
  // Library messages go to stderr and so stay out of the listing on stdout.
  ulvomxf_log_init(ULVOMXF_LOG_ERROR, [](const char* m, unsigned) { fprintf(stderr, "%s\n", m); });
  ulvomxf_config_t config{};
  config.static_metadata_buffer_size = 1u << 20;
  ulvomxf_init(&config);
  mxfsupport::FdFile source{fd};
  ulvomxf_callbacks_t cb = source.callbacks();
  ulvomxf_status_t status = 0;
  // A file may open with a status other than success; a needed recovery is printed with the
  // listing and does not end the run.
  ulvomxf_file_t* file = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT | ULVOMXF_OPEN_ALLOW_RECOVERY, &status);
  if (!file) {
    fprintf(stderr, "mxfdump: %s: %s\n", argv[1], ulvomxf_strerror(status));
    close(fd);
    return 2;
  }
  printf("file %s\n", argv[1]);
  printf("status %d%s\n", status, status == ULVOMXF_RECOVERY_NEEDED ? " (recovery needed)" : "");
  const uint64_t* offsets = nullptr;
  uint32_t count = 0;
  uint64_t footer = 0;
  ulvomxf_get_partitions(file, &offsets, &count, &footer);
  ulvomxf_file_structure_t structure{};
  ulvomxf_get_file_structure(file, &structure);
  printf("partitions: header %" PRIu64 ", %u body, footer %" PRIu64 "\n", structure.header_partition_offset, count, footer);
  for (uint32_t i = 0; i < count; ++i)
    printf("  body %u at %" PRIu64 " flags 0x%x\n", i, offsets[i], structure.partition_flags[i]);
  uint32_t entries = 0;
  ulvomxf_batch_check(&structure.primer, 18, &entries);
  printf("primer: %u entries\n", entries);
  for (uint32_t i = 0; i < entries; ++i) {
    // The entries follow an 8-byte batch head, each a 2-byte tag and a 16-byte label. Entry 2
    // therefore starts at 8 + 2 * 18 = 44, with its label at 46.
    const uint8_t* e = structure.primer.data + 8 + i * 18;
    printf("  %02x%02x ", e[0], e[1]);
    printUl(e + 2);
    printf(" %s\n", nameOf(e + 2));
  }
  printf("header metadata: %" PRIu64 " bytes\n", structure.header_metadata.length);
  dumpSets(structure);
  uint32_t picture = 0, sound = 0, layout = 0;
  ulvomxf_get_essence_types(file, &picture, &sound);
  ulvomxf_get_file_layout(file, &layout);
  const ulvomxf_picture_essence_descriptor* d = nullptr;
  ulvomxf_picture_essence_descriptor_get(file, &d);
  ulvomxf_rational_t rate{};
  uint8_t frameLayout = 0, dropFrame = 0;
  uint16_t base = 0;
  ulvomxf_get_framerate(file, &rate, &frameLayout, &dropFrame);
  ulvomxf_get_rounded_timecode_base(file, &base);
  printf("essence: picture %u sound %u layout %u format %u\n", picture, sound, layout, structure.essence_format);
  printf("edit rate %u/%u, stored %ux%u, display %ux%u, depth %u\n", rate.numerator, rate.denominator, d->stored_width, d->stored_height, d->display_width, d->display_height,
         d->component_depth);
  uint64_t duration = 0, start = 0;
  ulvomxf_get_clip_duration(file, &duration);
  ulvomxf_get_start_timecode(file, &start);
  // The rate in thousandths of a frame per second, cut to a whole number: 24000/1001 gives 23976.
  // The product is formed in 64 bits, and a zero denominator gives 0 instead of a division by
  // zero.
  const uint32_t milliRate =
      rate.denominator ? static_cast<uint32_t>(uint64_t{rate.numerator} * 1000 / rate.denominator) : 0;
  const uint32_t tc = ulvomxf_tc_from_frames(milliRate, dropFrame, start);
  // The four time code bytes are printed in hexadecimal because each holds two decimal digits:
  // 0x01000000 reads 01:00:00:00. A semicolon before the frames marks drop frame.
  printf("duration %" PRIu64 ", start timecode %02x:%02x:%02x%c%02x (%" PRIu64 " frames, base %u)\n", duration, tc >> 24,
         (tc >> 16) & 0xff, (tc >> 8) & 0xff, dropFrame ? ';' : ':', tc & 0xff, start, base);
  uint32_t segments = 0;
  if (ulvomxf_get_footer_index_segment_count(file, &segments) == 0) {
    printf("footer index segments: %u\n", segments);
    for (uint32_t i = 0; i < segments; ++i) {
      ulvomxf_footer_index_segment_t s{};
      if (ulvomxf_get_footer_index_segment(file, i, &s) == 0)
        printf("  segment %u: start %" PRIu64 " duration %" PRIu64 " edit unit bytes %u index sid %u body sid %u\n", i,
               s.start_position, s.duration, s.edit_unit_byte_count, s.index_sid, s.body_sid);
    }
  }
  int rc = 0;
  for (uint64_t f = 0; f < duration; ++f) {
    uint64_t cp = 0, vo = 0;
    uint32_t cpl = 0, vl = 0;
    ulvomxf_status_t st = ulvomxf_get_cp_offset(file, f, &cp);
    // Each query runs only if the one before it succeeded, so st holds the first failure. That
    // frame's line names it, the listing stops there and the clean-up below still runs.
    if (!st) st = ulvomxf_get_cp_length(file, f, &cpl);
    if (!st) st = ulvomxf_get_video_frame_span(file, f, &vo, &vl);
    if (st) {
      printf("frame %" PRIu64 ": %s\n", f, ulvomxf_strerror(st));
      rc = 3;
      break;
    }
    printf("frame %" PRIu64 ": cp %" PRIu64 " length %u picture %" PRIu64 " size %u", f, cp, cpl, vo, vl);
    uint64_t ao = 0;
    uint32_t al = 0;
    // The number of sound streams is not asked for: the loop ends at the first stream index the
    // library refuses, so a clip without sound prints none.
    for (uint32_t s = 0; ulvomxf_get_audio_frame_span(file, f, s, &ao, &al) == 0; ++s) printf(" sound%u %" PRIu64 " size %u", s, ao, al);
    printf("\n");
  }
  ulvomxf_close(file);
  ulvomxf_exit();
  close(fd);
  return rc;
}
