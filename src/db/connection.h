#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "error/app_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace mervalo::db {

// A value bound to a statement's next "?" parameter.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string_view, std::span<std::uint8_t const>>;

template <typename T>
[[nodiscard]] SqlValue value_or_null(std::optional<T> const& value)
{
    if (!value)
        return nullptr;
    return SqlValue(*value);
}

// A prepared statement with its parameters bound. Column reads are strict: a column of another
// kind than the one read (NULL where text is read, text where a number is read) is a Database
// error, never a silent conversion.
class Statement {
public:
    // True while a row is ready to be read, false once the statement is done.
    [[nodiscard]] Result<bool> step();

    [[nodiscard]] bool is_null(int column) const;
    [[nodiscard]] Result<std::string> text(int column) const;
    [[nodiscard]] Result<std::optional<std::string>> optional_text(int column) const;
    [[nodiscard]] Result<std::int64_t> int64(int column) const;
    // Fails when the stored number lies outside 0..4,294,967,295.
    [[nodiscard]] Result<std::uint32_t> uint32(int column) const;
    [[nodiscard]] Result<std::optional<std::vector<std::uint8_t>>> optional_blob(int column) const;

private:
    friend class Connection;

    // Finalises a statement of its own; a statement the connection keeps is only reset, its
    // parameters cleared and its `in_use` mark lifted, ready for the next use.
    struct Finalizer {
        bool* in_use { nullptr };
        void operator()(sqlite3_stmt*) const noexcept;
    };

    Statement(sqlite3*, sqlite3_stmt*, Finalizer);

    [[nodiscard]] Result<void> expect_kind(int column, int kind) const;

    sqlite3* m_connection;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_statement;
};

// One SQLite connection. Not safe to share between threads on its own: it is opened without
// SQLite's own mutex and always used behind a LockedConnection.
class Connection {
public:
    // Read-write, created when missing, URI file names, extended result codes, and a busy
    // timeout of 5 s; the pragmas come from configure_connection.
    [[nodiscard]] static Result<Connection> open(std::filesystem::path const&);

    // Runs one or more statements that return no rows.
    [[nodiscard]] Result<void> execute(std::string_view sql);
    [[nodiscard]] Result<Statement> prepare(std::string_view sql, std::initializer_list<SqlValue> parameters = {});
    // For a statement run again and again (a poll): prepared at its first use and kept by the
    // connection, which hands it out again, reset, once the Statement answered before is gone.
    // While that one is still held, the same text is prepared anew.
    [[nodiscard]] Result<Statement> prepare_kept(std::string_view sql, std::initializer_list<SqlValue> parameters = {});
    // Prepares, binds and steps one statement to its end; returns the rows it changed.
    [[nodiscard]] Result<std::int64_t> run(std::string_view sql, std::initializer_list<SqlValue> parameters = {});

    // Runs the work in one transaction that takes the write lock at its BEGIN, so a second
    // connection's commit can never turn a read-then-write into a busy-snapshot failure; the
    // busy timeout applies instead. Any failure rolls the whole transaction back.
    template <typename Work>
    auto write_transaction(Work&& work) -> decltype(work())
    {
        TRY(execute("BEGIN IMMEDIATE"));
        auto result = std::forward<Work>(work)();
        if (result) {
            if (auto committed = execute("COMMIT"); !committed)
                result = std::unexpected(std::move(committed).error());
        }
        if (!result)
            roll_back();
        return result;
    }

    [[nodiscard]] sqlite3* handle() const { return m_handle.get(); }

    // Closes the connection now; until another connection is moved in, every use fails with a
    // Database error.
    void close()
    {
        m_kept.clear();
        m_handle.reset();
    }

private:
    struct Closer {
        void operator()(sqlite3*) const noexcept;
    };
    explicit Connection(sqlite3* handle)
        : m_handle(handle)
    {
    }

    void roll_back();
    [[nodiscard]] Result<void> bind(sqlite3_stmt*, std::initializer_list<SqlValue> parameters);

    struct KeptStatement {
        std::unique_ptr<sqlite3_stmt, Statement::Finalizer> statement;
        bool in_use { false };
    };

    std::unique_ptr<sqlite3, Closer> m_handle;
    // Declared after the handle, so that the kept statements are finalised before it closes.
    std::map<std::string, KeptStatement, std::less<>> m_kept;
};

// The four pragmas every connection runs with, in order: WAL journal, normal synchronisation,
// foreign keys on, and the busy timeout.
[[nodiscard]] Result<void> configure_connection(Connection&);
[[nodiscard]] Result<void> set_pragma(Connection&, std::string_view name, std::string_view value);

// A connection behind its own lock. Each use holds the lock for one whole unit of work: one
// statement, or one transaction from BEGIN to COMMIT or rollback.
class LockedConnection {
public:
    explicit LockedConnection(Connection connection)
        : m_connection(std::move(connection))
    {
    }

    template <typename Work>
    auto with(Work&& work) -> decltype(work(std::declval<Connection&>()))
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Work>(work)(m_connection);
    }

private:
    std::mutex m_mutex;
    Connection m_connection; // Guarded by m_mutex.
};

}
