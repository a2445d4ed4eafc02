/*
 * Derives a culture name such as en-US from the POSIX locale environment variables.
 * UserInterfaceCultureName takes the first non-empty value of LC_ALL, LC_MESSAGES and LANG and
 * converts it with CultureNameFromLocale. The first usable entry of LANGUAGE then overrides that
 * result.
 */
#include "platform/UserLocale.h"

#include <cstdlib>

namespace Platform {

namespace {

std::string_view Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace

std::string CultureNameFromLocale(std::string_view locale) {
    // language[_territory][.codeset][@modifier]
    const auto end = locale.find_first_of(".@");
    if (end != std::string_view::npos) {
        locale = locale.substr(0, end);
    }
    // For example "de_AT.UTF-8@euro" is cut to "de_AT" and becomes "de-AT", while "C.UTF-8" is cut
    // to "C" and gives empty.
    if (locale.empty() || locale == "C" || locale == "POSIX") {
        return {};
    }
    std::string culture(locale);
    for (auto& c : culture) {
        if (c == '_') {
            c = '-';
        }
    }
    return culture;
}

std::string UserInterfaceCultureName() {
    std::string_view locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = Environment(name);
        if (!locale.empty()) {
            break;
        }
    }
    std::string culture = CultureNameFromLocale(locale);
    // As gettext does, the language list only counts when a real locale is set.
    if (!culture.empty()) {
        std::string_view languages = Environment("LANGUAGE");
        while (!languages.empty()) {
            const auto colon = languages.find(':');
            // With LANGUAGE set to "C:fr_FR:de", the "C" entry gives empty and is skipped, so
            // "fr-FR" is returned. An empty entry between two colons is skipped the same way, and
            // the last entry is taken whole because substr with npos reaches the end.
            std::string first = CultureNameFromLocale(languages.substr(0, colon));
            if (!first.empty()) {
                return first;
            }
            if (colon == std::string_view::npos) {
                break;
            }
            languages.remove_prefix(colon + 1);
        }
    }
    return culture;
}

}  // namespace Platform
