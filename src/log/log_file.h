#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "error/app_error.h"

namespace mervalo::log {

// The application's own plain log: "logs/mervalo-YYYYMMDD.log" in the data folder, opened
// once per process and appended to by every run of the day. Each line is echoed to stderr.
class LogFile {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    explicit LogFile(WallClock = [] { return std::chrono::system_clock::now(); });
    ~LogFile();
    LogFile(LogFile const&) = delete;
    LogFile& operator=(LogFile const&) = delete;

    // Opens today's file on the first successful call; returns the path for today either way.
    [[nodiscard]] Result<std::string> ensure_open(std::filesystem::path const& data_dir);
    // Writes "HH:MM:SS.mmm  message"; falls back to stderr alone when no file can be opened.
    void append(std::filesystem::path const& data_dir, std::string_view message);
    // Writes a finished line to the file (when open) and to stderr.
    void write_line(std::string_view line);

private:
    [[nodiscard]] std::filesystem::path path_for_today(std::filesystem::path const& data_dir) const;

    WallClock m_now;
    std::mutex m_mutex;
    int m_fd { -1 }; // Guarded by m_mutex.
};

// The process-wide log file.
LogFile& process_log_file();

[[nodiscard]] inline Result<std::string> ensure_file_logging(std::filesystem::path const& data_dir)
{
    return process_log_file().ensure_open(data_dir);
}

inline void append_log_line(std::filesystem::path const& data_dir, std::string_view message)
{
    process_log_file().append(data_dir, message);
}

inline void write_log_line(std::string_view line)
{
    process_log_file().write_line(line);
}

}
