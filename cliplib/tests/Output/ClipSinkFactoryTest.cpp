/*
 * Checks how the clip sink registry chooses a factory from a path and a codec text, and what the
 * caller sees when none takes them or the chosen one throws. The tests share the single
 * ClipSinkFactory::instance(), so a factory registered by one test stays visible to later ones
 * until it is taken out again. Both kinds of refusal, before and after such a registration, go
 * through expectNotSupported.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"
#include "DalvLib/Output/MxfWriter.h"

#include <gtest/gtest.h>

namespace {

using namespace DalvLib;
using namespace DalvLib::Output;

void expectNotSupported(std::string_view path, std::string_view codec)
{
    SCOPED_TRACE(std::string(path) + " / " + std::string(codec));
    try {
        ClipSinkFactory::instance().create(path, codec);
        // FAIL returns from the enclosing function, so this helper has to return void.
        FAIL() << "a sink was created";
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::TYPE_NOT_SUPPORTED);
        EXPECT_EQ(std::string(e.message()),
                  "Failed to create a clip sink for " + std::string(path) + ": file type not supported");
    }
}

TEST(ClipSinkFactory, MxfPathsWithoutACodecGiveTheMxfWriterWhateverTheCase)
{
    for (const char* path : {"/tmp/out.mxf", "/tmp/OUT.MXF", "/tmp/a.b.Mxf"}) {
        const std::unique_ptr<IClipSink> sink = ClipSinkFactory::instance().create(path, "");
        auto* writer = dynamic_cast<MxfWriter*>(sink.get());
        ASSERT_NE(writer, nullptr) << path;
        EXPECT_EQ(writer->path(), path);
        EXPECT_FALSE(writer->isOpen());
        EXPECT_TRUE(writer->supportedPixelFormats().empty());
        EXPECT_EQ(writer->platform(), Platform::CPU);
        EXPECT_FALSE(writer->isUnboxedOutput());
    }
}

TEST(ClipSinkFactory, PathsAndCodecsNoFactoryTakesAreNotSupported)
{
    expectNotSupported("/tmp/out.mxf", "ULVOCORE VBE Standard Profile");
    expectNotSupported("/tmp/out.mxf", "ULVOCORE CBE Standard Profile");
    expectNotSupported("/tmp/out.mxf", "no such codec");
    expectNotSupported("/tmp/out.mov", "");
    expectNotSupported("/tmp/out", "");
}

class CountingFactory : public IClipSinkFactory {
public:
    explicit CountingFactory(int tag) : mTag(tag) {}
    std::unique_ptr<IClipSink> create(std::string_view, std::string_view codec) const override
    {
        // The tag in the text shows which of two registrations under one name was asked.
        DALV_THROW(INVALID_ARGUMENT, "refused " << codec << " by " << mTag);
    }
    bool canHandle(std::string_view path, std::string_view) const override
    {
        // The length test must come first: for "/a", 2 - 5 wraps to a huge position and substr
        // would throw std::out_of_range.
        return path.size() >= 5 && path.substr(path.size() - 5) == ".sink";
    }

private:
    int mTag;
};

TEST(ClipSinkFactory, ASecondRegistrationReplacesTheFirstAndItsErrorPassesThrough)
{
    ClipSinkFactory::instance().registerFactory("TestSinkFactory", std::make_unique<CountingFactory>(1));
    ClipSinkFactory::instance().registerFactory("TestSinkFactory", std::make_unique<CountingFactory>(2));
    try {
        ClipSinkFactory::instance().create("/tmp/x.sink", "c");
        FAIL();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_ARGUMENT);
        EXPECT_EQ(std::string(e.message()), "refused c by 2");
    }
    // A null factory ends the registration; otherwise ".sink" paths would stay taken for the rest
    // of the process.
    ClipSinkFactory::instance().registerFactory("TestSinkFactory", nullptr);
    expectNotSupported("/tmp/x.sink", "c");
}

} // namespace
