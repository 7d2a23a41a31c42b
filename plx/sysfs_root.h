// The one folder that stands for /sys: every program that reaches the kernel's
// PCI files, the device layer and the panel's hot-plug slot files alike,
// starts its paths here.
#pragma once

#include <string>

namespace plx::os {

// "/sys", or the folder that PLXPCI_SYSFS_ROOT names (a simulated tree).
// On Windows there is no /sys: empty when the variable is unset.
std::string sysfsRoot();

} // namespace plx::os
