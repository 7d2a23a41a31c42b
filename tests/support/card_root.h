// The folder simcard's verbs work on, and what create may do with what it holds.
#pragma once

#include <string>

namespace simcard {

// ROOT as given, resolved (links followed, ".." taken away) as every later step
// uses it. Throws, with the reason, for a ROOT on a kernel file system.
std::string cardRoot(const std::string& text);

// Readies `root` for a new card: a missing or empty folder is ready, a card
// simcard made is removed wholly; anything else is refused (with the reason)
// and left as it was.
void clearForCreate(const std::string& root);

} // namespace simcard
