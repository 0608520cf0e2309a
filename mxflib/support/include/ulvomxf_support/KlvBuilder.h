// Small builder of KLV bytes for precise test cases.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "ulvomxf/keys.h"

using Bytes = std::vector<uint8_t>;

inline Bytes ulOf(const ulvomxf_key_t& key) { return Bytes(key.ul, key.ul + 16); }

// Lengths below 128 take one byte, those below 2^24 take 0x83 and three bytes, larger ones 0x87
// and seven. So 127 gives 7F and 200 gives 83 00 00 C8.
inline Bytes ber(uint64_t length) {
  if (length < 128) return {static_cast<uint8_t>(length)};
  Bytes b = {0x83};
  for (int i = 2; i >= 0; --i) b.push_back(static_cast<uint8_t>(length >> (8 * i)));
  if (length >= (1u << 24)) {
    b = {0x87};
    for (int i = 6; i >= 0; --i) b.push_back(static_cast<uint8_t>(length >> (8 * i)));
  }
  return b;
}

// Returns `a` so that calls can be chained. `b` must be another vector, as inserting a vector's
// own range into itself is not allowed.
inline Bytes& append(Bytes& a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes klv(const Bytes& key, const Bytes& value) {
  Bytes out = key;
  append(out, ber(value.size()));
  return append(out, value);
}

inline Bytes be32b(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

// A local-set item with a 2-byte tag and a 2-byte length.
inline Bytes item(uint16_t tag, const Bytes& value) {
  // The length field holds 16 bits, so `value` may have at most 65535 bytes.
  Bytes out = {static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag),
               static_cast<uint8_t>(value.size() >> 8), static_cast<uint8_t>(value.size())};
  return append(out, value);
}

// The first tag byte is the high one: 0x3C, 0x0A gives 0x3C0A.
inline uint16_t tagOf(const ulvomxf_key_t& key) {
  return static_cast<uint16_t>(key.local_tag[0] << 8 | key.local_tag[1]);
}

inline Bytes uid(uint8_t fill) { return Bytes(16, fill); }

struct PrimerEntry {
  uint16_t tag;
  Bytes ul;
};

inline Bytes primerValue(const std::vector<PrimerEntry>& entries) {
  Bytes out = be32b(static_cast<uint32_t>(entries.size()));
  // Each entry is 18 bytes, a 2-byte tag and a 16-byte `ul`; an entry of another length would
  // shift those after it.
  append(out, be32b(18));
  for (const PrimerEntry& e : entries) {
    out.push_back(static_cast<uint8_t>(e.tag >> 8));
    out.push_back(static_cast<uint8_t>(e.tag));
    append(out, e.ul);
  }
  return out;
}

// `size` is written as given and not compared with the elements. Three 16-byte elements make 8 +
// 48 = 56 bytes.
inline Bytes batch(const std::vector<Bytes>& elements, uint32_t size) {
  Bytes out = be32b(static_cast<uint32_t>(elements.size()));
  append(out, be32b(size));
  for (const Bytes& e : elements) append(out, e);
  return out;
}
