/*
 * Pins down the text, code names, equality and caching of Result, and how it travels through
 * QDebug and a throw. The parameterised cases feed one code, message and hint at a time through
 * the constructor and compare what() with the whole expected string; the plain tests build their
 * own values and share no state.
 */
#include "Utils/DalvQtErrorValue.h"

#include <gtest/gtest.h>

#include <QString>

using DalvQt::DalvQtErrorValue;
using DalvQt::ErrorCode;
using DalvQt::Result;

namespace {

struct TextCase {
    int code;
    std::string message;
    std::string hint;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints it for a case; the two code 7
// cases with a hint therefore look alike.
void PrintTo(const TextCase& c, std::ostream* os) { *os << "code " << static_cast<int>(c.code); }

class AppResultTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(AppResultTextTest, BuildsTheErrorText)
{
    const TextCase& c = GetParam();
    // The cast lets a case carry numbers with no named code, such as 200, which must give
    // UNKNOWN_ERROR_CODE.
    const Result result(static_cast<ErrorCode>(c.code), c.message, "src/x.cpp", 4, c.hint);
    EXPECT_EQ(std::string(result.what()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppResultTextTest,
    ::testing::Values(
        TextCase{14, "boom", "", "DALVLIB_UNEXPECTED_EXCEPTION: \"boom\" "},
        TextCase{7, "busy", "try later", "INVALID_STATE: \"busy\" >>> Error Handling: try later >>> "},
        TextCase{7, "", "try later", "INVALID_STATE: >>> Error Handling: try later >>> "},
        TextCase{7, "", "", "INVALID_STATE: "},
        TextCase{0, "", "", "SUCCESS: "},
        TextCase{17, "say \"no\"", "", "IO_ERROR: \"say \"no\"\" "},
        TextCase{18, "m", "", "UNKNOWN_ERROR_CODE: \"m\" "},
        TextCase{200, "m", "", "UNKNOWN_ERROR_CODE: \"m\" "}));

TEST(AppResultTest, CodeNames)
{
    EXPECT_STREQ(DalvQt::errorCodeName(0), "SUCCESS");
    EXPECT_STREQ(DalvQt::errorCodeName(12), "DALVLIB_IMAGESDK_ULVORAW_OPERATION_NOT_SUPPORTED");
    EXPECT_STREQ(DalvQt::errorCodeName(16), "END_OF_LIFE");
    EXPECT_STREQ(DalvQt::errorCodeName(17), "IO_ERROR");
    EXPECT_STREQ(DalvQt::errorCodeName(18), "UNKNOWN_ERROR_CODE");
    EXPECT_STREQ(DalvQt::errorCodeName(-1), "UNKNOWN_ERROR_CODE");
}

TEST(AppResultTest, EqualityIgnoresTheHint)
{
    const Result a(ErrorCode::NOT_FOUND, "m", "f.cpp", 3, "one hint");
    const Result b(ErrorCode::NOT_FOUND, "m", "f.cpp", 3, "other hint");
    const Result c(ErrorCode::NOT_FOUND, "m", "f.cpp", 4, "one hint");
    const Result d(ErrorCode::NOT_FOUND, "m", "g.cpp", 3, "one hint");
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != c);
    EXPECT_TRUE(a != d);
    EXPECT_TRUE(a != Result(ErrorCode::INVALID_VALUE, "m", "f.cpp", 3, "one hint"));
}

TEST(AppResultTest, TextIsCachedAndCopied)
{
    const Result a(ErrorCode::INVALID_VALUE, "m", "f.cpp", 3, "h");
    const char* first = a.what();
    // Compares addresses, not characters: a second call must return the same buffer. The copy
    // below is compared by characters, as it may hold its own.
    EXPECT_EQ(first, a.what());
    const Result copy(a);
    EXPECT_STREQ(copy.what(), first);
    EXPECT_TRUE(a.isSuccess() == false);
    EXPECT_TRUE(Result(ErrorCode::SUCCESS, "", "", 0, "").isSuccess());
    EXPECT_STREQ(a.hint(), "h");
    EXPECT_STREQ(a.file(), "f.cpp");
    EXPECT_EQ(a.line(), 3);
}

TEST(AppResultTest, StreamsUnquotedIntoQDebug)
{
    QString out;
    // The temporary QDebug is gone by the end of this statement, so out is complete when read. Two
    // spaces precede next: the text's own trailing one and QDebug's separator.
    QDebug(&out) << Result(ErrorCode::NOT_FOUND, "m", "f.cpp", 3, "") << "next";
    EXPECT_EQ(out.toStdString(), "NOT_FOUND: \"m\"  next ");
}

TEST(AppResultTest, ErrorValueCaughtAsStdException)
{
    const Result r(ErrorCode::IO_ERROR, "disk", "f.cpp", 1, "check space");
    try {
        throw DalvQtErrorValue(r);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), r.what());
        // Catching by reference keeps the thrown object's dynamic type; a failed reference cast
        // would throw std::bad_cast.
        EXPECT_TRUE(dynamic_cast<const Result&>(e) == r);
    }
}

} // namespace
