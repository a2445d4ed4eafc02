// The catalog of the cache's files with their digests: the content of FileCatalog.lkfc.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/Record.h"
#include "common/RecordTypes.h"
#include "common/TesselManifest.h"

namespace Corvane::LarkspurCommon {

class FileCatalog : public Record<FileCatalog> {
public:
    FileCatalog();
    // Shares the list with the source; a declared copy constructor also keeps moves from emptying it.
    FileCatalog(const FileCatalog&) = default;
    FileCatalog& operator=(const FileCatalog&) = default;

    const SharedList<TesselManifest::FileEntry>& Catalog() const { return catalog_; }
    void SetCatalog(SharedList<TesselManifest::FileEntry> value) { catalog_ = std::move(value); }

private:
    template <class>
    friend struct Detail::RecordFields;

    SharedList<TesselManifest::FileEntry> catalog_;
};

}  // namespace Corvane::LarkspurCommon
