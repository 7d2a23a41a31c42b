/*
 * Sends text to the debug output, widening narrow strings one character at a time.
 */
#include "service/windows/debug_output.h"

#include "service/windows/win_calls.h"

namespace keeper {

void debugText(const wchar_t* text)
{
    outputDebugString(text);
}

void debugText(const std::string& text)
{
    const std::wstring wide(text.begin(), text.end());
    outputDebugString(wide.c_str());
}

} // namespace keeper
