/*
 * Starts each file catalog with an allocated, empty entry list instead of a null pointer.
 */
#include "common/FileCatalog.h"

namespace Corvane::LarkspurCommon {

FileCatalog::FileCatalog()
    : catalog_(std::make_shared<SharedList<TesselManifest::FileEntry>::element_type>()) {}

}  // namespace Corvane::LarkspurCommon
