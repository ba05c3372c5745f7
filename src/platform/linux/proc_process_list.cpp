#include "platform/linux/proc_process_list.h"

#include <array>
#include <memory>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace mervalo::platform {
namespace {

// A launcher often exec()s the real program just after it starts: a new process's program is
// read again in this many listings before the name is trusted for the rest of its life.
constexpr unsigned kListingsUntilSettled = 3;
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

// Up to `capacity` bytes of a small file; empty when unreadable.
std::string read_small_file(char const* path, std::size_t capacity)
{
    FileDescriptor const fd(open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return {};
    std::string content(capacity, '\0');
    auto const count = read(fd.get(), content.data(), content.size());
    content.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return content;
}

// The paths of one process's files, built in one buffer: a scan makes hundreds of them.
class ProcessPaths {
public:
    ProcessPaths(std::string const& proc_root, std::string_view pid)
    {
        m_path.reserve(proc_root.size() + pid.size() + 10);
        m_path.append(proc_root).append("/").append(pid).append("/");
        m_folder_length = m_path.size();
    }
    char const* operator()(std::string_view file)
    {
        m_path.resize(m_folder_length);
        m_path.append(file);
        return m_path.c_str();
    }

private:
    std::string m_path;
    std::size_t m_folder_length;
};

enum class ProgramAccess { Read, Unreadable, None };

struct ProgramFile {
    ProgramAccess access;
    std::string name;
};

// Unreadable for another user's process (access denied); None for kernel threads, zombies and
// processes that ended meanwhile, which run no program a meeting could be in.
ProgramFile program_file_name(ProcessPaths& paths)
{
    std::array<char, 4096> target {};
    auto const length = readlink(paths("exe"), target.data(), target.size());
    if (length < 0)
        return { errno == ENOENT || errno == ESRCH ? ProgramAccess::None : ProgramAccess::Unreadable, {} };
    if (length == 0 || static_cast<std::size_t>(length) >= target.size())
        return { ProgramAccess::None, {} };
    std::string_view path(target.data(), static_cast<std::size_t>(length));
    if (path.ends_with(kDeletedSuffix))
        path.remove_suffix(kDeletedSuffix.size());
    return { ProgramAccess::Read, std::string(last_component(path)) };
}

// `comm` of a process whose program we may not inspect (another user's). A name of the full
// 15 bytes may have been cut; the program name in its command line tells, and when that does not
// confirm it the name is left out, so that a cut name never passes for a shorter program's one.
std::string own_process_name(ProcessPaths& paths)
{
    auto comm = read_small_file(paths("comm"), 64);
    if (comm.ends_with('\n'))
        comm.pop_back();
    if (comm.size() < kCommMaxLength)
        return comm;
    auto const command_line = read_small_file(paths("cmdline"), 4096);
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
    ++m_listing;
    std::vector<std::string> names;
    std::string const root = m_proc_root.string();
    while (dirent const* entry = readdir(proc.get())) {
        if (!is_process_entry(entry->d_name))
            continue;
        auto& known = m_known[entry->d_name];
        if (known.inode != entry->d_ino)
            known = { .inode = entry->d_ino };
        if (known.listings < kListingsUntilSettled) {
            // One system call for most processes; a process that ended meanwhile yields nothing.
            ProcessPaths paths(root, entry->d_name);
            auto program = program_file_name(paths);
            if (program.access == ProgramAccess::Unreadable)
                program.name = own_process_name(paths);
            known.name = std::move(program.name);
            ++known.listings;
        }
        known.last_listing = m_listing;
        if (!known.name.empty())
            names.push_back(known.name);
    }
    std::erase_if(m_known, [this](auto const& entry) { return entry.second.last_listing != m_listing; });
    return names;
}

}
