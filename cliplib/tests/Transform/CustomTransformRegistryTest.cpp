/*
 * Tests the process-wide registry that maps a platform and a transform UUID to a creator function.
 * A test registers a creator, calls create() with the same key and looks at how often the creator
 * ran and what it was given. The registry outlives the tests, and so do the creators left in it,
 * some of which refer to a test's local variables. Each test therefore uses a UUID of its own, and
 * a new test needs a new one.
 */
#include "DalvLib/Transform/CustomTransformRegistrar.h"
#include "DalvLib/Transform/CustomTransformRegistry.h"

#include <UlvoImageSdk/Platform.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

namespace DalvLib::Sdk {
namespace {

using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Types::UUID;
namespace P = UlvoImageSdk::Platform;

using Input = SharedPtr<const UlvoImageSdk::Metadata::IMetaElement>;

// Creators answer no instance; what they were called with is what the tests look at.
CustomTransformRegistry::Creator counting(std::shared_ptr<int> calls, Input* seen = nullptr)
{
    // The lambda shares ownership of the counter, so the caller can tell from use_count() whether
    // the creator still exists. seen is a plain pointer and must stay valid for as long as the
    // creator can be called.
    return [calls = std::move(calls), seen](const Input& input) {
        ++*calls;
        if (seen) {
            *seen = input;
        }
        return SharedPtr<UlvoImageSdk::Transform::ITransformInstance>();
    };
}

TEST(CustomTransformRegistry, SecondRegistrationReplacesTheFirst)
{
    const UUID transform("7a1e0c3e-0000-4000-8000-000000000001");
    auto first = std::make_shared<int>(0);
    auto second = std::make_shared<int>(0);
    auto& registry = CustomTransformRegistry::instance();
    registry.registerCreator(P::Cpu::platformId(), transform, counting(first));
    registry.registerCreator(P::Cpu::platformId(), transform, counting(second));
    // The registered creator held the second reference; a count of 1 means just the test's own
    // pointer is left.
    EXPECT_EQ(first.use_count(), 1) << "the first creator is destroyed";

    const Input input(UlvoImageSdk::Metadata::makeMetaElement("Input"));
    Input seen;
    // A third registration under the same key, now with a place to store the input. Replaced
    // creators did not run, so the single create() below takes the second counter from 0 to 1.
    registry.registerCreator(P::Cpu::platformId(), transform, counting(second, &seen));
    EXPECT_FALSE(registry.create(P::Cpu::platformId(), transform, input));
    EXPECT_EQ(*first, 0);
    EXPECT_EQ(*second, 1);
    // Comparing addresses shows that the creator got the same element and not a copy of it.
    EXPECT_EQ(seen.get(), input.get());
}

TEST(CustomTransformRegistry, UnknownKeyAnswersEmpty)
{
    const UUID transform("7a1e0c3e-0000-4000-8000-000000000002");
    auto& registry = CustomTransformRegistry::instance();
    auto calls = std::make_shared<int>(0);
    registry.registerCreator(P::Cpu::platformId(), transform, counting(calls));
    EXPECT_FALSE(registry.contains(P::Metal::platformId(), transform));
    // The creators of these tests return an empty pointer as well, so the result alone proves
    // little; the counter staying at 0 shows that the CPU creator was not used in place of a Metal
    // one.
    EXPECT_FALSE(registry.create(P::Metal::platformId(), transform, {}));
    EXPECT_EQ(*calls, 0);
}

TEST(CustomTransformRegistry, PlatformsOfOneTransformAreIndependent)
{
    const UUID transform("7a1e0c3e-0000-4000-8000-000000000003");
    auto cpu = std::make_shared<int>(0);
    auto metal = std::make_shared<int>(0);
    auto& registry = CustomTransformRegistry::instance();
    registry.registerCreator(P::Cpu::platformId(), transform, counting(cpu));
    registry.registerCreator(P::Metal::platformId(), transform, counting(metal));
    // Two calls for Metal and one for the CPU, so that mixed-up platforms would show in the
    // counts.
    registry.create(P::Metal::platformId(), transform, {});
    registry.create(P::Metal::platformId(), transform, {});
    registry.create(P::Cpu::platformId(), transform, {});
    EXPECT_EQ(*cpu, 1);
    EXPECT_EQ(*metal, 2);
    EXPECT_TRUE(registry.contains(P::Cpu::platformId(), transform));
    EXPECT_TRUE(registry.contains(P::Metal::platformId(), transform));
    // Swapped arguments still compile, so this checks that the order belongs to the key.
    EXPECT_FALSE(registry.contains(transform, P::Cpu::platformId()));
}

TEST(CustomTransformRegistry, CreatorErrorsPassThroughAndReleaseTheMutex)
{
    const UUID transform("7a1e0c3e-0000-4000-8000-000000000004");
    auto& registry = CustomTransformRegistry::instance();
    registry.registerCreator(P::Cpu::platformId(), transform,
                             [](const Input&) -> SharedPtr<UlvoImageSdk::Transform::ITransformInstance> {
                                 throw std::runtime_error("creator failed");
                             });
    // The creator's exception reaches the caller with its type intact. The calls after it show
    // that the registry still answers and that a failing creator stays registered.
    EXPECT_THROW(registry.create(P::Cpu::platformId(), transform, {}), std::runtime_error);
    EXPECT_TRUE(registry.contains(P::Cpu::platformId(), transform));

    // An empty function is stored like any other: contains() reports it, and the error comes when
    // create() calls it.
    registry.registerCreator(P::Cpu::platformId(), transform, CustomTransformRegistry::Creator());
    EXPECT_TRUE(registry.contains(P::Cpu::platformId(), transform));
    EXPECT_THROW(registry.create(P::Cpu::platformId(), transform, {}), std::bad_function_call);
}

TEST(CustomTransformRegistry, CreationIsSerialised)
{
    const UUID transform("7a1e0c3e-0000-4000-8000-000000000005");
    auto& registry = CustomTransformRegistry::instance();
    std::atomic<int> running{0};
    std::atomic<int> overlap{0};
    registry.registerCreator(P::Cpu::platformId(), transform, [&](const Input&) {
        // The test uses the value returned by the increment itself, so of two creators running at
        // once the later one sees 2 and counts an overlap.
        if (++running > 1) {
            ++overlap;
        }
        // Gives the other thread a chance to enter while this creator is still running, which
        // makes missing serialisation more likely to show.
        std::this_thread::yield();
        --running;
        return SharedPtr<UlvoImageSdk::Transform::ITransformInstance>();
    });
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            registry.create(P::Cpu::platformId(), transform, {});
        }
    };
    // Both threads create under the same key, 4000 calls in total.
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(overlap, 0);
}

TEST(CustomTransformRegistrar, RegistersInTheProcessRegistry)
{
    const UUID transform("7a1e0c3e-0000-4000-8000-000000000006");
    auto calls = std::make_shared<int>(0);
    // Constructing the registrar is all that happens here; the registry is not asked to register
    // anything directly.
    const CustomTransformRegistrar registrar(P::Metal::platformId(), transform, counting(calls));
    CustomTransformRegistry::instance().create(P::Metal::platformId(), transform, {});
    EXPECT_EQ(*calls, 1);
}

} // namespace
} // namespace DalvLib::Sdk
