/*
 * Checks the reference counting of SharedPtr, the counter functions beneath it, and the Result
 * type. The pointer tests share a probe that lives on the stack and counts calls to release(), so
 * they can tell a missing release from a doubled one. Pointers to a probe must be gone before the
 * probe itself goes out of scope.
 */
#include "UlvoImageSdk/Core.h"

#include <gtest/gtest.h>

namespace {

using UlvoImageSdk::SharedPtr;

// A level between IObject and Probe, which gives the tests an upcast to perform.
class IBase : public UlvoImageSdk::IObject {
public:
    virtual int value() const = 0;
};

// Counts its releases instead of deleting itself, so the test can look afterwards.
class Probe final : public IBase {
public:
    void release() override { ++releases; }
    UlvoImageSdk::Types::UUID interfaceId() const override { return {}; }
    int value() const override { return 7; }

    // Must be 0 while any pointer owns the probe and 1 once the last has let go.
    int releases = 0;
};

TEST(SharedPtr, EmptyPointerHoldsNothing)
{
    SharedPtr<IBase> empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.get(), nullptr);
    EXPECT_EQ(empty.useCount(), 0u);
    SharedPtr<IBase> fromNull(nullptr);
    EXPECT_FALSE(fromNull);
    // A typed null pointer must behave like the literal above and leave the pointer empty.
    SharedPtr<IBase> fromNullRaw(static_cast<IBase*>(nullptr));
    EXPECT_FALSE(fromNullRaw);
}

TEST(SharedPtr, LastReleaseCallsReleaseOnce)
{
    Probe probe;
    {
        SharedPtr<Probe> first(&probe);
        EXPECT_EQ(first.useCount(), 1u);
        {
            SharedPtr<Probe> copy = first;
            EXPECT_EQ(first.useCount(), 2u);
            EXPECT_EQ(copy.get(), &probe);
        }
        EXPECT_EQ(first.useCount(), 1u);
        EXPECT_EQ(probe.releases, 0);
    }
    EXPECT_EQ(probe.releases, 1);
}

TEST(SharedPtr, UpcastAndConstShareOneCount)
{
    Probe probe;
    {
        SharedPtr<Probe> derived(&probe);
        SharedPtr<IBase> base = derived;
        SharedPtr<const IBase> constBase = base;
        EXPECT_EQ(derived.useCount(), 3u);
        EXPECT_EQ(constBase->value(), 7);
        // Dropping the derived and base pointers first leaves the pointer to const as the last
        // owner, so the release has to work through that type.
        derived.reset();
        base.reset();
        EXPECT_EQ(probe.releases, 0);
        EXPECT_EQ(constBase.useCount(), 1u);
    }
    EXPECT_EQ(probe.releases, 1);
}

TEST(SharedPtr, MoveLeavesSourceEmptyAndKeepsCount)
{
    Probe probe;
    SharedPtr<Probe> source(&probe);
    // A move hands over the existing share, so the count stays at 1 where a copy would make it 2.
    SharedPtr<IBase> target(std::move(source));
    EXPECT_FALSE(source);
    EXPECT_EQ(target.useCount(), 1u);
    SharedPtr<IBase> assigned;
    assigned = std::move(target);
    EXPECT_FALSE(target);
    EXPECT_EQ(assigned.useCount(), 1u);
    // If assignment dropped the old share before taking the new one, the count would go from 1 to
    // 0 here and the probe would be released.
    SharedPtr<IBase>& alias = assigned;
    assigned = alias;  // self-assignment keeps the object
    EXPECT_EQ(assigned.useCount(), 1u);
    assigned.reset();
    EXPECT_EQ(probe.releases, 1);
    // Resetting an empty pointer must not release the probe a second time.
    assigned.reset();
    EXPECT_EQ(probe.releases, 1);
}

TEST(SharedPtr, CountsComeFromTheLibraryAllocator)
{
    // A new counter starts at 1, which already stands for its first owner.
    std::uint32_t* count = UlvoImageSdk::detail::alloc();
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(*count, 1u);
    // The function returns the value after the addition: 1 + 1 gives 2, then 2 - 2 gives 0.
    EXPECT_EQ(UlvoImageSdk::detail::atomic_add(count, 1), 2u);
    EXPECT_EQ(UlvoImageSdk::detail::atomic_add(count, -2), 0u);
    UlvoImageSdk::detail::free(count);
}

TEST(Result, CarriesCodeAndTextAndIsAStdException)
{
    const UlvoImageSdk::Result failure(UlvoImageSdk::ErrorCode::Unsupported, "not here");
    EXPECT_FALSE(failure);
    EXPECT_EQ(failure.code(), UlvoImageSdk::ErrorCode::Unsupported);
    EXPECT_STREQ(failure.msg(), "not here");
    const UlvoImageSdk::Result generic("text only");
    EXPECT_EQ(generic.code(), UlvoImageSdk::ErrorCode::Generic);
    EXPECT_TRUE(UlvoImageSdk::Result::success());
    try {
        // Throws a copy, and catching it by the standard base class shows that what() carries the
        // same text as msg().
        throw UlvoImageSdk::Result(failure);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "not here");
    }
}

} // namespace
