#include "platform/linux/proc_process_list.h"

#include <array>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace mervalo::platform {
namespace {

// The kernel cuts `comm` to this many bytes.
constexpr std::size_t kCommMaxLength = 15;
// `exe` of a program whose file was replaced or removed while it runs.
constexpr std::string_view kDeletedSuffix = " (deleted)";

struct DirCloser {
    void operator()(DIR* dir) const noexcept { closedir(dir); }
};
using Directory = std::unique_ptr<DIR, DirCloser>;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool is_process_entry(char const* name)
{
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

std::string_view last_component(std::string_view path)
{
    auto const slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Up to `capacity` bytes of a small file under the process folder; empty when unreadable.
std::string read_small_file(int process_dir, char const* name, std::size_t capacity)
{
    FileDescriptor const fd(openat(process_dir, name, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return {};
    std::string content(capacity, '\0');
    auto const count = read(fd.get(), content.data(), content.size());
    content.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return content;
}

std::string program_file_name(int process_dir)
{
    std::array<char, 4096> target {};
    auto const length = readlinkat(process_dir, "exe", target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
        return {};
    std::string_view path(target.data(), static_cast<std::size_t>(length));
    if (path.ends_with(kDeletedSuffix))
        path.remove_suffix(kDeletedSuffix.size());
    return std::string(last_component(path));
}

// `comm` of a process whose program we may not inspect (another user's). A name of the full
// 15 bytes may have been cut; the program name in its command line tells, and when that does not
// confirm it the name is left out, so that a cut name never passes for a shorter program's one.
std::string own_process_name(int process_dir)
{
    auto comm = read_small_file(process_dir, "comm", 64);
    if (comm.ends_with('\n'))
        comm.pop_back();
    if (comm.size() < kCommMaxLength)
        return comm;
    auto const command_line = read_small_file(process_dir, "cmdline", 4096);
    auto const program = last_component(std::string_view(command_line.c_str()));
    return program.starts_with(comm) ? std::string(program) : std::string {};
}

}

ProcProcessList::ProcProcessList(std::filesystem::path proc_root)
    : m_proc_root(std::move(proc_root))
{
}

std::vector<std::string> ProcProcessList::process_names()
{
    Directory const proc(opendir(m_proc_root.c_str()));
    if (!proc)
        return {};
    std::vector<std::string> names;
    while (dirent const* entry = readdir(proc.get())) {
        if (!is_process_entry(entry->d_name))
            continue;
        FileDescriptor const process_dir(openat(dirfd(proc.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (process_dir.get() < 0)
            continue; // the process ended while we listed
        auto name = program_file_name(process_dir.get());
        if (name.empty())
            name = own_process_name(process_dir.get());
        if (!name.empty())
            names.push_back(std::move(name));
    }
    return names;
}

}
