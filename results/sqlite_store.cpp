#include "results/sqlite_store.h"

#include "platform/system.h"
#include "results/record_columns.h"

#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>

namespace results {

namespace {

// Every column of a record, and whether the line's server still waits for it.
std::string create_table_sql() {
    std::string sql = "CREATE TABLE units (";
    for (const column& c : record_columns()) {
        sql += c.name;
        sql += c.integer ? " INTEGER" : " TEXT";
        sql += std::string(c.name) == "record_id" ? " PRIMARY KEY, " : ", ";
    }
    return sql + "upload_pending INTEGER NOT NULL DEFAULT 0);"
                 "CREATE INDEX units_started ON units(started_ms);"
                 "CREATE INDEX units_pending ON units(upload_pending) WHERE upload_pending = 1;";
}

class statement {
  public:
    statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr) != SQLITE_OK)
            s_ = nullptr;
    }
    ~statement() { sqlite3_finalize(s_); }
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;
    sqlite3_stmt* get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }

  private:
    sqlite3_stmt* s_ = nullptr;
};

std::string message(sqlite3* db, const std::string& doing) {
    return doing + ": " + sqlite3_errmsg(db);
}

bool exec(sqlite3* db, const std::string& sql, std::string& error, const std::string& doing) {
    char* text = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &text) == SQLITE_OK)
        return true;
    error = doing + ": " + (text ? text : sqlite3_errmsg(db));
    sqlite3_free(text);
    return false;
}

void bind(sqlite3_stmt* s, int at, const field& f) {
    if (const auto* i = std::get_if<std::int64_t>(&f))
        sqlite3_bind_int64(s, at, *i);
    else if (const auto* t = std::get_if<std::string>(&f))
        sqlite3_bind_text(s, at, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(s, at);
}

field column_field(sqlite3_stmt* s, int at) {
    switch (sqlite3_column_type(s, at)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(s, at);
    case SQLITE_NULL:
        return {};
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, at));
        return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, at)));
    }
    }
}

std::unique_ptr<sqlite3, decltype(&sqlite3_close)> open_db(const std::string& path, int flags,
                                                           std::string& error) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> owned(db, sqlite3_close);
    if (rc != SQLITE_OK) {
        error = path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        owned.reset();
    }
    return owned;
}

} // namespace

std::string default_results_path() {
    return platform::user_data_folder() + "/testap/results.db";
}

std::unique_ptr<sqlite_store> sqlite_store::open(const std::string& path, std::string& error) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            error = "cannot make the folder " + folder.string() + ": " + ec.message();
            return nullptr;
        }
    }
    auto db = open_db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    if (!db)
        return nullptr;
    if (sqlite3_db_readonly(db.get(), "main") == 1) {
        error = path + " is read-only";
        return nullptr;
    }
    std::unique_ptr<sqlite_store> store(new sqlite_store(db.release()));
    sqlite3_busy_timeout(store->db_, 5000);
    if (!store->prepare_schema(error)) {
        error = path + ": " + error;
        return nullptr;
    }
    return store;
}

std::unique_ptr<sqlite_store> sqlite_store::open_existing(const std::string& path,
                                                          std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = path + ": no results yet (the file does not exist)";
        return nullptr;
    }
    auto db = open_db(path, SQLITE_OPEN_READONLY, error);
    if (!db)
        return nullptr;
    std::unique_ptr<sqlite_store> store(new sqlite_store(db.release()));
    sqlite3_busy_timeout(store->db_, 5000);
    statement version(store->db_, "PRAGMA user_version");
    if (!version || sqlite3_step(version.get()) != SQLITE_ROW) {
        error = message(store->db_, path);
        return nullptr;
    }
    if (sqlite3_column_int(version.get(), 0) != schema_version) {
        error = path + ": not a results file of this version";
        return nullptr;
    }
    return store;
}

sqlite_store::~sqlite_store() {
    sqlite3_close(db_);
}

