#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace mervalo::test {

// A file that its folder's removal cannot delete while this object lives, as a disk or another
// program holding it would leave it. The immutable flag holds even against root; without the
// right to set it, a read-only parent folder does the same for an ordinary user.
class UndeletableFile {
public:
    explicit UndeletableFile(std::filesystem::path path)
        : m_path(std::move(path))
    {
        std::filesystem::create_directories(m_path.parent_path());
        std::ofstream(m_path) << "held";
        if (set_immutable(true))
            m_how = How::Immutable;
        else if (::geteuid() != 0) {
            std::filesystem::permissions(m_path.parent_path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
            m_how = How::ReadOnlyFolder;
        }
    }
    ~UndeletableFile()
    {
        if (m_how == How::Immutable)
            (void)set_immutable(false);
        if (m_how == How::ReadOnlyFolder)
            std::filesystem::permissions(m_path.parent_path(), std::filesystem::perms::owner_all);
    }
    UndeletableFile(UndeletableFile const&) = delete;
    UndeletableFile& operator=(UndeletableFile const&) = delete;

    [[nodiscard]] bool held() const { return m_how != How::None; }

private:
    enum class How { None, Immutable, ReadOnlyFolder };

    bool set_immutable(bool on) const
    {
        int const descriptor = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(descriptor);
        return done;
    }

    std::filesystem::path m_path;
    How m_how { How::None };
};

}
