/*
 * Names the launcher's five start modes, each with a fixed integer value.
 */
#pragma once

namespace Corvane::Fenwick {

enum class LaunchMode { Normal = 0, Cleanup = 1, Prebuild = 2, Rebuild = 3, QuickLoad = 4 };

}  // namespace Corvane::Fenwick
