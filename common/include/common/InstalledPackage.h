// One package present in the cache, as the installed-package list records it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/Record.h"
#include "common/RecordTypes.h"

namespace Corvane::LarkspurCommon {

class InstalledPackage : public Record<InstalledPackage> {
public:
    InstalledPackage();
    InstalledPackage(Text packageId, std::int64_t packageVersion);
    // A declared copy constructor keeps moves from emptying the source: records are always copies that share.
    InstalledPackage(const InstalledPackage&) = default;
    InstalledPackage& operator=(const InstalledPackage&) = default;

    const Text& PackageId() const { return packageId_; }
    void SetPackageId(Text value) { packageId_ = std::move(value); }
    std::int64_t PackageVersion() const { return packageVersion_; }
    void SetPackageVersion(std::int64_t value) { packageVersion_ = value; }

private:
    template <class>
    friend struct Detail::RecordFields;

    Text packageId_;
    std::int64_t packageVersion_;
};

}  // namespace Corvane::LarkspurCommon
