// The folders the launcher takes from the operating system. Behind an interface so that code above can be
// pointed at folders of its own choosing (tests use scratch folders); SystemKnownFolders is the real one.
#pragma once

#include <memory>
#include <string>

namespace Platform {

class KnownFolders {
public:
    virtual ~KnownFolders() = default;

    // The folder that holds the running executable, ending in a directory separator.
    virtual std::string ProgramFolder() const = 0;
    // The current user's temporary folder, ending in a directory separator.
    virtual std::string TemporaryFolder() const = 0;
    // The current user's home folder.
    virtual std::string UserProfileFolder() const = 0;
    // Per-user application data that is not a cache.
    virtual std::string LocalApplicationDataFolder() const = 0;
    // The root under which persistent caches are kept.
    virtual std::string CommonApplicationDataFolder() const = 0;

    // The process's real folders, shared by every caller.
    static std::shared_ptr<const KnownFolders> System();
};

// Linux: the folder of /proc/self/exe; the first of $TMPDIR, $TMP, $TEMP and $TEMPDIR that names an existing
// folder, else /tmp; $HOME, else the password database; $XDG_DATA_HOME, else ~/.local/share; $XDG_CACHE_HOME,
// else ~/.cache. The environment is read on every call, and a relative or empty value is ignored, as the XDG
// base-directory rules ask. Nothing is created, and the temporary folder is never an error.
class SystemKnownFolders final : public KnownFolders {
public:
    std::string ProgramFolder() const override;
    std::string TemporaryFolder() const override;
    std::string UserProfileFolder() const override;
    std::string LocalApplicationDataFolder() const override;
    std::string CommonApplicationDataFolder() const override;
};

}  // namespace Platform
