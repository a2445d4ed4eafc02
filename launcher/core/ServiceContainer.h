// The application's service container: singletons registered by instance or by factory and looked up by
// interface. Registration happens on one thread before anything looks up; after Build() the container is
// read-only and safe for lookups from any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

#include "core/ServiceMissingError.h"

namespace Corvane::Fenwick {

class ServiceContainer;

class ServiceCollection {
public:
    template <class Interface>
    ServiceCollection& AddSingleton(std::shared_ptr<Interface> instance) {
        return Add(typeid(Interface),
                   [instance](ServiceContainer&) { return std::shared_ptr<void>(instance); });
    }

    template <class Interface>
    ServiceCollection& AddSingleton(std::function<std::shared_ptr<Interface>(ServiceContainer&)> factory) {
        return Add(typeid(Interface), [factory = std::move(factory)](ServiceContainer& c) {
            return std::shared_ptr<void>(factory(c));
        });
    }

    // Hands the registrations over to a new container; the collection is left empty.
    std::shared_ptr<ServiceContainer> Build();

private:
    using Factory = std::function<std::shared_ptr<void>(ServiceContainer&)>;
    ServiceCollection& Add(std::type_index type, Factory factory);

    std::map<std::type_index, Factory> factories_;
};

class ServiceContainer {
public:
    ServiceContainer(const ServiceContainer&) = delete;
    ServiceContainer& operator=(const ServiceContainer&) = delete;

    // The singleton registered for Interface, created on the first lookup; null when nothing is registered
    // or the factory gave nothing.
    template <class Interface>
    std::shared_ptr<Interface> GetService() {
        return std::static_pointer_cast<Interface>(Resolve(typeid(Interface)));
    }

    // As GetService, but a missing service is a ServiceMissingError.
    template <class Interface>
    std::shared_ptr<Interface> GetRequiredService() {
        auto service = GetService<Interface>();
        if (!service) {
            throw ServiceMissingError();
        }
        return service;
    }

private:
    friend class ServiceCollection;
    using Factory = std::function<std::shared_ptr<void>(ServiceContainer&)>;

    struct Entry {
        Factory factory;
        std::once_flag created;
        std::shared_ptr<void> instance;
    };

    ServiceContainer() = default;
    std::shared_ptr<void> Resolve(std::type_index type);

    // Filled once by Build and never changed afterwards, so lookups need no lock on the map itself;
    // each entry's once_flag makes concurrent first lookups create the singleton exactly once.
    std::map<std::type_index, std::unique_ptr<Entry>> entries_;
};

}  // namespace Corvane::Fenwick
