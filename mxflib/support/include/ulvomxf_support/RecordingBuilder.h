// Builds camera-like recordings for recovery tests: a header partition with its header metadata (taken
// from a small ffmpeg file), then body partitions, each starting with a pack and (from the second on)
// the index segment of the previous partition's frames, followed by content packages (system item,
// package metadata set with the clip UMID, picture item, fill to the KAG). No footer and no random index
// pack: the recording was cut.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "ulvomxf_support/KlvBuilder.h"
#include "ulvomxf/keys.h"

struct RecordingLayout {
  std::vector<uint8_t> header;  // header partition and metadata; the first body partition follows
  uint8_t pictureKey[16];
  uint8_t umid[32];
  uint32_t kag = 512;
};

struct Recording {
  Bytes bytes;
  std::vector<uint64_t> partitions;   // body partition offsets
  std::vector<uint64_t> cpStart;      // per frame
  std::vector<uint64_t> essenceEnd;   // end of the picture item per frame
  std::vector<Bytes> pictures;        // picture values per frame
  std::vector<uint64_t> boundaries;   // every KLV boundary after the header
};

class RecordingBuilder {
 public:
  explicit RecordingBuilder(const RecordingLayout& layout) : layout_(layout) {}

  // Partition whose PreviousPartition is overwritten (to make damaged chains), and its value.
  int damagedPartition = -1;
  uint64_t damagedPrevious = 0;
  // Fixed picture size with a cheap pattern (0: random sizes and bytes), and a sink that takes the
  // bytes after every partition (large files are then never held whole; pictures are not kept).
  uint32_t pictureSize = 0;
  std::function<void(const Bytes&)> sink;

  Recording build(uint32_t partitions, uint32_t framesPerPartition, uint32_t seed = 1) {
    Recording r;
    r.bytes = layout_.header;
    std::mt19937 rng(seed);
    uint64_t frame = 0, streamOffset = 0;
    std::vector<uint64_t> offsets;  // stream offsets of the previous partition's frames
    base_ = 0;
    auto pos = [&] { return base_ + r.bytes.size(); };
    for (uint32_t p = 0; p < partitions; ++p) {
      if (sink) {
        sink(r.bytes);
        base_ += r.bytes.size();
        r.bytes.clear();
      }
      const uint64_t at = pos();
      r.boundaries.push_back(at);
      Bytes index;
      if (p > 0) {
        index = indexSegment(frame - framesPerPartition, framesPerPartition, offsets);
        const uint64_t segment = index.size();
        padTo(index, 0);  // fill after the segment to the KAG, counted from the segment start
        (void)segment;
      }
      const uint64_t previous = p == 0 ? 0 : r.partitions.back();
      Bytes pack = partitionPack(at, static_cast<int>(p) == damagedPartition ? damagedPrevious : previous,
                                 p > 0 ? index.size() : 0, p > 0 ? 2 : 0);
      r.partitions.push_back(at);
      append(r.bytes, pack);
      r.boundaries.push_back(pos());
      appendFill(r.bytes);
      r.boundaries.push_back(pos());
      if (p > 0) {
        const uint64_t segStart = pos();
        append(r.bytes, index);
        r.boundaries.push_back(segStart + indexLength_);
        r.boundaries.push_back(pos());
      }
      offsets.clear();
      for (uint32_t i = 0; i < framesPerPartition; ++i, ++frame) {
        const uint64_t cp = pos();
        offsets.push_back(streamOffset);
        r.cpStart.push_back(cp);
        Bytes sys(57, 0);
        sys[5] = static_cast<uint8_t>(frame >> 8);
        sys[6] = static_cast<uint8_t>(frame);
        append(r.bytes, klv(ulOf(ulvomxf_key_system_metadata_pack), sys));
        r.boundaries.push_back(pos());
        Bytes pms = {0x83, 0x00, 0x20};
        pms.insert(pms.end(), layout_.umid, layout_.umid + 32);
        append(r.bytes, klv(ulOf(ulvomxf_key_package_metadata_set), pms));
        r.boundaries.push_back(pos());
        pictureItemOffset_ = static_cast<uint32_t>(pos() - cp);
        Bytes picture(pictureSize ? pictureSize : 200 + rng() % 900);
        if (pictureSize)
          for (size_t b = 0; b < picture.size(); b += 4096) picture[b] = static_cast<uint8_t>(frame);
        else
          for (uint8_t& b : picture) b = static_cast<uint8_t>(rng());
        Bytes item(layout_.pictureKey, layout_.pictureKey + 16);
        append(item, {0x83, static_cast<uint8_t>(picture.size() >> 16), static_cast<uint8_t>(picture.size() >> 8),
                      static_cast<uint8_t>(picture.size())});
        append(item, picture);
        append(r.bytes, item);
        r.essenceEnd.push_back(pos());
        r.boundaries.push_back(pos());
        if (!sink) r.pictures.push_back(std::move(picture));
        appendFill(r.bytes);
        r.boundaries.push_back(pos());
        streamOffset += pos() - cp;
      }
    }
    if (sink) {
      sink(r.bytes);
      base_ += r.bytes.size();
      r.bytes.clear();
    }
    return r;
  }

