// The current user's entry in the password database, found by the user id alone, whatever the environment
// says.
#pragma once

#include <optional>
#include <string>

namespace Platform {

// The home folder the database gives the current user (possibly empty). None when the database has no entry
// for the user, with error 0, or cannot be read, with error the lookup's error.
std::optional<std::string> PasswordDatabaseHome(int& error);

}  // namespace Platform
