#include "Core/PathFilter.h"

#include <gtest/gtest.h>

namespace {

struct FilterCase {
    const char* message;
    const char* expected;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << "to '" << c.expected << "'"; }

class PathFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(PathFilterTest, StripsPaths)
{
    EXPECT_EQ(DalvQt::stripPaths(QString::fromUtf8(GetParam().message)).toStdString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PathFilterTest,
    ::testing::Values(
        FilterCase{"Opened /Users/me/Clips/take12.mxf in 12 ms", "Opened take12.mxf in 12 ms"},
        FilterCase{"Error in file /Users/x/src/Output/Writer.cpp:168: \"frame too short\"",
                   "Error in file Writer.cpp:168: \"frame too short\""},
        FilterCase{"Folder /Users/me/Clips is empty", "Folder is empty"},
        FilterCase{"D:\\Clips\\take1.mov loaded", "take1.mov loaded"},
        FilterCase{"two /a/b.txt and /c/b.txt", "two b.txt and b.txt"},
        FilterCase{"Value 1.5 and 2.0", "Value 1.5 and 2.0"},
        FilterCase{"version 1.2.3 at /opt/x", "version 1.2.3 at"},
        FilterCase{"a text over\ntwo lines with   extra blanks", "a text over two lines with extra blanks"},
        FilterCase{"/a/b/", ""},
        FilterCase{"", ""},
        FilterCase{"Opened /home/é/Clips/Tönra.mxf", "Opened Tönra.mxf"},
        FilterCase{"Braces {} in /x/{0}.mxf stay text", "Braces {} in {0}.mxf stay text"},
        // Folders with blanks leave nothing of themselves and the whole file name.
        FilterCase{"Current clip changed to /home/u/T\u00e5g \u00f6ver \u00e4ngen/Sm\u00f6rg\u00e5s clip "
                   "\u00c6\u00d8\u00c5 \u65e5\u672c.mov",
            "Current clip changed to Sm\u00f6rg\u00e5s clip \u00c6\u00d8\u00c5 \u65e5\u672c.mov"},
        FilterCase{"Opened /Users/me/My Clips/take12.mxf in 12 ms", "Opened take12.mxf in 12 ms"},
        FilterCase{"D:\\My Clips\\take 1.mov loaded", "take 1.mov loaded"},
        FilterCase{"copy /a b/c.mov to /d e/f.mov", "copy c.mov to f.mov"}));

} // namespace
