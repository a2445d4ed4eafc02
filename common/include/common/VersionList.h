// The installed-package list: the content of InstalledPackagesList.json in a persistent cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/InstalledPackage.h"
#include "common/Record.h"
#include "common/RecordTypes.h"

namespace Corvane::LarkspurCommon {

class VersionList : public Record<VersionList> {
public:
    VersionList();
    // Shares the lists with the source; a declared copy constructor also keeps moves from emptying it.
    VersionList(const VersionList&) = default;
    VersionList& operator=(const VersionList&) = default;

    const SharedList<InstalledPackage>& BasePackages() const { return basePackages_; }
    void SetBasePackages(SharedList<InstalledPackage> value) { basePackages_ = std::move(value); }
    const SharedList<InstalledPackage>& AddOnPackages() const { return addOnPackages_; }
    void SetAddOnPackages(SharedList<InstalledPackage> value) { addOnPackages_ = std::move(value); }
    bool IsDLEEncrypted() const { return isDLEEncrypted_; }
    void SetIsDLEEncrypted(bool value) { isDLEEncrypted_ = value; }

private:
    template <class>
    friend struct Detail::RecordFields;

    SharedList<InstalledPackage> basePackages_;
    SharedList<InstalledPackage> addOnPackages_;
    bool isDLEEncrypted_;
};

}  // namespace Corvane::LarkspurCommon
