/*
 * Builds a version list with two fresh, separate empty package lists and the flag cleared.
 */
#include "common/VersionList.h"

namespace Corvane::LarkspurCommon {

VersionList::VersionList()
    : basePackages_(std::make_shared<SharedList<InstalledPackage>::element_type>()),
      addOnPackages_(std::make_shared<SharedList<InstalledPackage>::element_type>()),
      isDLEEncrypted_(false) {}

}  // namespace Corvane::LarkspurCommon
