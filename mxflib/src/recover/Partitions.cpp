/*
 * Turns the bytes of a body partition pack into offsets, sizes and flags, and answers questions
 * about the order and spacing of a list of such packs. The pack reader fills in what the list
 * functions rest on: bodySid decides which partitions hold essence, and the overhead tells where
 * that essence starts. The list functions read no file and need the packs in file order.
 */
#include "recover/Partitions.h"

#include "core/Bytes.h"

namespace ulvomxf::recovery {

ulvomxf_status_t readPack(Scan& s, uint64_t pos, Pack* pack) {
  Klv k;
  ulvomxf_status_t st = klvAt(s, pos, &k, 1024);
  if (st) return st;
  if (!isBodyPartitionKey(k.key)) return ULVOMXF_ERR_NO_MATCHING_KEY;
  if (!inside(s, pos, k)) return ULVOMXF_ERR_CP_INCOMPLETE;
  if (!k.value || k.length < 88) return ULVOMXF_ERR_INVALID_DATA;
  pack->offset = pos;
  pack->total = k.total;
  pack->kag = be32(k.value + 4);
  pack->previous = be64(k.value + 16);
  pack->headerBytes = be64(k.value + 32);
  pack->indexBytes = be64(k.value + 40);
  pack->bodySid = be32(k.value + 60);
  pack->flags = ULVOMXF_PARTITION_VALID;
  if (pack->indexBytes) pack->flags |= ULVOMXF_PARTITION_INDEX;
  if (pack->headerBytes) pack->flags |= ULVOMXF_PARTITION_HEADER;
  if (pack->bodySid) pack->flags |= ULVOMXF_PARTITION_ESSENCE;
  const uint8_t status = k.key[14];
  // Status bytes 2 to 4 go into bits 4 and 5 as 1 to 3, so 3 becomes 0x20; other values set no
  // bits.
  if (status >= 2 && status <= 4) pack->flags |= static_cast<uint32_t>(status - 1) << 4;
  uint64_t at = 0;
  if (!addChecked(pos, k.total, &at)) return ULVOMXF_ERR_INVALID_DATA;
  Klv f;
  const ulvomxf_status_t fst = klvAt(s, at, &f);
  if (fst == ULVOMXF_ERR_CP_INCOMPLETE || fst == ULVOMXF_ERR_READ) return fst;  // cut right behind the pack
  if (fst == ULVOMXF_OK && isFillKey(f.key)) {
    if (!inside(s, at, f)) return ULVOMXF_ERR_CP_INCOMPLETE;
    at += f.total;
  }
  if (!addChecked(at, pack->headerBytes, &pack->indexAt)) return ULVOMXF_ERR_INVALID_DATA;
  uint64_t end = 0;
  if (!addChecked(pack->indexAt, pack->indexBytes, &end) || end < pos) return ULVOMXF_ERR_INVALID_DATA;
  pack->overhead = end - pos;
  return ULVOMXF_OK;
}

std::vector<size_t> essencePartitions(const std::vector<Pack>& parts) {
  std::vector<size_t> out;
  for (size_t i = 0; i < parts.size(); ++i)
    if (hasEssence(parts[i])) out.push_back(i);
  return out;
}

bool inTriadsOrder(const Pack& p, size_t index, bool constantSize) {
  const size_t role = index % 3;
  // With index 4 the role is 1: the essence of a constant-size triad, but the index of a
  // variable-size one.
  const size_t essenceRole = constantSize ? 1 : 0;
  if (role == essenceRole) return hasEssence(p) && !p.headerBytes;
  if (role == 2) return !hasEssence(p) && p.headerBytes;
  return !hasEssence(p) && !p.headerBytes && p.indexBytes;
}

bool insertedBefore(const std::vector<Pack>& parts, uint64_t segment, uint64_t* inserted) {
  const std::vector<size_t> ess = essencePartitions(parts);
  if (segment >= ess.size()) return false;
  uint64_t sum = 0;
  for (uint64_t j = 1; j <= segment; ++j) {
    const Pack& e = parts[ess[j]];
    // The gap opens at the partition right behind the previous essence partition, whatever it
    // holds. With that one at 5000 and the next essence starting at 5600, 600 bytes are added.
    const Pack& gap = parts[ess[j - 1] + 1];
    uint64_t start = 0;
    if (!addChecked(e.offset, e.overhead, &start) || start < gap.offset || !addChecked(sum, start - gap.offset, &sum)) return false;
  }
  *inserted = sum;
  return true;
}

}  // namespace ulvomxf::recovery
