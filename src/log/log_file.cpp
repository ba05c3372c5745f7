/*
 * Appends lines to a daily log file and echoes them to stderr. append calls ensure_open, which
 * opens the file unless one is open, then write_line, which uses the descriptor if there is one.
 * Both take m_mutex, which is not recursive, so ensure_open must leave its locked block before it
 * writes the opening line.
 */
#include "log/log_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "fs/private_files.h"
#include "log/local_time.h"

namespace mervalo::log {

namespace {

AppError os_error(int error_number)
{
    return storage_error_from_os(std::error_code(error_number, std::generic_category()));
}

// write may take only part of the text, so the loop goes on with the rest. An interrupted call is
// repeated; any other failure drops what remains.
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
    return data_dir / "logs" / fmt::format("mervalo-{:%Y%m%d}.log", local_calendar_time(m_now()));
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
        // With O_APPEND each write lands at the file's current end, so earlier runs' lines are
        // kept.
        int const fd = fs::open_private(path, O_WRONLY | O_CREAT | O_APPEND);
        if (fd < 0)
            return fail(os_error(errno));
        // Stored only on success, so a failed attempt is repeated on the next call.
        m_fd = fd;
    }
    write_line(fmt::format("==== file logging started {} ====", local_rfc3339(m_now())));
    return path.string();
}

void LogFile::append(std::filesystem::path const& data_dir, std::string_view message)
{
    (void)ensure_open(data_dir);
    write_line(fmt::format("{}  {}", local_time_of_day(m_now()), message));
}

void LogFile::write_line(std::string_view line)
{
    std::string const text = fmt::format("{}\n", line);
    {
        // The newline is already in the text, so a line and its ending are written under one lock
        // and threads do not mix their lines in the file.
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
