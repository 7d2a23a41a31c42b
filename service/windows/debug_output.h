// slotkeeper's messages: wide-character texts on the debug output, without a line end.
#pragma once

#include <string>

namespace keeper {

void debugText(const wchar_t* text);
// Our texts are plain ASCII; each character is widened as it stands.
void debugText(const std::string& text);

} // namespace keeper
