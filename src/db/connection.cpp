/*
 * Wraps SQLite so that connections and statements free themselves and failures come back as
 * database errors. A statement is prepared with its parameters bound, stepped row by row, and read
 * through getters that check the column's type. Kept statements stay compiled in the connection,
 * keyed by their SQL text, and are lent out one user at a time through an in_use flag that the
 * statement's finalizer clears.
 */
#include "db/connection.h"

#include <limits>

#include <fmt/format.h>
#include <sqlite3.h>

namespace mervalo::db {

namespace {

// NOMUTEX leaves out SQLite's own locking, so a connection and its statements must not be used by
// two threads at once.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
constexpr int kBusyTimeoutMs = 5000;
constexpr char const* kClosedText = "database connection is closed";

// Call this straight after the failing call: the message belongs to the connection, and a later
// call on it may replace it.
std::unexpected<AppError> sqlite_failure(sqlite3* connection)
{
    return fail(AppError::database(sqlite3_errmsg(connection)));
}

std::string_view kind_name(int kind)
{
    switch (kind) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
    }
}

// The variant's type picks the overload. SQLITE_TRANSIENT makes SQLite copy text and blobs during
// the call, so the caller's views need not outlive it.
int bind_value(sqlite3_stmt* statement, int index, SqlValue const& value)
{
    struct Binder {
        sqlite3_stmt* statement;
        int index;
        int operator()(std::nullptr_t) const { return sqlite3_bind_null(statement, index); }
        int operator()(std::int64_t number) const { return sqlite3_bind_int64(statement, index, number); }
        int operator()(std::string_view text) const
        {
            return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        int operator()(std::span<std::uint8_t const> bytes) const
        {
            // A null pointer would bind NULL; an empty blob stays an empty blob.
            static constexpr std::uint8_t kEmpty = 0;
            return sqlite3_bind_blob64(statement, index, bytes.empty() ? &kEmpty : bytes.data(), bytes.size(), SQLITE_TRANSIENT);
        }
    };
    return std::visit(Binder { statement, index }, value);
}

}

// A statement without a flag is finalized. A kept one is reset, which ends its read, and its
// bindings are cleared before the flag frees it for the next user. The flag must therefore outlive
// the statement.
void Statement::Finalizer::operator()(sqlite3_stmt* statement) const noexcept
{
    if (in_use == nullptr) {
        sqlite3_finalize(statement);
        return;
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    *in_use = false;
}

Statement::Statement(sqlite3* connection, sqlite3_stmt* statement, Finalizer finalizer)
    : m_connection(connection)
    , m_statement(statement, finalizer)
{
}

// True means a row is ready to read, false that the statement has run to its end.
Result<bool> Statement::step()
{
    int const status = sqlite3_step(m_statement.get());
    if (status == SQLITE_ROW)
        return true;
    if (status == SQLITE_DONE)
        return false;
    return sqlite_failure(m_connection);
}

bool Statement::is_null(int column) const
{
    return sqlite3_column_type(m_statement.get(), column) == SQLITE_NULL;
}

// SQLite would quietly convert a mismatched value, for instance the text "abc" to the integer 0;
// this turns the mismatch into an error. It must run before the value is fetched, since fetching
// may convert it.
Result<void> Statement::expect_kind(int column, int kind) const
{
    int const found = sqlite3_column_type(m_statement.get(), column);
    if (found == kind)
        return {};
    char const* name = sqlite3_column_name(m_statement.get(), column);
    return fail(AppError::database(fmt::format("Invalid column type {} at index: {}, name: {}", kind_name(found), column, name ? name : "")));
}

Result<std::string> Statement::text(int column) const
{
    TRY(expect_kind(column, SQLITE_TEXT));
    // The text is fetched before its size, so the size is that of the UTF-8 form. Using the size
    // keeps any zero bytes inside the text.
    auto const* bytes = reinterpret_cast<char const*>(sqlite3_column_text(m_statement.get(), column));
    return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(m_statement.get(), column)));
}

Result<std::optional<std::string>> Statement::optional_text(int column) const
{
    if (is_null(column))
        return std::nullopt;
    return TRY(text(column));
}

Result<std::int64_t> Statement::int64(int column) const
{
    TRY(expect_kind(column, SQLITE_INTEGER));
    return sqlite3_column_int64(m_statement.get(), column);
}

Result<std::uint32_t> Statement::uint32(int column) const
{
    auto const number = TRY(int64(column));
    // 4294967295 is accepted, while -1 and 4294967296 are errors; a bare cast would wrap them to
    // other numbers.
    if (number < 0 || number > std::numeric_limits<std::uint32_t>::max())
        return fail(AppError::database(fmt::format("Integer {} out of range at index {}", number, column)));
    return static_cast<std::uint32_t>(number);
}

