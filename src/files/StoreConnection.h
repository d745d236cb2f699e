#pragma once

#include "core/Result.h"
#include "files/StoredTextCheck.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace files {

// One open store database: the SQLite connection and the statements prepared
// on it, each SQL text once. Used only on the store's queue.
class StoreConnection {
public:
    // Opens the file for reading and writing, creating it when missing, with a
    // 3 s busy timeout and the journal settings of the store.
    static core::Result<std::unique_ptr<StoreConnection>> open(const std::filesystem::path& file);
    ~StoreConnection();
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    SQLite::Database& database() { return *m_database; }

    // The statement of this SQL text, prepared on first use and ready to bind.
    // Throws SQLite::Exception when the text doesn't prepare.
    SQLite::Statement& statement(const std::string& sql);

    // What is known of the data texts in this connection's file.
    StoredTextCheck& textCheck() { return m_textCheck; }

private:
    explicit StoreConnection(std::unique_ptr<SQLite::Database> database);

    std::unique_ptr<SQLite::Database> m_database;
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> m_statements;
    StoredTextCheck m_textCheck;
};

// Hands out a cached statement and resets it when the scope ends, so that no
// half-read statement keeps a read transaction open.
class ScopedStatement {
public:
    ScopedStatement(StoreConnection& connection, const std::string& sql);
    ~ScopedStatement();
    ScopedStatement(const ScopedStatement&) = delete;
    ScopedStatement& operator=(const ScopedStatement&) = delete;

    SQLite::Statement* operator->() { return &m_statement; }
    SQLite::Statement& operator*() { return m_statement; }

private:
    SQLite::Statement& m_statement;
};

// The integer a pragma answers; nothing when it answers none or fails.
std::optional<std::int64_t> pragmaInteger(StoreConnection& connection, const std::string& pragma);

} // namespace files
