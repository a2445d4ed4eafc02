// The catalog of the cache's files with their digests: the content of FileCatalog.lkfc.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/RecordTypes.h"
#include "common/TesselManifest.h"

namespace Corvane::LarkspurCommon {

class FileCatalog {
public:
    FileCatalog();
    // Shares the list with the source; a declared copy constructor also keeps moves from emptying it.
    FileCatalog(const FileCatalog&) = default;
    FileCatalog& operator=(const FileCatalog&) = default;

    const SharedList<TesselManifest::FileEntry>& Catalog() const { return catalog_; }
    void SetCatalog(SharedList<TesselManifest::FileEntry> value) { catalog_ = std::move(value); }

    std::string ToString() const;
    bool Equals(const FileCatalog* other) const;
    // False unless value holds a FileCatalog (by value, pointer or shared pointer) that equals this one.
    bool Equals(const std::any& value) const;
    bool operator==(const FileCatalog& other) const { return Equals(&other); }
    std::int32_t GetHashCode() const;
    std::shared_ptr<FileCatalog> Clone() const;

private:
    template <class>
    friend struct Detail::RecordFields;

    SharedList<TesselManifest::FileEntry> catalog_;
};

}  // namespace Corvane::LarkspurCommon
