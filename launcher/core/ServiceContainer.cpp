/*
 * Turns registrations into a container and resolves singletons lazily. Add refuses a second
 * factory for the same type, and Build moves each factory into its own entry. Resolve runs an
 * entry's factory until a call returns without throwing.
 */
#include "core/ServiceContainer.h"

#include <stdexcept>

namespace Corvane::Fenwick {

ServiceCollection& ServiceCollection::Add(std::type_index type, Factory factory) {
    if (!factories_.emplace(type, std::move(factory)).second) {
        // The first registration stays in place; the duplicate is refused.
        throw std::logic_error(std::string("service registered twice: ") + type.name());
    }
    return *this;
}

std::shared_ptr<ServiceContainer> ServiceCollection::Build() {
    std::shared_ptr<ServiceContainer> container(new ServiceContainer());
    for (auto& [type, factory] : factories_) {
        auto entry = std::make_unique<ServiceContainer::Entry>();
        entry->factory = std::move(factory);
        container->entries_.emplace(type, std::move(entry));
    }
    // Emptied so that a second Build yields an empty container rather than one with moved-from
    // factories.
    factories_.clear();
    return container;
}

std::shared_ptr<void> ServiceContainer::Resolve(std::type_index type) {
    auto found = entries_.find(type);
    if (found == entries_.end()) {
        // GetRequiredService turns this null into ServiceMissingError.
        return nullptr;
    }
    Entry& entry = *found->second;
    // A factory that throws leaves the flag unset, so a later lookup tries again.
    std::call_once(entry.created, [&] { entry.instance = entry.factory(*this); });
    return entry.instance;
}

}  // namespace Corvane::Fenwick
