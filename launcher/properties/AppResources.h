// The launcher's fixed user-facing texts, in a neutral English table and a Greek ("el") table. Each accessor
// returns its key's text, unformatted, in the calling thread's user-interface culture (see UICulture); texts
// with placeholders are formatted by the caller with Format (CompositeFormat.h).
#pragma once

#include <string>
#include <string_view>

#include "properties/ResourceManager.h"

namespace Corvane::Fenwick::Properties {

class AppResources {
public:
    AppResources() = delete;

    static constexpr std::string_view TableName = "Corvane.Fenwick.Properties.AppResources";

    // The one lookup object, created on first use, thread-safely, and kept for the rest of the run.
    static const ResourceManager& Lookup();

    static std::string AccessDeniedErrorString();
    static std::string AppAlreadyRunning();
    static std::string AppTitleString();
    static std::string CheckUpdatesString();
    static std::string CorruptFileString();
    static std::string DriveNotFound();
    static std::string ErrorTitleString();
    static std::string FenwickMissingString();
    static std::string InitString();
    static std::string LoadDataString();
    static std::string ManifestMissingString();
    static std::string ManifestVersionMismatchString();
    static std::string MissingFileString();
    static std::string NotEnoughSpaceErrorString();
    static std::string RebuildCacheString();
};

}  // namespace Corvane::Fenwick::Properties
