// The few file operations the device layer needs, one implementation per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plx/sysfs_root.h"

namespace plx::os {

// The names in a folder, or none when it cannot be read.
std::vector<std::string> listFolder(const std::string& path);

enum class ReadResult { Ok, Missing, Short };

// Reads exactly `length` bytes at `offset`.
ReadResult readAt(const std::string& path, uint64_t offset, void* buffer, size_t length);

struct Mapping {
    volatile uint8_t* base = nullptr;
    uint64_t bytes = 0;
};

enum class MapResult { Ok, Missing, Empty, Failed };

// Maps the whole file read-write and shared, so writes reach the file (or device) at once.
MapResult mapReadWrite(const std::string& path, Mapping& mapping);
void unmap(const Mapping& mapping);

} // namespace plx::os
