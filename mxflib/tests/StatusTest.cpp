/*
 * Checks status texts, log filtering and version output. Log level and callback are process-wide,
 * and LogCapture collects into a static list, so the log tests depend on which callback was
 * installed last. Each of them therefore sets up its own logging before it sends a message.
 */
#include <gtest/gtest.h>

#include <string>

#include "ulvomxf_support/LogCapture.h"
#include "ulvomxf/status.h"

TEST(Status, TextsOfKnownCodes) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {1, "Recovery of the file is needed"},
      {-1, "Bad parameter in function call"},
      {-6, "No matching UL key found"},
      {-9, "Invalid or unexpected data"},
      {-16, "Buffer is still busy"},
      {-20, "Content Package is incomplete"},
      {-22, "Recovery was cancelled"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ulvomxf_strerror(c.code), c.text) << c.code;
}

TEST(Status, UnknownCodes) {
  // -21 is a gap between known codes, -23 lies just past the last tested one, and 0 has no text of
  // its own.
  for (int code : {0, -21, -23, 2, 0x7fffffff}) EXPECT_STREQ(ulvomxf_strerror(code), "Unknown error code") << code;
}

TEST(Log, LevelAboveSixKeepsLevelButInstallsCallback) {
  LogCapture capture(ULVOMXF_LOG_WARNING);
  // Level 7 is ignored but the callback is taken. The "x" proves that this lambda ran, and the
  // trailing 2 is the warning level.
  ulvomxf_log_init(7, [](const char* m, unsigned l) { LogCapture::messages().push_back(std::string("x") + m + std::to_string(l)); });
  ulvomxf_log(ULVOMXF_LOG_DETAIL, "hidden");
  ulvomxf_log(ULVOMXF_LOG_WARNING, "shown");
  ASSERT_EQ(LogCapture::messages().size(), 1u);
  EXPECT_EQ(LogCapture::messages()[0], "xshown2");
}

TEST(Log, WithoutCallbackMessagesGoToStandardError) {
  ulvomxf_log_init(ULVOMXF_LOG_WARNING, nullptr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The newline in the expected text is added by the library.
  ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: broken %d", "probe", 7);
  ulvomxf_log(ULVOMXF_LOG_INFO, "below the level");
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, "probe: broken 7\n");
  EXPECT_EQ(out, "");
}

TEST(Log, LongMessageIsCutTo1023Characters) {
  LogCapture capture;
  const std::string longText(1500, 'a');
  ulvomxf_log(ULVOMXF_LOG_ERROR, "%s", longText.c_str());
  ASSERT_EQ(LogCapture::messages().size(), 1u);
  EXPECT_EQ(LogCapture::messages()[0].size(), 1023u);
}

TEST(Version, NumbersAndText) {
  // d starts at 9 because its expected value is 0, which an untouched variable would otherwise
  // fake.
  uint32_t a = 0, b = 0, c = 0, d = 9;
  EXPECT_EQ(ulvomxf_get_lib_version(&a, &b, &c, &d), 0);
  EXPECT_EQ(a, 4u);
  EXPECT_EQ(b, 4u);
  EXPECT_EQ(c, 16u);
  EXPECT_EQ(d, 0u);
  EXPECT_EQ(ulvomxf_get_lib_version(nullptr, nullptr, nullptr, nullptr), 0);
  // The text has 16 characters and needs 17 bytes with its terminator.
  char small[10];
  EXPECT_EQ(ulvomxf_version_to_string(small, sizeof small), ULVOMXF_ERR_NO_SPACE);
  char big[32];
  EXPECT_EQ(ulvomxf_version_to_string(big, sizeof big), 0);
  EXPECT_STREQ(big, "ulvomxf 4.4.16.0");
  LogCapture capture;
  EXPECT_EQ(ulvomxf_version_to_string(nullptr, 4), ULVOMXF_ERR_BAD_PARAMETER);
  EXPECT_TRUE(capture.contains("ulvomxf_version_to_string: called with 0 pointer"));
}