bool sqlite_store::prepare_schema(std::string& error) {
    // A damaged or foreign file fails here, before anything is written to it: even the switch
    // to WAL rewrites the file's header.
    int found = 0;
    {
        // Finished before the switch to WAL, which no open statement may see.
        statement version(db_, "PRAGMA user_version");
        if (!version || sqlite3_step(version.get()) != SQLITE_ROW) {
            error = message(db_, "cannot read it");
            return false;
        }
        found = sqlite3_column_int(version.get(), 0);
    }
    if (found > schema_version) {
        error = "written by a newer version of testap (schema " + std::to_string(found) + ")";
        return false;
    }
    if (found < schema_version) {
        statement tables(db_, "SELECT count(*) FROM sqlite_master");
        if (!tables || sqlite3_step(tables.get()) != SQLITE_ROW ||
            sqlite3_column_int(tables.get(), 0) != 0) {
            error = "not a results file (it holds other tables)";
            return false;
        }
    }
    if (!exec(db_, "PRAGMA journal_mode=WAL", error, "cannot use it") ||
        !exec(db_, "PRAGMA synchronous=FULL", error, "cannot use it"))
        return false;
    if (found == schema_version)
        return true;
    return exec(db_,
                "BEGIN IMMEDIATE;" + create_table_sql() +
                    "PRAGMA user_version = " + std::to_string(schema_version) + ";COMMIT;",
                error, "cannot make the tables");
}

bool sqlite_store::insert(const unit_record& r, bool upload, std::string& error) {
    const std::vector<field> fields = fields_of(r);
    std::string marks;
    for (std::size_t i = 0; i <= fields.size(); ++i)
        marks += i ? ",?" : "?";
    statement s(db_, "INSERT OR IGNORE INTO units (" + column_list() +
                         ", upload_pending) VALUES (" + marks + ")");
    if (!s) {
        error = message(db_, "cannot store the record");
        return false;
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
        bind(s.get(), static_cast<int>(i + 1), fields[i]);
    sqlite3_bind_int(s.get(), static_cast<int>(fields.size() + 1), upload ? 1 : 0);
    // One statement is one transaction: the record is in the file whole, or not at all.
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
        error = message(db_, "cannot store the record");
        return false;
    }
    return true;
}

bool sqlite_store::read_where(const char* where, std::int64_t arg, std::vector<unit_record>& out,
                              std::string& error) const {
    statement s(db_, "SELECT " + column_list() + " FROM units WHERE " + where);
    if (!s) {
        error = message(db_, "cannot read the records");
        return false;
    }
    sqlite3_bind_int64(s.get(), 1, arg);
    const int n = static_cast<int>(record_columns().size());
    std::vector<field> fields(static_cast<std::size_t>(n));
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        for (int i = 0; i < n; ++i)
            fields[static_cast<std::size_t>(i)] = column_field(s.get(), i);
        auto r = record_from(fields);
        if (!r) {
            error = "a record in the file is not one this program wrote";
            return false;
        }
        out.push_back(std::move(*r));
    }
    if (rc != SQLITE_DONE) {
        error = message(db_, "cannot read the records");
        return false;
    }
    return true;
}

bool sqlite_store::read(std::int64_t since_ms, std::vector<unit_record>& out,
                        std::string& error) const {
    return read_where("started_ms >= ?1 ORDER BY started_ms, record_id", since_ms, out, error);
}

bool sqlite_store::pending_upload(std::size_t limit, std::vector<unit_record>& out,
                                  std::string& error) const {
    return read_where("upload_pending = 1 ORDER BY started_ms, record_id LIMIT ?1",
                      static_cast<std::int64_t>(limit), out, error);
}

bool sqlite_store::mark_uploaded(const std::string& record_id, std::string& error) {
    statement s(db_, "UPDATE units SET upload_pending = 0 WHERE record_id = ?1");
    if (!s) {
        error = message(db_, "cannot mark the record sent");
        return false;
    }
    sqlite3_bind_text(s.get(), 1, record_id.data(), static_cast<int>(record_id.size()),
                      SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
        error = message(db_, "cannot mark the record sent");
        return false;
    }
    return true;
}

std::int64_t sqlite_store::pending_count() const {
    statement s(db_, "SELECT count(*) FROM units WHERE upload_pending = 1");
    return s && sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : 0;
}

day_count sqlite_store::count(const std::string& station, std::int64_t from_ms,
                              std::int64_t to_ms) const {
    day_count c;
    statement s(db_, "SELECT count(*), coalesce(sum(passed), 0) FROM units WHERE station = ?1 "
                     "AND started_ms >= ?2 AND started_ms < ?3");
    if (!s)
        return c;
    sqlite3_bind_text(s.get(), 1, station.data(), static_cast<int>(station.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int64(s.get(), 2, from_ms);
    sqlite3_bind_int64(s.get(), 3, to_ms);
    if (sqlite3_step(s.get()) == SQLITE_ROW) {
        c.tested = sqlite3_column_int(s.get(), 0);
        c.passed = sqlite3_column_int(s.get(), 1);
        c.failed = c.tested - c.passed;
    }
    return c;
}

} // namespace results
