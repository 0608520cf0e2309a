/*
 * Checks how SdkAdapter turns front-end failures into DalvQt errors with a code, message, hint,
 * log lines and sometimes a reset, and how it keeps its clip and last accepted decoder parameters.
 * ScriptedFrontEnd records calls by name and throws from the one a test picks. The adapter owns
 * it, so tests keep a raw pointer or reference obtained before handing it over. A table pairs
 * adapter operations with the front-end calls to fail, and one test runs each row with four kinds
 * of throw. The look file tests share the fixture but read real files.
 */
#include "BoundaryLayer/SdkAdapter.h"
#include "BoundaryTestSupport.h"
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Look/LookFiles.h"
#include "FakeClipSource.h"
#include "Utils/DalvQtErrorValue.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using BoundaryTesting::MessageLog;
using DalvLib::ResultCode;
using DalvQt::ErrorCode;
using DalvQt::SdkAdapter;

// A front end whose operations fail as the test scripts them.
class ScriptedFrontEnd : public DalvQt::IRenderFrontEnd {
public:
    // Must equal the string the method passes to step, which is the front end's name and not the
    // adapter's: lastImageMetadata fails through "lastRenderedMetadata". A name that matches
    // nothing makes nothing fail.
    std::string failing;                 // the operation that fails, by name
    std::function<void()> failure;       // what it throws
    int resets = 0;
    int flushes = 0;
    int waits = 0;
    bool configured = false;
    std::vector<std::string> calls;
    // The front end dies with its adapter, so calls made during destruction can be seen only in a
    // vector the test owns.
    std::vector<std::string>* journal = nullptr; // outlives the front end

    void setClipSource(std::shared_ptr<DalvLib::Input::IClipSource>) override
    {
        // Comes before the flag changes, so a scripted failure leaves configured as it was.
        step("setClipSource");
        configured = true;
    }
    void reset() override
    {
        // Does not go through step: a reset cannot be scripted to fail and does not appear in
        // calls, only in this counter. The same holds for flush.
        ++resets;
        configured = false;
    }
    bool isConfigured() override { return configured; }
    bool isChainComplete() override { return true; }
    std::unique_ptr<DalvLib::Sdk::DecoderParameters> decoderParameters() override
    {
        step("decoderParameters");
        return std::make_unique<DalvLib::Sdk::UlvoRawDecoderParameters>();
    }
    bool validateDecoderParameters(DalvLib::Sdk::DecoderParameters&, DalvLib::Sdk::DecoderConstraints&) override
    {
        step("validateDecoderParameters");
        return true;
    }
    void setDecoderParameters(const DalvLib::Sdk::DecoderParameters&) override { step("setDecoderParameters"); }
    void setLookDescriptor(const DalvLib::Sdk::LookDescriptor&) override { step("setLookDescriptor"); }
    bool validateLookDescriptor(const DalvLib::Sdk::LookDescriptor&, DalvLib::Sdk::LookConstraints&) override
    {
        step("validateLookDescriptor");
        return true;
    }
    void clearLookDescriptor() override { step("clearLookDescriptor"); }
    std::optional<DalvLib::Sdk::LookDescriptor> lookDescriptor() override { return std::nullopt; }
    void staticMetadata(DalvLib::StaticMetadata&) override { step("staticMetadata"); }
    void lastRenderedMetadata(DalvLib::StaticMetadata&) override { step("lastRenderedMetadata"); }
    DalvLib::Sdk::LookDescriptor inputMetadata() override
    {
        step("inputMetadata");
        return {};
    }
    void logChainState() override { step("logChainState"); }
    void setAsyncErrorHandler(std::shared_ptr<DalvLib::IAsyncErrorHandler>) override { step("setAsyncErrorHandler"); }
    void setProcessingDevice(std::uint8_t, int, void*) override { step("setProcessingDevice"); }
    void setOutput(std::shared_ptr<DalvLib::Output::IClipSink>, std::shared_ptr<DalvLib::IMemAllocator>) override
    {
        step("setOutput");
    }
    void pushRequest(std::uint64_t, std::uint64_t, std::int64_t, std::uint64_t = 0) override { step("pushRequest"); }
    void flush() override
    {
        ++flushes;
        if (journal)
            journal->push_back("flush");
    }
    void wait() override
    {
        ++waits;
        // Written before step, so a wait that throws is still in the journal.
        if (journal)
            journal->push_back("wait");
        step("wait");
    }

private:
    void step(const std::string& name)
    {
        // Recorded before the throw, so calls also lists operations that failed.
        calls.push_back(name);
        if (name == failing && failure)
            failure();
    }
};