 private:
  // A fill item that brings the end of `b` to a multiple of the KAG (counted from `base`).
  void padTo(Bytes& b, uint64_t base) {
    uint64_t r = (layout_.kag - (base + b.size()) % layout_.kag) % layout_.kag;
    if (r < 20) r += layout_.kag;
    Bytes f = ulOf(ulvomxf_key_fill_item);
    const uint64_t len = r - 20;
    append(f, {0x83, static_cast<uint8_t>(len >> 16), static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
    f.resize(r, 0);
    append(b, f);
  }
  void appendFill(Bytes& b) { padTo(b, base_); }

  Bytes partitionPack(uint64_t self, uint64_t previous, uint64_t indexBytes, uint32_t indexSid) {
    Bytes v;
    auto be = [&](uint64_t x, int n) {
      for (int i = n - 1; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    be(1, 2);
    be(3, 2);
    be(layout_.kag, 4);
    be(self, 8);
    be(previous, 8);
    be(0, 8);           // footer
    be(0, 8);           // header bytes
    be(indexBytes, 8);
    be(indexSid, 4);
    be(0, 8);           // body offset
    be(1, 4);           // body SID
    for (int i = 0; i < 16; ++i) v.push_back(0);
    be(0, 4);
    be(16, 4);
    Bytes key = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x03, 0x01, 0x00};
    Bytes out = key;
    append(out, {0x83, 0x00, 0x00, static_cast<uint8_t>(v.size())});
    append(out, v);
    return out;
  }

  Bytes indexSegment(uint64_t start, uint32_t duration, const std::vector<uint64_t>& offsets) {
    auto be = [](uint64_t x, int n) {
      Bytes b;
      for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(x >> (8 * i)));
      return b;
    };
    Bytes set;
    append(set, item(tagOf(ulvomxf_key_index_edit_rate), {0, 0, 0, 25, 0, 0, 0, 1}));
    append(set, item(tagOf(ulvomxf_key_index_start_position), be(start, 8)));
    append(set, item(tagOf(ulvomxf_key_index_duration), be(duration, 8)));
    append(set, item(tagOf(ulvomxf_key_edit_unit_byte_count), be(0, 4)));
    append(set, item(tagOf(ulvomxf_key_index_sid), be(2, 4)));
    append(set, item(tagOf(ulvomxf_key_body_sid), be(1, 4)));
    append(set, item(tagOf(ulvomxf_key_slice_count), {0}));
    Bytes delta = be(2, 4);
    append(delta, be(6, 4));
    append(delta, {0, 0, 0, 0, 0, 0});
    append(delta, {0, 0});
    append(delta, be(pictureItemOffset_ ? pictureItemOffset_ : 93, 4));
    append(set, item(tagOf(ulvomxf_key_delta_entry_array), delta));
    Bytes entries = be(duration, 4);
    append(entries, be(11, 4));
    for (uint64_t o : offsets) {
      append(entries, {0, 0, 0x80});
      append(entries, be(o, 8));
    }
    append(set, item(tagOf(ulvomxf_key_index_entry_array), entries));
    Bytes out = ulOf(ulvomxf_key_index_table);
    append(out, {0x83, static_cast<uint8_t>(set.size() >> 16), static_cast<uint8_t>(set.size() >> 8),
                 static_cast<uint8_t>(set.size())});
    append(out, set);
    indexLength_ = out.size();
    return out;
  }

  RecordingLayout layout_;
  uint32_t pictureItemOffset_ = 0;
  uint64_t indexLength_ = 0;
  uint64_t base_ = 0;  // file offset of the first byte held
};
