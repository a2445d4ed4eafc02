// One game-data package named by the configuration. Built only from a document's values and never changed.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <string>

#include "common/RecordTypes.h"

namespace Corvane::LarkspurCommon {

class Package {
public:
    Package(Text packageId, Text packageLocation, std::int64_t packageVersion);
    // A declared copy constructor keeps moves from emptying the source: records are always copies that share.
    Package(const Package&) = default;
    Package& operator=(const Package&) = default;

    const Text& PackageId() const { return packageId_; }
    // Path of the package file relative to the program folder, with '/' separators.
    const Text& PackageLocation() const { return packageLocation_; }
    std::int64_t PackageVersion() const { return packageVersion_; }

    std::string ToString() const;
    bool Equals(const Package* other) const;
    // False unless value holds a Package (by value, pointer or shared pointer) that equals this one.
    bool Equals(const std::any& value) const;
    bool operator==(const Package& other) const { return Equals(&other); }
    std::int32_t GetHashCode() const;
    std::shared_ptr<Package> Clone() const;

private:
    template <class>
    friend struct Detail::RecordFields;

    Text packageId_;
    Text packageLocation_;
    std::int64_t packageVersion_;
};

}  // namespace Corvane::LarkspurCommon
