/*
 * Holds an optional per-thread culture override over the user's culture, which a function-local
 * static reads once per process. ScopedUICulture saves the thread's override state and restores
 * exactly that state.
 */
#include "properties/UICulture.h"

#include <optional>

#include "platform/UserLocale.h"

namespace Corvane::Fenwick {

namespace {

thread_local std::optional<std::string> threadCulture;

}  // namespace

const std::string& UICulture::UserDefault() {
    static const std::string culture = Platform::UserInterfaceCultureName();
    return culture;
}

std::string UICulture::Current() {
    return threadCulture ? *threadCulture : UserDefault();
}

void UICulture::SetCurrent(std::string name) {
    threadCulture = std::move(name);
}

void UICulture::ResetCurrent() {
    threadCulture.reset();
}

ScopedUICulture::ScopedUICulture(std::string name)
    : previous_(threadCulture.value_or(std::string())), hadOwn_(threadCulture.has_value()) {
    UICulture::SetCurrent(std::move(name));
}

ScopedUICulture::~ScopedUICulture() {
    // hadOwn_ tells an override of "" from no override, so the destructor resets rather than
    // pinning "".
    if (hadOwn_) {
        UICulture::SetCurrent(std::move(previous_));
    } else {
        UICulture::ResetCurrent();
    }
}

}  // namespace Corvane::Fenwick
