#pragma once

#include <string>

// The usage text, printed for an unknown pattern or a failed register access.
std::string usageText();
