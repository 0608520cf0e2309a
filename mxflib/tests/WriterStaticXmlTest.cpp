// XML clip metadata of XML-variant (XDCAM) files: kept by the write handle, written into the header
// metadata and read back by our reader.
#include <gtest/gtest.h>

#include "ulvomxf_support/MemoryFile.h"
#include "WriterTestSupport.h"

using mxfsupport::MemoryFile;

namespace {

using namespace writertest;

// Checks the XML block that a write handle keeps for a clip. The helper builds a segmented-layout
// writer over an in-memory Sink. The first test sets the block twice, starts the clip, adds three
// frames, finalizes, and opens the collected bytes with the reader to compare the text. The
// parameterized suite sets one block on a fresh handle and compares the returned status. The block
// has to be set before the clip starts, because starting it puts the header out.
const char kXml[] = "<?xml version=\"1.0\"?><NonRealTimeMeta><Duration value=\"3\"/></NonRealTimeMeta>";

// A write handle for pictures of the coding (MPEG-2 needs the XML variants 2/2).
ulvomxf_file_t* handle(Sink& sink, const ulvomxf_key_t& coding = ulvomxf_key_mpeg_2_422p_hl_long_gop, uint32_t staticVariant = 2,
                       uint32_t dynamicVariant = 2) {
  initLibrary();
  // Restarting the counter gives each handle the same UUID sequence: the first call fills its 16
  // bytes with 1, the next with 2.
  uuidCounter() = 0;
  ulvomxf_builder_t* b = ulvomxf_builder_create();
  if (!b) return nullptr;
  ulvomxf_callbacks_t cb = callbacks(sink);
  const ulvomxf_alignments_t al{512, 4096, 0x04, 0, 1, 1};
  const ulvomxf_identification_t id = identification();
  ulvomxf_picture_essence_descriptor d{};
  d.sample_rate = {25, 1};
  d.stored_width = 1920;
  d.stored_height = 1080;
  d.horizontal_subsampling = 2;
  d.vertical_subsampling = 1;
  memcpy(d.picture_essence_coding, coding.ul, 16);
  ulvomxf_file_t* f = nullptr;
  // The chain stops at the first call that fails and leaves f null, which the tests catch with
  // ASSERT_NE. The configuration-done trigger comes last, after all the settings.
  if (ulvomxfb_callbacks(b, &cb) == 0 && ulvomxfb_file_layout(b, ULVOMXF_LAYOUT_SEGMENTED) == 0 &&
      ulvomxfb_constraints_alignments_set(b, &al) == 0 && ulvomxfb_identification_set_set(b, &id) == 0 &&
      ulvomxfb_metadata_variants_set(b, staticVariant, dynamicVariant) == 0 && ulvomxfb_picture_essence_descriptor_set(b, &d) == 0 &&
      ulvomxfb_vbe_data_set(b, 50000000, 0) == 0 && ulvomxfb_essence_configuration_done_trigger(b) == 0) {
    uint8_t umid[32];
    clipUmid(umid);
    ulvomxf_status_t st = 0;
    f = ulvomxf_file_create(b, umid, &st);
  }
  ulvomxf_builder_destroy(b);
  // Sink::write hands this handle to ulvomxf_notify_write_done, so it must be set before the clip
  // starts writing.
  sink.file = f;
  return f;
}

TEST(WriterStaticXml, DocumentReadsBackFromTheHeader) {
  Sink sink;
  ulvomxf_file_t* f = handle(sink);
  ASSERT_NE(f, nullptr);
  // Differs from kXml in both length and content, so a block that was not replaced fails the
  // comparison at the end.
  const ulvomxf_data_block_t first{5, reinterpret_cast<uint8_t*>(const_cast<char*>("<a/>x"))};
  ASSERT_EQ(ulvomxf_clip_xml_metadata_set(f, &first), 0);
  // The length leaves out the terminating zero, which is not part of the document.
  const ulvomxf_data_block_t xml{sizeof kXml - 1, reinterpret_cast<uint8_t*>(const_cast<char*>(kXml))};
  ASSERT_EQ(ulvomxf_clip_xml_metadata_set(f, &xml), 0);  // replaces the first
  ASSERT_EQ(ulvomxf_start_clip(f, 0), 0);
  EXPECT_EQ(ulvomxf_clip_xml_metadata_set(f, &xml), ULVOMXF_ERR_INVALID_DATA);  // the header is out
  for (int n = 0; n < 3; ++n) {
    Bytes buffer(70000);
    ulvomxf_cp_structures_t cp{};
    cp.cp.data = buffer.data();
    cp.cp.size = static_cast<uint32_t>(buffer.size());
    cp.video_bytes = 1000;
    ASSERT_EQ(ulvomxf_add_cp_structures(f, &cp, 0), 0);
    ulvomxf_file_position_t at{};
    ASSERT_EQ(ulvomxf_add_frame(f, &cp, &at), 0);
    // The test stores the frame itself, at the position ulvomxf_add_frame gave. Without this the
    // sink would have a gap where the frame belongs.
    sink.put(static_cast<uint64_t>(at.offset), buffer.data(), cp.cp_length);
  }
  uint64_t total = 0;
  ASSERT_EQ(ulvomxf_finalize_clip(f, &total), 0);
  ulvomxf_close(f);

  const Opened written(sink.bytes);
  ulvomxf_file_t* back = written.handle;
  ASSERT_NE(back, nullptr) << ulvomxf_strerror(written.status);
  const ulvomxf_xml_metadata_t* got = nullptr;
  ASSERT_EQ(ulvomxf_clip_xml_metadata_get(back, &got), 0);
  ASSERT_NE(got, nullptr);
  // Fatal on purpose: a longer result would make the memcmp below read past kXml.
  ASSERT_EQ(got->length, sizeof kXml - 1);
  EXPECT_EQ(memcmp(got->data, kXml, got->length), 0);
}

struct SetCase {
  const char* name;
  const ulvomxf_key_t* coding;
  uint32_t staticVariant, dynamicVariant;
  uint32_t length;
  // When false, the block gets a null pointer but still carries the length above.
  bool data;
  ulvomxf_status_t expected;
};

class WriterStaticXmlSet : public ::testing::TestWithParam<SetCase> {};

TEST_P(WriterStaticXmlSet, ArgumentsAreChecked) {
  const SetCase& c = GetParam();
  Sink sink;
  ulvomxf_file_t* f = handle(sink, *c.coding, c.staticVariant, c.dynamicVariant);
  ASSERT_NE(f, nullptr);
  Bytes bytes(c.data ? c.length : 0, 'x');
  const ulvomxf_data_block_t xml{c.length, c.data ? bytes.data() : nullptr};
  EXPECT_EQ(ulvomxf_clip_xml_metadata_set(f, &xml), c.expected);
  ulvomxf_close(f);
}

const ulvomxf_key_t* const kMpeg = &ulvomxf_key_mpeg_2_422p_hl_long_gop;

// The metadata buffer is 1 MiB, so (1 << 20) + 1 = 1048577 bytes is one more than it could ever
// hold, while 1 << 19 = 524288 is half of it and fits. The last case has valid data and is refused
// for its variants 1/0.
INSTANTIATE_TEST_SUITE_P(
    Xml, WriterStaticXmlSet,
    ::testing::Values(SetCase{"empty", kMpeg, 2, 2, 0, false, ULVOMXF_OK},
                      SetCase{"length_without_data", kMpeg, 2, 2, 10, false, ULVOMXF_ERR_BAD_PARAMETER},
                      SetCase{"larger_than_the_buffer", kMpeg, 2, 2, (1 << 20) + 1, true, ULVOMXF_ERR_NO_SPACE},
                      SetCase{"whole_buffer", kMpeg, 2, 2, 1 << 19, true, ULVOMXF_OK},
                      SetCase{"other_variant", &ulvomxf_key_prores_picture_coding_422, 1, 0, 10, true,
                              ULVOMXF_ERR_INVALID_DATA}),
    [](const ::testing::TestParamInfo<SetCase>& i) { return std::string(i.param.name); });

}  // namespace
