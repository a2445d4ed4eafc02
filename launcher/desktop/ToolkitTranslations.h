// Qt's own texts (the OK button of the error box) in the player's language, beside the launcher's own texts
// that the string table gives.
#pragma once

#include <QTranslator>

#include <memory>
#include <string>

namespace Corvane::Fenwick::Desktop {

// Installs, for its lifetime, Qt's own translation for a culture ("el-GR", "de", "" for the invariant
// culture) from the folder where the system keeps Qt's translations. The system's Qt may ship none for a
// language the launcher speaks (Greek, in Debian): the launcher then brings the few toolkit texts that its
// boxes show, and a system translation, where one exists, still takes precedence.
class ToolkitTranslations {
public:
    explicit ToolkitTranslations(const std::string& culture);
    ~ToolkitTranslations();
    ToolkitTranslations(const ToolkitTranslations&) = delete;
    ToolkitTranslations& operator=(const ToolkitTranslations&) = delete;

    // True when the system's translation for the culture was found and installed.
    bool HasSystemTranslation() const { return systemInstalled_; }

private:
    std::unique_ptr<QTranslator> builtIn_;
    std::unique_ptr<QTranslator> system_;
    bool builtInInstalled_ = false;
    bool systemInstalled_ = false;
};

}  // namespace Corvane::Fenwick::Desktop