std::shared_ptr<DalvLib::Input::IClipSource> clip(const std::string& path)
{
    // Each call makes a new object, so two clips with the same path are equal to the adapter by
    // path and not by pointer.
    return std::make_shared<DalvLib::Testing::FakeClipSource>(path, DalvLib::StaticMetadata{});
}

class SdkAdapterTest : public ::testing::Test {
protected:
    SdkAdapterTest()
    {
        auto owned = std::make_unique<ScriptedFrontEnd>();
        // Taken before the move, which hands over ownership but leaves the object at the same
        // address.
        frontEnd = owned.get();
        adapter = std::make_unique<SdkAdapter>(std::move(owned));
    }

    // Configured on a clip with accepted parameters.
    void configure()
    {
        adapter->setClipSource(clip("/clips/Ä.mxf"));
        adapter->setDecoderParameters(DalvLib::Sdk::UlvoRawDecoderParameters{});
        // An ASSERT in a helper returns from the helper only; the calling test carries on with the
        // failure recorded.
        ASSERT_TRUE(adapter->isConfigured());
    }

    // Not owned: valid only while the adapter lives.
    ScriptedFrontEnd* frontEnd = nullptr;
    std::unique_ptr<SdkAdapter> adapter;
};

// The first kind throws INVALID_STATE, which some rows map to a code of their own. The second
// throws NOT_FOUND, which must come out as DALVLIB_UNEXPECTED_ERROR in every row. The order sets
// the case number shown in the trace, from 0 to 3.
enum class Thrown { MappedLibraryCode, OtherLibraryCode, StandardException, Other };

struct TranslationRow {
    const char* operation;      // the adapter's operation
    const char* frontEndCall;   // the front-end call that fails
    std::optional<ErrorCode> invalidState; // what the map makes of INVALID_STATE; empty: not mapped
    // An empty string is not the same as no value: with "" a second stage logs another line and
    // the final hint is empty, while without a value there is one line and the first stage's hint
    // stays.
    std::optional<std::string> secondHint; // empty: no second stage
    // If true, the failure must leave the adapter unconfigured, with no clip name and no last
    // parameters; if false, all three must survive.
    bool resets;
    std::function<void(SdkAdapter&)> call;
};

