// The logo image, read from the working directory like the tool itself.
#pragma once

constexpr const char LOGO_FILE[] = "zarn_logo.jpg";
