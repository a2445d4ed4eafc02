#pragma once

#include <exception>
#include <string>

namespace Corvane::Fenwick {

// An error's full text as the launcher writes it to standard output: the demangled type name, ": " and the
// message.
std::string FullErrorText(const std::exception& error);

// An error's message as the error box shows it to the player, in the player's language (the calling thread's
// user-interface culture). File-system and system errors, whose messages the C++ library composes for
// programmers ("filesystem error: ... [path]"), become one plain sentence that says what could not be done,
// with which file or folder, and why. An error that says what it was about (Platform::Explained) is worded
// from the launcher's table of sentences. Every other message is shown exactly as it stands: those are the
// fixed texts that the game's files call for.
std::string PlayerErrorText(const std::exception& error);

}  // namespace Corvane::Fenwick
