// One game-data package named by the configuration. Built only from a document's values and never changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/Record.h"
#include "common/RecordTypes.h"

namespace Corvane::LarkspurCommon {

class Package : public Record<Package> {
public:
    Package(Text packageId, Text packageLocation, std::int64_t packageVersion);
    // A declared copy constructor keeps moves from emptying the source: records are always copies that share.
    Package(const Package&) = default;
    Package& operator=(const Package&) = default;

    const Text& PackageId() const { return packageId_; }
    // Path of the package file relative to the program folder, with '/' separators.
    const Text& PackageLocation() const { return packageLocation_; }
    std::int64_t PackageVersion() const { return packageVersion_; }

private:
    template <class>
    friend struct Detail::RecordFields;

    Text packageId_;
    Text packageLocation_;
    std::int64_t packageVersion_;
};

}  // namespace Corvane::LarkspurCommon
