#include "log/log_file.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "fs/private_files.h"

namespace mervalo::log {

namespace {

std::tm local_time(std::chrono::system_clock::time_point at)
{
    std::time_t const seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local {};
    ::localtime_r(&seconds, &local);
    return local;
}

// "2026-05-01T09:30:00.123+03:00"
std::string rfc3339_local(std::chrono::system_clock::time_point at)
{
    std::tm const local = local_time(at);
    auto const millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
    long const offset_minutes = local.tm_gmtoff / 60;
    char const sign = offset_minutes < 0 ? '-' : '+';
    long const magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}{}{:02}:{:02}", local, millis, sign, magnitude / 60, magnitude % 60);
}

AppError os_error(int error_number)
{
    std::error_code const code(error_number, std::generic_category());
    return AppError::storage(fmt::format("{} (os error {})", code.message(), error_number));
}

void write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        auto const written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}

LogFile::LogFile(WallClock now)
    : m_now(std::move(now))
{
}

LogFile::~LogFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::filesystem::path LogFile::path_for_today(std::filesystem::path const& data_dir) const
{
    return data_dir / "logs" / fmt::format("mervalo-{:%Y%m%d}.log", local_time(m_now()));
}

Result<std::string> LogFile::ensure_open(std::filesystem::path const& data_dir)
{
    auto const path = path_for_today(data_dir);
    {
        // Checked and opened under one lock, so two threads never open the file twice.
        std::lock_guard lock(m_mutex);
        if (m_fd >= 0)
            return path.string();
        if (auto const error = fs::create_private_directories(path.parent_path()))
            return fail(os_error(error.value()));
        int const fd = fs::open_private(path, O_WRONLY | O_CREAT | O_APPEND);
        if (fd < 0)
            return fail(os_error(errno));
        m_fd = fd;
    }
    write_line(fmt::format("==== file logging started {} ====", rfc3339_local(m_now())));
    return path.string();
}

void LogFile::append(std::filesystem::path const& data_dir, std::string_view message)
{
    (void)ensure_open(data_dir);
    auto const now = m_now();
    auto const millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    write_line(fmt::format("{:%H:%M:%S}.{:03}  {}", local_time(now), millis, message));
}

void LogFile::write_line(std::string_view line)
{
    std::string const text = fmt::format("{}\n", line);
    {
        std::lock_guard lock(m_mutex);
        if (m_fd >= 0)
            write_all(m_fd, text);
    }
    std::fputs(fmt::format("[mervalo] {}", text).c_str(), stderr);
}

LogFile& process_log_file()
{
    static LogFile file;
    return file;
}

}
