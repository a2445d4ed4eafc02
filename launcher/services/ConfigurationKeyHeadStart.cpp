#include "services/ConfigurationKeyHeadStart.h"

namespace Corvane::Fenwick {

using LarkspurCommon::LarkspurUtilities;
using LarkspurCommon::ProtectedFileKey;

ConfigurationKeyHeadStart::ConfigurationKeyHeadStart(const std::string& configPath)
    : salt_(LarkspurUtilities::ReadProtectedFileSalt(configPath)) {
    if (!salt_) {
        return;
    }
    derivation_ = std::thread([result = result_, salt = *salt_] {
        auto key = LarkspurUtilities::DeriveManifestKey(salt);
        {
            const std::lock_guard hold(result->lock);
            result->finished = true;
            if (result->wanted) {
                result->key = std::move(key);
            }
        }
        result->done.notify_all();
        // A key nobody wants any more is wiped here, as the last reference goes.
    });
}

ConfigurationKeyHeadStart::~ConfigurationKeyHeadStart() {
    Discard();
    if (derivation_.joinable()) {
        derivation_.join();
    }
}

std::shared_ptr<const ProtectedFileKey> ConfigurationKeyHeadStart::Take(const std::string& path) {
    if (!salt_ || LarkspurUtilities::ReadProtectedFileSalt(path) != salt_) {
        // Another file stands there now (or none): the read derives the key for what it finds.
        Discard();
        return nullptr;
    }
    std::unique_lock hold(result_->lock);
    result_->done.wait(hold, [this] { return result_->finished || !result_->wanted; });
    result_->wanted = false;
    return std::move(result_->key);
}

void ConfigurationKeyHeadStart::Discard() {
    std::shared_ptr<const ProtectedFileKey> key;
    {
        const std::lock_guard hold(result_->lock);
        result_->wanted = false;
        key = std::move(result_->key);
    }
    result_->done.notify_all();
    // key is wiped here, outside the lock.
}

}  // namespace Corvane::Fenwick
