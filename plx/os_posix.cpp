#include "plx/os_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plx::os {

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            (void)::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

class Folder {
public:
    explicit Folder(const std::string& path) : dir_(::opendir(path.c_str())) {}
    ~Folder()
    {
        if (dir_)
            (void)::closedir(dir_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

} // namespace

std::vector<std::string> listFolder(const std::string& path)
{
    std::vector<std::string> names;
    Folder folder(path);
    if (!folder.get())
        return names;
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    return names;
}

ReadResult readAt(const std::string& path, uint64_t offset, void* buffer, size_t length)
{
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return ReadResult::Missing;
    const ssize_t got = ::pread(fd.get(), buffer, length, static_cast<off_t>(offset));
    return got == static_cast<ssize_t>(length) ? ReadResult::Ok : ReadResult::Short;
}

MapResult mapReadWrite(const std::string& path, Mapping& mapping)
{
    Descriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0)
        return MapResult::Missing;
    struct stat info;
    if (::fstat(fd.get(), &info) != 0)
        return MapResult::Failed;
    if (info.st_size <= 0)
        return MapResult::Empty;
    const size_t bytes = static_cast<size_t>(info.st_size);
    void* base = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (base == MAP_FAILED)
        return MapResult::Failed;
    // The mapping outlives the descriptor.
    mapping.base = static_cast<volatile uint8_t*>(base);
    mapping.bytes = bytes;
    return MapResult::Ok;
}

void unmap(const Mapping& mapping)
{
    if (mapping.base)
        (void)::munmap(const_cast<uint8_t*>(mapping.base), static_cast<size_t>(mapping.bytes));
}

} // namespace plx::os
