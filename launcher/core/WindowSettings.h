// Window settings that the view model chooses and the window applies; kept free of any UI toolkit.
#pragma once

namespace Corvane::Fenwick {

enum class WindowDecorations { None = 0, BorderOnly = 1, Full = 2 };

enum class WindowTransparencyLevel { None, Transparent, Blur, AcrylicBlur, Mica };

enum class VerticalAlignment { Stretch = 0, Top = 1, Center = 2, Bottom = 3 };

}  // namespace Corvane::Fenwick