const std::vector<TranslationRow>& translationRows()
{
    using namespace DalvLib::Sdk;
    // The setClipSource row uses another path than the one set up before the call, since the same
    // path again would not reach the front end. validateLookDescriptor appears as the failing call
    // in two rows because one adapter operation keeps its state on failure and the other resets.
    static const std::vector<TranslationRow> rows = {
        {"setClipSource", "setClipSource", ErrorCode::DALVLIB_IMAGESDK_CONFIGURE_ERROR, "Reset SdkAdapter.", true,
         [](SdkAdapter& a) { a.setClipSource(clip("/clips/other.mxf")); }},
        {"currentDecoderParameters", "decoderParameters", ErrorCode::DALVLIB_IMAGESDK_ULVORAW_OPERATION_NOT_SUPPORTED,
         "Reset SdkAdapter.", true, [](SdkAdapter& a) { a.currentDecoderParameters(); }},
        {"validateDecoderParameters", "validateDecoderParameters", ErrorCode::INVALID_STATE,
         "SdkAdapter unable to validate provided decoder params. No local fix attempted.", false,
         [](SdkAdapter& a) {
             UlvoRawDecoderParameters p;
             UlvoRawDecoderConstraints c;
             a.validateDecoderParameters(p, c);
         }},
        {"setDecoderParameters", "setDecoderParameters", ErrorCode::DALVLIB_IMAGESDK_ULVORAW_OPERATION_NOT_SUPPORTED,
         "Discard invalid DecoderParameters and keep the last valid parameters active.", false,
         [](SdkAdapter& a) { a.setDecoderParameters(UlvoCoreDecoderParameters{}); }},
        {"setLookDescriptor", "setLookDescriptor", ErrorCode::INVALID_ARGUMENT,
         "Discard invalid LookDescriptor and keep the last valid LookDescriptor active.", false,
         [](SdkAdapter& a) { a.setLookDescriptor(LookDescriptor{}); }},
        {"validateLookDescriptor", "validateLookDescriptor", std::nullopt, "", false,
         [](SdkAdapter& a) { a.validateLookDescriptor(LookDescriptor{}); }},
        {"staticMetadata", "staticMetadata", std::nullopt, "", false,
         [](SdkAdapter& a) {
             DalvLib::StaticMetadata m;
             a.staticMetadata(m);
         }},
        {"lastImageMetadata", "lastRenderedMetadata", std::nullopt, "", false,
         [](SdkAdapter& a) {
             DalvLib::StaticMetadata m;
             a.lastImageMetadata(m);
         }},
        {"inputMetadata", "inputMetadata", std::nullopt, "", false, [](SdkAdapter& a) { a.inputMetadata(); }},
        {"validateLookDescriptorOrReset", "validateLookDescriptor", std::nullopt, "Reset SdkAdapter.", true,
         [](SdkAdapter& a) {
             LookConstraints c;
             a.validateLookDescriptorOrReset(LookDescriptor{}, c);
         }},
        {"logChainState", "logChainState", std::nullopt, std::nullopt, false, [](SdkAdapter& a) { a.logChainState(); }},
        {"selectGpuDevice", "setProcessingDevice", std::nullopt, "", false,
         [](SdkAdapter& a) { a.selectGpuDevice(3, 0, nullptr); }},
        {"setTargetSink", "setOutput", std::nullopt, "", false, [](SdkAdapter& a) { a.setTargetSink(nullptr, nullptr); }},
        {"render", "pushRequest", std::nullopt, "", false, [](SdkAdapter& a) { a.render(0, 3, 1); }},
        {"waitForRendering", "wait", std::nullopt, std::nullopt, false, [](SdkAdapter& a) { a.waitForRendering(); }},
    };
    return rows;
}

TEST_F(SdkAdapterTest, EveryTranslatedOperationGivesItsCodeMessageHintAndReset)
{
    // Kept outside the loops because each expected message is read from what() of the same object
    // that the script throws.
    const DalvLib::ErrorValue invalidState(ResultCode::INVALID_STATE, "chain refused", "Front.cpp", 12);
    const DalvLib::ErrorValue notFound(ResultCode::NOT_FOUND, "nothing there", "Front.cpp", 13);
    for (const TranslationRow& row : translationRows()) {
        for (const Thrown thrown :
             {Thrown::MappedLibraryCode, Thrown::OtherLibraryCode, Thrown::StandardException, Thrown::Other}) {
            SCOPED_TRACE(std::string(row.operation) + " / case " + std::to_string(static_cast<int>(thrown)));
            auto owned = std::make_unique<ScriptedFrontEnd>();
            ScriptedFrontEnd& front = *owned;
            // A new adapter for each case, since a resetting row would spoil the next one. It is
            // destroyed with the failure still armed, so in the waitForRendering row the wait made
            // by the destructor throws as well and must not escape.
            SdkAdapter a(std::move(owned));
            // Done before the failure is armed: the setClipSource row would otherwise fail here,
            // and the adapter needs a clip and parameters that it can lose or keep.
            a.setClipSource(clip("/clips/Ä.mxf"));
            a.setDecoderParameters(DalvLib::Sdk::UlvoRawDecoderParameters{});

            // The two kinds that are no library error leave this value as it is.
            ErrorCode code = ErrorCode::DALVLIB_UNEXPECTED_EXCEPTION;
            std::string message;
            front.failing = row.frontEndCall;
            switch (thrown) {
            case Thrown::MappedLibraryCode:
                front.failure = [&] { throw invalidState; };
                // For INVALID_STATE the setLookDescriptor row expects INVALID_ARGUMENT; the render
                // row maps nothing, so it expects the same DALVLIB_UNEXPECTED_ERROR as NOT_FOUND.
                code = row.invalidState.value_or(ErrorCode::DALVLIB_UNEXPECTED_ERROR);
                message = invalidState.what();
                break;
            case Thrown::OtherLibraryCode:
                front.failure = [&] { throw notFound; };
                code = ErrorCode::DALVLIB_UNEXPECTED_ERROR;
                message = notFound.what();
                break;
            case Thrown::StandardException:
                front.failure = [] { throw std::runtime_error("x"); };
                message = "std::exception 'x'";
                break;
            case Thrown::Other:
                front.failure = [] { throw 7; };
                message = "Unknown exception.";
                break;
            }
            // For a library error the first hint names the code after mapping, not the one thrown;
            // other exceptions share one fixed text.
            const std::string firstHint = (thrown == Thrown::MappedLibraryCode || thrown == Thrown::OtherLibraryCode)
                                              ? std::string("Throw an DalvQt ") + DalvQt::errorCodeName(static_cast<int>(code))
                                              : std::string("Throw an DALVLIB_UNEXPECTED_EXCEPTION");
            // Starts after the setup, so the line count below covers the failing call alone.
            MessageLog log;
            try {
                row.call(a);
                ADD_FAILURE() << "no failure";
                continue;
            } catch (const DalvQt::DalvQtErrorValue& e) {
                EXPECT_EQ(e.code(), code);
                EXPECT_EQ(std::string(e.message()), message);
                // An empty second hint counts as a value and replaces the first one; the first is
                // expected only where the row has no second stage.
                EXPECT_EQ(std::string(e.hint()), row.secondHint.value_or(firstHint));
            }
            const QStringList lines = log.debugs();
            // The first stage logs one line and a second stage adds another, even when its hint is
            // empty. Each line must begin with the name of the final code.
            ASSERT_EQ(lines.size(), row.secondHint ? 2 : 1) << lines.join('\n').toStdString();
            EXPECT_TRUE(lines[0].contains(QString::fromStdString(firstHint))) << lines[0].toStdString();
            for (const QString& line : lines)
                EXPECT_TRUE(line.startsWith(QLatin1String(DalvQt::errorCodeName(static_cast<int>(code))) + ": "));
            if (row.resets) {
                EXPECT_FALSE(a.isConfigured());
                EXPECT_TRUE(a.clipName().isEmpty());
                EXPECT_EQ(a.lastDecoderParameters(), nullptr);
            } else {
                EXPECT_TRUE(a.isConfigured());
                EXPECT_EQ(a.clipName(), QStringLiteral("/clips/Ä.mxf"));
                EXPECT_NE(a.lastDecoderParameters(), nullptr);
            }
        }
    }
}

