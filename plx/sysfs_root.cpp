#include "plx/sysfs_root.h"

#include <cstdlib>

namespace plx::os {

std::string sysfsRoot()
{
    // A set-user-ID process must not be steered to another tree.
    const char* root = ::secure_getenv("PLXPCI_SYSFS_ROOT");
    if (root && *root)
        return root;
    return "/sys";
}

} // namespace plx::os
