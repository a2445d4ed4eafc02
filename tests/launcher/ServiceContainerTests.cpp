/*
 * Tests the service container: instances and factories registered as singletons on a
 * ServiceCollection, then looked up through the container that Build returns. They check that
 * factories run lazily and only once, even under concurrent first lookups, that a throwing factory
 * is run again, that missing or null services give null or ServiceMissingError, and that duplicate
 * registration is refused. Further tests cover the global GetService, which reaches the container
 * through IApplication::SetCurrent, and the launcher's real registrations.
 */
#include "core/ServiceContainer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "core/IApplication.h"
#include "core/LauncherServices.h"
#include "core/ServiceLookup.h"
#include "services/IFileSystemDiag.h"
#include "services/IMetadataHandler.h"
#include "services/PackageManager.h"

namespace Corvane::Fenwick {
namespace {

struct IGreeter {
    virtual ~IGreeter() = default;
};
struct Greeter : IGreeter {};

struct IConsumer {
    virtual ~IConsumer() = default;
    // Filled by the factory test from the container, showing a factory can resolve other services
    // while it runs.
    std::shared_ptr<IGreeter> greeter;
};
struct Consumer : IConsumer {};

// Never added to any collection, so every lookup of it must miss.
struct INeverRegistered {
    virtual ~INeverRegistered() = default;
};

TEST(ServiceContainerTest, InstanceRegistrationHandsOutThatInstance) {
    auto greeter = std::make_shared<Greeter>();
    ServiceCollection collection;
    collection.AddSingleton<IGreeter>(greeter);
    auto container = collection.Build();

    // Both lookup forms return the registered pointer itself, not a new instance.
    EXPECT_EQ(container->GetService<IGreeter>(), greeter);
    EXPECT_EQ(container->GetRequiredService<IGreeter>(), greeter);
}

TEST(ServiceContainerTest, FactoryRunsOnFirstLookupOnlyAndMayLookUpOtherServices) {
    auto greeter = std::make_shared<Greeter>();
    int created = 0;
    ServiceCollection collection;
    collection.AddSingleton<IGreeter>(greeter);
    collection.AddSingleton<IConsumer>(
        std::function<std::shared_ptr<IConsumer>(ServiceContainer&)>([&created](ServiceContainer& services) {
            ++created;
            auto consumer = std::make_shared<Consumer>();
            consumer->greeter = services.GetRequiredService<IGreeter>();
            return consumer;
        }));
    auto container = collection.Build();
    // Build does not run factories; the first one runs only on the first lookup.
    EXPECT_EQ(created, 0);

    auto first = container->GetRequiredService<IConsumer>();
    auto second = container->GetRequiredService<IConsumer>();
    EXPECT_EQ(created, 1);
    // The second lookup reuses the cached instance, so both pointers are equal.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->greeter, greeter);
}

TEST(ServiceContainerTest, ConcurrentFirstLookupsCreateTheSingletonOnce) {
    constexpr int threadCount = 16;
    std::atomic<int> created{0};
    std::atomic<int> arrived{0};
    ServiceCollection collection;
    collection.AddSingleton<IGreeter>(
        std::function<std::shared_ptr<IGreeter>(ServiceContainer&)>([&](ServiceContainer&) {
            // Counted on entry, so a second concurrent run would show even while the first is
            // still spinning.
            ++created;
            // Hold the first creation open until every thread is on its way in, so the others really race it.
            while (arrived.load() < threadCount) {
                std::this_thread::yield();
            }
            return std::make_shared<Greeter>();
        }));
    auto container = collection.Build();

    // The latch releases all threads together to maximise the overlap of first lookups.
    std::latch start(threadCount);
    std::vector<std::shared_ptr<IGreeter>> seen(threadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            ++arrived;
            // Each thread writes only its own slot, so the vector needs no lock.
            seen[i] = container->GetService<IGreeter>();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(created.load(), 1);
    for (const auto& service : seen) {
        EXPECT_EQ(service, seen[0]);
        EXPECT_NE(service, nullptr);
    }
}

TEST(ServiceContainerTest, MissingServiceIsNullOrServiceMissing) {
    ServiceCollection collection;
    collection.AddSingleton<IGreeter>(std::function<std::shared_ptr<IGreeter>(ServiceContainer&)>(
        [](ServiceContainer&) { return nullptr; }));
    auto container = collection.Build();

    // The non-throwing lookup of an unregistered interface gives null.
    EXPECT_EQ(container->GetService<INeverRegistered>(), nullptr);
    // Unary plus turns each captureless lambda into a plain function pointer, so both share one
    // type in the initializer list.
    for (auto lookup : {+[](ServiceContainer& c) { c.GetRequiredService<INeverRegistered>(); },
                        +[](ServiceContainer& c) { c.GetRequiredService<IGreeter>(); }}) {
        try {
            lookup(*container);
            // Reached only when the lookup returned instead of throwing.
            ADD_FAILURE() << "lookup succeeded";
        } catch (const ServiceMissingError& error) {
            EXPECT_STREQ(error.what(), "Service missing");
        }
    }
}

TEST(ServiceContainerTest, FailingFactoryPassesItsErrorAndIsTriedAgain) {
#if defined(__SANITIZE_THREAD__)
    // The sanitizer's stand-in for pthread_once does not let an exception leave the function it runs: the
    // once stays "running" and the second lookup waits for ever.
    GTEST_SKIP() << "An exception thrown out of std::call_once hangs under the thread sanitizer";
#endif
    int calls = 0;
    ServiceCollection collection;
    collection.AddSingleton<IGreeter>(
        std::function<std::shared_ptr<IGreeter>(ServiceContainer&)>([&calls](ServiceContainer&) {
            // Only the first call throws; later calls succeed.
            if (++calls == 1) {
                throw std::runtime_error("not yet");
            }
            return std::make_shared<Greeter>();
        }));
    auto container = collection.Build();

    // The factory's own exception passes out of GetService unchanged.
    EXPECT_THROW(container->GetService<IGreeter>(), std::runtime_error);
    // The failure is not cached: the next lookup runs the factory again and gets an instance.
    EXPECT_NE(container->GetService<IGreeter>(), nullptr);
    EXPECT_EQ(calls, 2);
}

TEST(ServiceContainerTest, RegisteringAnInterfaceTwiceIsRefused) {
    ServiceCollection collection;
    collection.AddSingleton<IGreeter>(std::make_shared<Greeter>());
    // A second registration for the same interface throws std::logic_error, even with a different
    // instance.
    EXPECT_THROW(collection.AddSingleton<IGreeter>(std::make_shared<Greeter>()), std::logic_error);
}

// A minimal application whose container the test sets directly; the dispatcher throws because
// these tests never use it.
class LookupApplication : public IApplication {
public:
    std::shared_ptr<ServiceContainer> services;
    std::shared_ptr<ServiceContainer> Services() const override { return services; }
    IDesktopLifetime* DesktopLifetime() override { return nullptr; }
    IUiDispatcher& UiDispatcher() override { throw std::logic_error("no dispatcher"); }
};

TEST(ServiceLookupTest, FindsNothingWithoutApplicationOrContainer) {
    // With no current application, the global lookup throws ServiceMissingError.
    IApplication::SetCurrent(nullptr);
    EXPECT_THROW(GetService<IGreeter>(), ServiceMissingError);

    LookupApplication application;
    IApplication::SetCurrent(&application);
    // An application whose container is still null also gives ServiceMissingError.
    EXPECT_THROW(GetService<IGreeter>(), ServiceMissingError);

    auto greeter = std::make_shared<Greeter>();
    ServiceCollection collection;
    collection.AddSingleton<IGreeter>(greeter);
    application.services = collection.Build();
    EXPECT_EQ(GetService<IGreeter>(), greeter);
    EXPECT_THROW(GetService<INeverRegistered>(), ServiceMissingError);
    // Cleared so later tests never see a pointer to this stack-local application.
    IApplication::SetCurrent(nullptr);
}

}  // namespace
}  // namespace Corvane::Fenwick

namespace Corvane::Fenwick {
namespace {

TEST(LauncherServicesTest, EachServiceIsOneInstanceAndThePackageManagerHoldsTheMetadataHandler) {
    ServiceCollection collection;
    AddLauncherServices(collection);
    auto container = collection.Build();

    auto metadata = container->GetRequiredService<IMetadataHandler>();
    // The cast checks that the registered package manager is the concrete PackageManager; a null
    // result stops the test.
    auto packages =
        std::dynamic_pointer_cast<PackageManager>(container->GetRequiredService<IPackageManager>());
    ASSERT_NE(packages, nullptr);
    // The package manager holds the very metadata handler instance the container hands out.
    EXPECT_EQ(packages->Metadata(), metadata);
    EXPECT_EQ(container->GetRequiredService<IPackageManager>(), packages);
    EXPECT_EQ(container->GetRequiredService<IFileSystemDiag>(),
              container->GetRequiredService<IFileSystemDiag>());
}

}  // namespace
}  // namespace Corvane::Fenwick