TEST_F(SdkAdapterTest, TheSamePathAgainChangesNothingAndANewPathResetsFirst)
{
    configure();
    EXPECT_EQ(adapter->clipName(), QStringLiteral("/clips/Ä.mxf"));
    // A different object with the same path: the front end is neither reset nor given the clip
    // again, and the accepted parameters stay.
    adapter->setClipSource(clip("/clips/Ä.mxf"));
    EXPECT_EQ(frontEnd->resets, 0);
    EXPECT_EQ(std::count(frontEnd->calls.begin(), frontEnd->calls.end(), "setClipSource"), 1);
    EXPECT_NE(adapter->lastDecoderParameters(), nullptr);

    adapter->setClipSource(clip("/clips/B.mxf"));
    // One reset, made before the new clip is handed on; had it come afterwards, the front end
    // would no longer be configured. The old clip's parameters go with it.
    EXPECT_EQ(frontEnd->resets, 1);
    EXPECT_EQ(adapter->clipName(), QStringLiteral("/clips/B.mxf"));
    EXPECT_TRUE(adapter->isConfigured());
    EXPECT_EQ(adapter->lastDecoderParameters(), nullptr);
}

TEST_F(SdkAdapterTest, AnEmptyPathWithoutAClipIsANoOp)
{
    // An adapter without a clip has an empty clip name, so an empty path counts as the path it
    // already has.
    adapter->setClipSource(clip(""));
    EXPECT_TRUE(frontEnd->calls.empty());
    EXPECT_FALSE(adapter->isConfigured());
}