Result<std::optional<std::vector<std::uint8_t>>> Statement::optional_blob(int column) const
{
    if (is_null(column))
        return std::nullopt;
    TRY(expect_kind(column, SQLITE_BLOB));
    // SQLite returns a null pointer for a zero-length blob. With size 0 that makes an empty
    // vector, which stays distinct from the nullopt of a NULL column.
    auto const* bytes = static_cast<std::uint8_t const*>(sqlite3_column_blob(m_statement.get(), column));
    auto const size = static_cast<std::size_t>(sqlite3_column_bytes(m_statement.get(), column));
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

void Connection::Closer::operator()(sqlite3* handle) const noexcept
{
    // With statements still unfinalized, this form puts off the real closing until the last of
    // them is gone.
    sqlite3_close_v2(handle);
}

Result<Connection> Connection::open(std::filesystem::path const& path)
{
    sqlite3* handle = nullptr;
    int const status = sqlite3_open_v2(path.c_str(), &handle, kOpenFlags, nullptr);
    // SQLite usually hands out a handle even when opening fails, so it gets its owner before any
    // check and is closed on each error path.
    Connection connection(handle);
    // Without a handle there is no connection to ask for a message, so the text comes from the
    // status code.
    if (!handle)
        return fail(AppError::database(sqlite3_errstr(status)));
    if (status != SQLITE_OK)
        return sqlite_failure(handle);
    if (sqlite3_busy_timeout(handle, kBusyTimeoutMs) != SQLITE_OK)
        return sqlite_failure(handle);
    return connection;
}

Result<void> Connection::execute(std::string_view sql)
{
    if (!m_handle)
        return fail(AppError::database(kClosedText));
    // sqlite3_exec needs zero-terminated text, which a string_view does not promise. It runs
    // several statements separated by semicolons, and any rows are discarded.
    if (sqlite3_exec(handle(), std::string(sql).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqlite_failure(handle());
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql, std::initializer_list<SqlValue> parameters)
{
    if (!m_handle)
        return fail(AppError::database(kClosedText));
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
        return sqlite_failure(handle());
    // The statement gets its owner before binding, so a failed bind still finalizes it.
    Statement statement(handle(), raw, {});
    TRY(bind(raw, parameters));
    return statement;
}

Result<Statement> Connection::prepare_kept(std::string_view sql, std::initializer_list<SqlValue> parameters)
{
    if (!m_handle)
        return fail(AppError::database(kClosedText));
    auto kept = m_kept.find(sql);
    if (kept == m_kept.end()) {
        sqlite3_stmt* raw = nullptr;
        // The persistent flag tells SQLite that the statement will be held for long and used
        // again.
        if (sqlite3_prepare_v3(handle(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK)
            return sqlite_failure(handle());
        kept = m_kept.emplace(std::string(sql), KeptStatement { .statement { raw, {} } }).first;
    } else if (kept->second.in_use) {
        // The same SQL is already being stepped, perhaps by an outer loop. Sharing its statement
        // would disturb that read, so this call gets one of its own that is finalized after use.
        return prepare(sql, parameters);
    }
    kept->second.in_use = true;
    // From here the finalizer gives the statement back, also when binding fails below.
    Statement statement(handle(), kept->second.statement.get(), { .in_use = &kept->second.in_use });
    TRY(bind(statement.m_statement.get(), parameters));
    return statement;
}

// SQLite numbers parameters from 1. Those left without a value read as NULL, in kept statements
// too, since their old bindings were cleared on return.
Result<void> Connection::bind(sqlite3_stmt* statement, std::initializer_list<SqlValue> parameters)
{
    int index = 1;
    for (auto const& parameter : parameters) {
        if (bind_value(statement, index++, parameter) != SQLITE_OK)
            return sqlite_failure(handle());
    }
    return {};
}

Result<std::int64_t> Connection::run(std::string_view sql, std::initializer_list<SqlValue> parameters)
{
    auto statement = TRY(prepare(sql, parameters));
    // A statement takes full effect only when stepped to its end; rows it yields are ignored.
    while (TRY(statement.step())) { }
    // SQLite counts the rows of the latest INSERT, UPDATE or DELETE, so the number says nothing
    // about other kinds of statement.
    return sqlite3_changes64(handle());
}

// Does nothing on a closed connection or outside a transaction, and a failed rollback is not
// reported.
void Connection::roll_back()
{
    // SQLite may have ended the transaction itself (after a full disk, for instance).
    if (m_handle && !sqlite3_get_autocommit(handle()))
        (void)execute("ROLLBACK");
}

// To be called outside a transaction, where SQLite ignores a change to foreign_keys. That setting,
// like synchronous and busy_timeout, belongs to the connection and not to the file, so each new
// connection needs it. The first failure stops the rest.
Result<void> configure_connection(Connection& connection)
{
    TRY(set_pragma(connection, "journal_mode", "WAL"));
    TRY(set_pragma(connection, "synchronous", "NORMAL"));
    TRY(set_pragma(connection, "foreign_keys", "ON"));
    TRY(set_pragma(connection, "busy_timeout", "5000"));
    return {};
}

Result<void> set_pragma(Connection& connection, std::string_view name, std::string_view value)
{
    // Names and values are the core's own constants, never outside input.
    auto statement = TRY(connection.prepare(fmt::format("PRAGMA {} = {}", name, value)));
    while (TRY(statement.step())) { }
    return {};
}

}
