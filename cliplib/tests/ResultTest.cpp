/*
 * Checks how a Result turns its code, message, source file and line into one error text, and how
 * ErrorValue carries the same data when thrown. A parameterized suite feeds rows of inputs and
 * expected texts through what(), while the plain tests cover code names, repeated calls, copies
 * and accessors. The last tests throw for real, once directly and once through DALV_THROW, and
 * inspect what the handler receives.
 */
#include "DalvLib/ErrorValue.h"

#include <gtest/gtest.h>

#include <string>

using DalvLib::ErrorValue;
using DalvLib::Result;
using DalvLib::ResultCode;

namespace {

struct TextCase {
    ResultCode code;
    std::string message;
    std::string file;
    int line;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << "code " << static_cast<int>(c.code); }

class ResultTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ResultTextTest, BuildsTheErrorText)
{
    const TextCase& c = GetParam();
    const Result result(c.code, c.message, c.file, c.line);
    EXPECT_EQ(std::string(result.what()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultTextTest,
    ::testing::Values(
        TextCase{ResultCode::INVALID_FORMAT, "bad header", "src/a.cpp", 12,
                 "Error INVALID_FORMAT in file src/a.cpp:12: \"bad header\""},
        TextCase{ResultCode::INVALID_FORMAT, "bad header", "", 12, "Error INVALID_FORMAT: \"bad header\""},
        TextCase{ResultCode::NOT_FOUND, "gone", "src/b.cpp", 0, "Error NOT_FOUND in file src/b.cpp: \"gone\""},
        TextCase{ResultCode::MXF_ERROR, "x", "f.cpp", -3, "Error MXF_ERROR in file f.cpp:-3: \"x\""},
        TextCase{ResultCode::INVALID_STATE, "", "f.cpp", 1, "Error INVALID_STATE in file f.cpp:1: \"\""},
        TextCase{ResultCode::JSON_ERROR, "key \"a\" missing", "", 0, "Error JSON_ERROR: \"key \"a\" missing\""},
        TextCase{ResultCode::VRX_ERROR, "m", "", 0, "Error VRX_ERROR: \"m\""},
        TextCase{static_cast<ResultCode>(21), "m", "", 0, "Error UNKNOWN_ERROR_CODE: \"m\""},
        TextCase{static_cast<ResultCode>(255), "m", "", 0, "Error UNKNOWN_ERROR_CODE: \"m\""},
        TextCase{ResultCode::SUCCESS, "fine", "src/a.cpp", 3, ""}));

TEST(ResultTest, CodeNamesFollowTheTable)
{
    // The position is the numeric value of the code, so an enumerator inserted in the middle
    // shifts the later entries; a new one at the end also moves the loop bound and the first
    // unknown value, 21.
    const char* names[] = {"SUCCESS",         "UNKNOWN_ERROR",
                           "UNKNOWN_EXCEPTION", "NO_MORE_ITEMS",
                           "INDEX_OUT_OF_BOUNDS", "INVALID_ARGUMENT",
                           "INVALID_FORMAT",  "INVALID_VALUE",
                           "INVALID_STATE",   "NOT_IMPLEMENTED",
                           "OPERATION_NOT_SUPPORTED", "MEMORY_ACCESS_ERROR",
                           "NOT_FOUND",       "FILE_IO_ERROR",
                           "MXF_ERROR",       "JSON_ERROR",
                           "EXR_ERROR",       "TYPE_NOT_SUPPORTED",
                           "END_OF_LIFE",     "QUICKTIME_ERROR",
                           "VRX_ERROR"};
    for (int i = 0; i <= 20; ++i) {
        const Result result(static_cast<ResultCode>(i), "", "", 0);
        EXPECT_STREQ(result.codeName(), names[i]) << i;
        EXPECT_EQ(result.isSuccess(), i == 0);
    }
    EXPECT_STREQ(Result(static_cast<ResultCode>(21), "", "", 0).codeName(), "UNKNOWN_ERROR_CODE");
}

TEST(ResultTest, TextIsBuiltOnceAndCopiesKeepIt)
{
    const Result result(ResultCode::INVALID_VALUE, "v", "f.cpp", 7);
    const Result earlyCopy(result);
    const char* first = result.what();
    // Both sides are const char*, so this compares addresses: the second call must return the same
    // buffer, not merely equal text.
    EXPECT_EQ(first, result.what());

    const Result lateCopy(result);
    EXPECT_STREQ(lateCopy.what(), first);
    EXPECT_STREQ(earlyCopy.what(), first);
    // This copy was taken before the first what() call, so it builds its own text: equal
    // characters at a different address.
    EXPECT_NE(earlyCopy.what(), first);
}

TEST(ResultTest, AccessorsReturnTheFields)
{
    const Result result(ResultCode::FILE_IO_ERROR, "cannot open", "src/io.cpp", 42);
    EXPECT_EQ(result.code(), ResultCode::FILE_IO_ERROR);
    EXPECT_STREQ(result.message(), "cannot open");
    EXPECT_STREQ(result.sourceFile(), "src/io.cpp");
    EXPECT_EQ(result.line(), 42);
}

TEST(ErrorValueTest, CaughtAsStdExceptionGivesTheSameText)
{
    try {
        throw ErrorValue(ResultCode::INVALID_ARGUMENT, "null clip", "src/c.cpp", 5);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Error INVALID_ARGUMENT in file src/c.cpp:5: \"null clip\"");
        // A reference cast throws std::bad_cast on a mismatch, which would fail the test.
        const auto& asResult = dynamic_cast<const Result&>(e);
        EXPECT_STREQ(asResult.what(), e.what());
    }
}

TEST(ErrorValueTest, FromResultCopiesAllFields)
{
    const Result result(ResultCode::END_OF_LIFE, "closed", "q.cpp", 9);
    // Builds the text before the conversion, so the copy starts from a Result that already holds
    // it.
    result.what();
    const ErrorValue error(result);
    EXPECT_EQ(error.code(), ResultCode::END_OF_LIFE);
    EXPECT_STREQ(error.message(), "closed");
    EXPECT_STREQ(error.sourceFile(), "q.cpp");
    EXPECT_EQ(error.line(), 9);
    EXPECT_STREQ(error.what(), result.what());
}

TEST(ErrorValueTest, ThrowMacroRecordsThePlace)
{
    try {
        // The code is passed without its enum scope, and the second argument is a stream chain,
        // giving "frame 12 of 10".
        DALV_THROW(INDEX_OUT_OF_BOUNDS, "frame " << 12 << " of " << 10);
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INDEX_OUT_OF_BOUNDS);
        EXPECT_STREQ(e.message(), "frame 12 of 10");
        // Only the file name is searched for, since the directories before it can depend on the
        // build.
        EXPECT_NE(std::string(e.sourceFile()).find("ResultTest.cpp"), std::string::npos);
        EXPECT_GT(e.line(), 0);
        // Leaves the test here, so FAIL below is reached only if the macro did not throw.
        return;
    }
    FAIL() << "nothing thrown";
}

} // namespace