TEST_F(SdkAdapterTest, ARefusedParameterSetKeepsTheLastAcceptedOne)
{
    EXPECT_EQ(adapter->lastDecoderParameters(), nullptr);
    DalvLib::Sdk::UlvoRawDecoderParameters accepted;
    accepted.exposureIndexOverride = 800;
    // Accepted without any clip set: the adapter remembers parameters once the front end has taken
    // them.
    adapter->setDecoderParameters(accepted);
    frontEnd->failing = "setDecoderParameters";
    frontEnd->failure = [] { DALV_THROW(INVALID_STATE, "refused"); };
    DalvLib::Sdk::UlvoRawDecoderParameters refused;
    refused.exposureIndexOverride = 1600;
    // The front end throws on 1600, so the remembered set must still be the one with 800.
    EXPECT_THROW(adapter->setDecoderParameters(refused), DalvQt::DalvQtErrorValue);
    const auto last = adapter->lastDecoderParameters();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->exposureIndexOverride, 800u);
    // A copy: the caller's object outlives the adapter's next change.
    adapter->reset();
    EXPECT_EQ(last->exposureIndexOverride, 800u);
    EXPECT_EQ(adapter->lastDecoderParameters(), nullptr);
}

TEST_F(SdkAdapterTest, ResetOnAnUnconfiguredAdapterIsHarmless)
{
    adapter->reset();
    adapter->reset();
    EXPECT_FALSE(adapter->isConfigured());
    EXPECT_TRUE(adapter->clipName().isEmpty());
}

TEST_F(SdkAdapterTest, UntranslatedOperationsPassFailuresOn)
{
    frontEnd->failing = "clearLookDescriptor";
    frontEnd->failure = [] { DALV_THROW(INVALID_STATE, "as is"); };
    EXPECT_THROW(adapter->clearLookDescriptor(), DalvLib::ErrorValue);
    // Only the name changes; the failure function set above is still in place and throws again.
    frontEnd->failing = "setAsyncErrorHandler";
    EXPECT_THROW(adapter->setAsyncErrorHandler(nullptr), DalvLib::ErrorValue);
    // Stopping reaches the front end as a flush.
    adapter->stopRendering();
    EXPECT_EQ(frontEnd->flushes, 1);
}

TEST(SdkAdapterLifetime, DestructionFlushesThenWaits)
{
    std::vector<std::string> journal;
    {
        // The inner block ends the adapter's life before the journal is compared, while the
        // journal itself lives on outside.
        auto owned = std::make_unique<ScriptedFrontEnd>();
        owned->journal = &journal;
        SdkAdapter adapter(std::move(owned));
    }
    // Comparing the whole list checks the order and also rules out a repeated or additional
    // journal entry.
    EXPECT_EQ(journal, (std::vector<std::string>{"flush", "wait"}));
}

class LookFileTest : public SdkAdapterTest {
protected:
    BoundaryTesting::ScratchFolder dir{"lookfile"};
};

TEST_F(LookFileTest, AWrittenLookIsReadAndMissingOrGarbageFilesGiveNothing)
{
    const QString path = dir.file(QStringLiteral("wärm.qvk4"));
    const DalvLib::Sdk::LookDescriptor look = BoundaryTesting::writeIdentityLookFile(path);
    ASSERT_FALSE(::testing::Test::HasFailure());
    // Refers into look, which must therefore outlive every comparison with it.
    const auto& lut = std::get<DalvLib::Sdk::Lut3d>(look.operators.front());

    // Read once before a clip is set and once after, since look files must not depend on the
    // adapter's state.
    const auto unconfigured = adapter->loadLookFile(path);
    ASSERT_TRUE(unconfigured);
    ASSERT_EQ(unconfigured->operators.size(), 1u);
    EXPECT_EQ(std::get<DalvLib::Sdk::Lut3d>(unconfigured->operators.front()).data, lut.data);
    configure();
    const auto configured = adapter->loadLookFile(path);
    ASSERT_TRUE(configured);
    EXPECT_EQ(configured->sourceColorSpace, look.sourceColorSpace);

    const QString garbage = dir.file(QStringLiteral("garbage.qvk4"));
    QFile g(garbage);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("not a look");
    g.close();
    for (const QString& bad : {dir.file(QStringLiteral("missing.qvk4")), garbage}) {
        // A new log for each file, so the count of two applies to one failed load.
        MessageLog log;
        EXPECT_FALSE(adapter->loadLookFile(bad));
        ASSERT_EQ(log.debugs().size(), 2);
        // Compares only the start, with the quoted path, because the reason after the dash differs
        // between a missing file and a garbage one.
        EXPECT_TRUE(log.debugs()[1].startsWith(QStringLiteral("Failed to parse look file: \"") + bad + "\" - "))
            << log.debugs()[1].toStdString();
    }
}

} // namespace
