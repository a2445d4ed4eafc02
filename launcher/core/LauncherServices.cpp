/*
 * Registers the launcher's own singletons into a service collection before Build. The metadata
 * handler is registered as a ready instance that already carries the configuration key head start.
 * The catalog hints, the disk check and the package manager are registered as factories, which the
 * container runs on their first lookup.
 */
#include "core/LauncherServices.h"

#include "platform/KnownFolders.h"
#include "services/CatalogHints.h"
#include "services/ConfigurationKeyHeadStart.h"
#include "services/IFileSystemDiag.h"
#include "services/IMetadataHandler.h"
#include "services/IPackageManager.h"
#include "services/MetadataHandler.h"
#include "services/PackageManager.h"
#include "services/WindowsFileSystemDiag.h"

namespace Corvane::Fenwick {

void AddLauncherServices(ServiceCollection& services,
                         std::shared_ptr<ConfigurationKeyHeadStart> configurationKey) {
    auto metadata = std::make_shared<MetadataHandler>();
    // Attached before the handler is registered, so the handler holds the head start before any
    // lookup can reach it.
    metadata->UseKeyHeadStart(std::move(configurationKey));
    services.AddSingleton<IMetadataHandler>(std::move(metadata));
    // Registered under its concrete type rather than an interface, so lookups ask for CatalogHints
    // itself.
    services.AddSingleton<CatalogHints>(std::function<std::shared_ptr<CatalogHints>(ServiceContainer&)>(
        [](ServiceContainer&) { return CatalogHints::ForUser(*Platform::KnownFolders::System()); }));
    // The factory ignores the container; registering a factory only defers making the object until
    // the first lookup.
    services.AddSingleton<IFileSystemDiag>(std::function<std::shared_ptr<IFileSystemDiag>(ServiceContainer&)>(
        [](ServiceContainer&) { return std::make_shared<WindowsFileSystemDiag>(); }));
    // Created on the first request, which the launch sequence makes once the configuration is loaded, so the
    // package manager sees the loaded configuration.
    services.AddSingleton<IPackageManager>(
        std::function<std::shared_ptr<IPackageManager>(ServiceContainer&)>([](ServiceContainer& container) {
            // If this throws, the package manager stays uncreated and a later lookup runs the
            // factory again.
            return std::make_shared<PackageManager>(container.GetRequiredService<IMetadataHandler>());
        }));
}

}  // namespace Corvane::Fenwick
