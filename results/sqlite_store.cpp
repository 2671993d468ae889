/*
 * Keeps test records in one SQLite file, and answers questions about them from that file. A writer
 * opens it with `open`, which makes or upgrades the tables under a write lock before it hands the
 * store out; a reader uses `open_existing`, which leaves the schema alone and instead builds a
 * select list that fills in what an older file lacks. `record_columns()` gives the order of
 * columns for creating, inserting and reading alike, so fields are matched by position. Failures
 * travel back as a false or null result with the reason in `error`, and a few lookups answer with
 * an empty or zero value instead.
 */
#include "results/sqlite_store.h"
#include "platform/utf8_path.h"

#include "platform/system.h"
#include "results/record_columns.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sqlite3.h>
#include <thread>

namespace results {

namespace {

// Each plan's text once, by its checksum: any record can be read against the plan that judged it.
constexpr const char* plans_table_sql =
    "CREATE TABLE IF NOT EXISTS plans (checksum TEXT PRIMARY KEY, name TEXT, text TEXT);";
// The units tested more than once, few among many: the report finds each one's latest test
// from them without a pass over every record.
constexpr const char* retested_index_sql =
    "CREATE INDEX IF NOT EXISTS units_retested ON units(unit_serial) WHERE retest > 0;";

// Every column of a record, and whether the line's server still waits for it.
std::string create_table_sql() {
    // Each column ends in a comma and a space because `upload_pending` always follows the last
    // one. The primary key on `record_id` is what lets `insert_record` ignore a record that is
    // stored already.
    std::string sql = "CREATE TABLE IF NOT EXISTS units (";
    for (const column& c : record_columns()) {
        sql += c.name;
        sql += c.integer ? " INTEGER" : " TEXT";
        sql += std::string(c.name) == "record_id" ? " PRIMARY KEY, " : ", ";
    }
    return sql +
           "upload_pending INTEGER NOT NULL DEFAULT 0);"
           "CREATE INDEX IF NOT EXISTS units_started ON units(started_ms);"
           "CREATE INDEX IF NOT EXISTS units_serial ON units(unit_serial);"
           "CREATE INDEX IF NOT EXISTS units_pending ON units(upload_pending) "
           "WHERE upload_pending = 1;" +
           std::string(plans_table_sql);
}

// Version 1 to 2: the new columns, and an outcome for every old record from what it holds
// (it passed, or it failed: version 1 knew nothing else).
constexpr const char* upgrade_1_to_2 =
    "ALTER TABLE units ADD COLUMN outcome TEXT;"
    "ALTER TABLE units ADD COLUMN plan TEXT;"
    "ALTER TABLE units ADD COLUMN plan_checksum TEXT;"
    "ALTER TABLE units ADD COLUMN source TEXT;"
    "UPDATE units SET outcome = CASE passed WHEN 1 THEN 'PASS' ELSE 'FAIL' END, plan = '', "
    "plan_checksum = '', source = '';";

// Version 2 to 3: what the station knew of the unit, its retests and its switch faults. Old
// records were nobody's retest and name no serial, operator or work order.
constexpr const char* upgrade_2_to_3 =
    "ALTER TABLE units ADD COLUMN program_version TEXT;"
    "ALTER TABLE units ADD COLUMN unit_serial TEXT;"
    "ALTER TABLE units ADD COLUMN operator_name TEXT;"
    "ALTER TABLE units ADD COLUMN work_order TEXT;"
    "ALTER TABLE units ADD COLUMN retest INTEGER;"
    "ALTER TABLE units ADD COLUMN previous_outcome TEXT;"
    "ALTER TABLE units ADD COLUMN switch_faults TEXT;"
    "UPDATE units SET program_version = '', unit_serial = '', operator_name = '', "
    "work_order = '', retest = 0, previous_outcome = '', switch_faults = '[]';"
    "CREATE INDEX IF NOT EXISTS units_serial ON units(unit_serial);";

// The columns of a file of an earlier version, each missing one as the upgrade would fill it.
std::string select_list_of(sqlite3* db);
std::set<std::string> columns_of(sqlite3* db);

// Owns one prepared statement and finalizes it when the scope ends, on early returns too. SQL that
// does not prepare leaves it null, so it must be tested before use; the reason is then still on
// the connection for `message`. It cannot be copied, since two owners would finalize the same
// statement twice.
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

// SQLite keeps only the latest error of a connection, so this has to be called straight after the
// call that failed, before another one on the same connection replaces it.
std::string message(sqlite3* db, const std::string& doing) {
    return doing + ": " + sqlite3_errmsg(db);
}

// `table_info` gives a row per column with its name at index 1. A file without a `units` table
// gives no rows, and so an empty set, not an error.
std::set<std::string> columns_of(sqlite3* db) {
    std::set<std::string> present;
    statement info(db, "PRAGMA table_info(units)");
    while (info && sqlite3_step(info.get()) == SQLITE_ROW)
        if (const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1)))
            present.insert(name);
    return present;
}

// Within one schema version, a later build may add columns and tables an earlier one neither
// reads nor needs: both keep using the file. What this build adds that the file lacks.
std::string additions_for(sqlite3* db) {
    // The columns are compared as they stand at the moment of the call, so in an upgrade this must
    // run after the upgrade's own steps; otherwise it would add a column a second time, which
    // SQLite refuses. The table and index statements at the end say IF NOT EXISTS and may be
    // repeated.
    const std::set<std::string> present = columns_of(db);
    std::string sql;
    for (const column& c : record_columns())
        if (!present.contains(c.name))
            sql += std::string("ALTER TABLE units ADD COLUMN ") + c.name +
                   (c.integer ? " INTEGER;" : " TEXT;");
    return sql + plans_table_sql + retested_index_sql;
}

// A query that cannot be prepared or stepped counts as no table.
bool has_plans_table(sqlite3* db) {
    statement plans(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'plans'");
    return plans && sqlite3_step(plans.get()) == SQLITE_ROW;
}

// Covers columns and the plans table but not the index, because a reader also asks this and its
// answers do not depend on an index. `prepare_schema` asks `lacks_indexes` as well.
bool lacks_additions(sqlite3* db) {
    const std::set<std::string> present = columns_of(db);
    for (const column& c : record_columns())
        if (!present.contains(c.name))
            return true;
    return !has_plans_table(db);
}

// A failed lookup counts as lacking the index: the work that follows creates it only if it does
// not exist, so a needless attempt changes nothing.
bool lacks_indexes(sqlite3* db) {
    statement index(db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = "
                        "'units_retested'");
    return !index || sqlite3_step(index.get()) != SQLITE_ROW;
}

std::string select_list_of(sqlite3* db) {
    const std::set<std::string> present = columns_of(db);
    std::string out;
    // The order must stay that of `record_columns()`, since `read_where` takes the values by
    // position.
    for (const column& c : record_columns()) {
        const std::string name = c.name;
        std::string expression = name;
        // The outcome is worked out from `passed`, which version 1 has: a row with `passed` 1
        // reads as PASS, one with 0 or NULL as FAIL. Switch faults read as an empty JSON array,
        // other missing columns as 0 or empty text.
        if (!present.contains(name))
            expression = name == "outcome" ? "CASE passed WHEN 1 THEN 'PASS' ELSE 'FAIL' END"
                         : name == "switch_faults" ? "'[]'"
                         : c.integer               ? "0"
                                                   : "''";
        // The alias gives a computed value its column's name, so that a WHERE clause or an outer
        // query can name the column whether or not the file has it.
        out += (out.empty() ? "" : ", ") + expression + " AS " + name;
    }
    return out;
}

// Runs one or more statements separated by semicolons and stops at the first that fails. Those
// before it stay in effect unless the caller holds a transaction, which is why the schema steps
// run inside one.
bool exec(sqlite3* db, const std::string& sql, std::string& error, const std::string& doing) {
    char* text = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &text) == SQLITE_OK)
        return true;
    error = doing + ": " + (text ? text : sqlite3_errmsg(db));
    // SQLite allocated the text, so SQLite's own function must release it; a null pointer is
    // allowed.
    sqlite3_free(text);
    return false;
}

// Switching a new file to WAL takes its exclusive lock without waiting in the busy handler when
// another process is switching it too (either would deadlock the other), so it is retried here.
bool use_wal(sqlite3* db, std::string& error) {
    // A steady clock keeps the five seconds true when the system time is set meanwhile.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            return true;
        // The low byte of an extended result code is its primary code: SQLITE_BUSY_RECOVERY is
        // 261, and 261 & 0xff is 5, SQLITE_BUSY. Anything other than busy will not pass by
        // waiting, so it ends the loop at once.
        if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() > give_up) {
            error = message(db, "cannot use it");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Gives 0 for a file that never had a version set, such as a new one, and -1 with `error` filled
// when the file cannot be read. Opening a database reads little or nothing of it, so this is where
// a damaged file or a missing permission first shows.
int user_version(sqlite3* db, std::string& error) {
    statement version(db, "PRAGMA user_version");
    if (!version || sqlite3_step(version.get()) != SQLITE_ROW) {
        error = message(db, "cannot read it");
        return -1;
    }
    return sqlite3_column_int(version.get(), 0);
}

// Marks are numbered from 1, not 0. The text is bound as SQLITE_TRANSIENT, so SQLite takes its own
// copy and the field need not outlive the call. A field holding neither a number nor text is
// stored as NULL.
void bind(sqlite3_stmt* s, int at, const field& f) {
    if (const auto* i = std::get_if<std::int64_t>(&f))
        sqlite3_bind_int64(s, at, *i);
    else if (const auto* t = std::get_if<std::string>(&f))
        sqlite3_bind_text(s, at, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(s, at);
}

// The type of the stored value decides, not the declared type of the column: SQLite lets the two
// differ from row to row.
field column_field(sqlite3_stmt* s, int at) {
    switch (sqlite3_column_type(s, at)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(s, at);
    case SQLITE_NULL:
        return {};
    default: {
        // The text is fetched before its length is asked for, as fetching may convert the value
        // and change the byte count. Taking the length from SQLite also keeps text with a zero
        // byte inside whole.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, at));
        return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, at)));
    }
    }
}

std::unique_ptr<sqlite3, decltype(&sqlite3_close)> open_db(const std::string& path, int flags,
                                                           std::string& error) {
    // A failed open usually still gives a handle, which holds the error text and has to be closed.
    // It is therefore owned before the result is looked at, and the message is read before the
    // reset closes it.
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

namespace {

// "file:" and the path with what a URI would take for its own escaped: a file opened so, read
// only and never locked.
std::string immutable_uri(const std::string& path) {
    std::string uri = "file:";
    for (const char c : path) {
        // A percent sign would start an escape, a question mark the parameters and a hash the
        // fragment. "/data/a#1.db" becomes "file:/data/a%231.db?immutable=1".
        if (c == '%' || c == '?' || c == '#') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            uri += hex;
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

// No station has the file open: WAL mode keeps its log beside the file while it is open.
bool no_log_beside(const std::string& path) {
    std::error_code ec;
    return !std::filesystem::exists(platform::utf8_path(path + "-wal"), ec) &&
           !std::filesystem::exists(platform::utf8_path(path + "-shm"), ec);
}

} // namespace

// A snapshot to compare with a later one: size, time of the last write and whether a log lies
// beside the file. A size or time that cannot be read takes the fixed value the library gives on
// an error, so a file that vanishes no longer equals its earlier state.
sqlite_store::file_state sqlite_store::file_state_of(const std::string& path) {
    std::error_code ec;
    const auto where = platform::utf8_path(path);
    file_state s;
    s.size = std::filesystem::file_size(where, ec);
    s.written = std::filesystem::last_write_time(where, ec).time_since_epoch().count();
    s.log = !no_log_beside(path);
    return s;
}

std::string default_results_path() {
    const char sep = platform::path_separator();
    return platform::user_data_folder() + sep + "testap" + sep + "results.db";
}

// Opens the file for writing and makes it, its folder and its tables where they are missing. The
// store is returned only once the schema is ready; on a failure before that the connection is
// closed and null comes back with the reason.
std::unique_ptr<sqlite_store> sqlite_store::open(const std::string& path, std::string& error) {
    const std::filesystem::path folder = platform::utf8_path(path).parent_path();
    std::error_code ec;
    // A bare file name such as "results.db" has an empty parent path, and there is no folder to
    // make.
    if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            error = "cannot make the folder " + platform::utf8_of_path(folder) + ": " +
                    platform::path_problem(folder, ec);
            return nullptr;
        }
    }
    auto db = open_db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    if (!db)
        return nullptr;
    // SQLite falls back to read-only access when a file it was asked to open for writing is
    // write-protected, and reports success. Without this question the trouble would show only at
    // the first write.
    if (sqlite3_db_readonly(db.get(), "main") == 1) {
        error = path + " is read-only";
        return nullptr;
    }
    // From here the store owns the connection and its destructor closes it, on the failing path
    // below too.
    std::unique_ptr<sqlite_store> store(new sqlite_store(db.release()));
    // Lets a statement wait up to five seconds for another process's lock. It must be set before
    // the schema is prepared, where several instances may want the write lock at once.
    sqlite3_busy_timeout(store->db_, 5000);
    if (!store->prepare_schema(error)) {
        error = path + ": " + error;
        return nullptr;
    }
    return store;
}

// Opens a file for reading only. When the ordinary way fails at the first read and no log lies
// beside the file, it is opened again as an immutable file, and its state is remembered so that
// later reads can tell whether it changed.
std::unique_ptr<sqlite_store> sqlite_store::open_existing(const std::string& path,
                                                          std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(platform::utf8_path(path), ec)) {
        error = path + ": no results yet (the file does not exist)";
        return nullptr;
    }
    auto db = open_db(path, SQLITE_OPEN_READONLY, error);
    if (!db)
        return nullptr;
    std::unique_ptr<sqlite_store> store(new sqlite_store(db.release()));
    sqlite3_busy_timeout(store->db_, 5000);
    std::string why;
    // The first real read, and so the test of whether the read-only connection works at all.
    int found = user_version(store->db_, why);
    if (found < 0) {
        // A reader of a WAL file needs its log and shared-memory index beside it, and makes
        // them when they are not there: without write access to the folder it cannot. With
        // no log beside it no station has the file open, and the file alone is all there is;
        // with one, reading the file alone would give old or torn records, so it is refused.
        if (!no_log_beside(path)) {
            error = path + ": cannot be read while a station writes it, without write access to " +
                    "its folder (" + why + ")";
            return nullptr;
        }
        auto as_is = open_db(immutable_uri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, error);
        if (!as_is)
            return nullptr;
        store.reset(new sqlite_store(as_is.release()));
        // Taken before any record is read, so that every later change counts: `changed_while_read`
        // compares against this state after each completed read.
        store->unwatched_ = file_state_of(path);
        found = user_version(store->db_, why);
    }
    if (found < 0) {
        error = path + ": " + why;
        return nullptr;
    }
    // Read as it stands, whatever its version: reading never changes a file, which stations
    // of an earlier version may still be writing. What it lacks reads as the upgrade fills it.
    if (found > schema_version || found == 0) {
        error = path + ": not a results file of this version";
        return nullptr;
    }
    // Left empty for a complete file, in which case the plain column list is used.
    if (found < schema_version || lacks_additions(store->db_))
        store->select_list_ = select_list_of(store->db_);
    store->has_plans_ = has_plans_table(store->db_);
    store->path_ = path;
    return store;
}

// `sqlite3_close` refuses while a prepared statement is still open. The methods here keep theirs
// in local `statement` objects, so none is left by the time the store goes.
sqlite_store::~sqlite_store() {
    sqlite3_close(db_);
}

bool sqlite_store::prepare_schema(std::string& error) {
    // A damaged or foreign file fails here, before anything is written to it: even the switch
    // to WAL rewrites the file's header.
    const int found = user_version(db_, error);
    if (found < 0)
        return false;
    if (found > schema_version) {
        error = "written by a newer version of testap (schema " + std::to_string(found) + ")";
        return false;
    }
    if (found == 0 && !holds_no_tables(error))
        return false;
    // WAL mode is kept in the file, but `synchronous` belongs to the connection and must be set at
    // every open. With FULL, each commit is synced to disk before it returns.
    if (!use_wal(db_, error) || !exec(db_, "PRAGMA synchronous=FULL", error, "cannot use it"))
        return false;
    // The usual case for a file in use: nothing to add, so no write lock is taken and no other
    // station has to wait.
    if (found == schema_version && !lacks_additions(db_) && !lacks_indexes(db_))
        return true;
    // Other instances may be at the same point: the write lock decides, and whoever comes
    // second finds the work done.
    if (!exec(db_, "BEGIN IMMEDIATE", error, "cannot make the tables"))
        return false;
    if (!make_or_upgrade(error)) {
        exec(db_, "ROLLBACK", error, "cannot make the tables");
        return false;
    }
    return exec(db_, "COMMIT", error, "cannot make the tables");
}

// A file with tables but no version of ours is someone else's, unless another instance has
// just made it ours.
bool sqlite_store::holds_no_tables(std::string& error) {
    bool empty = false;
    {
        // The inner scope matters: the statement stops at its row and would keep its read snapshot
        // open. Finalizing it first lets the version read below see what another instance has
        // committed meanwhile.
        statement tables(db_, "SELECT count(*) FROM sqlite_master");
        empty = tables && sqlite3_step(tables.get()) == SQLITE_ROW &&
                sqlite3_column_int(tables.get(), 0) == 0;
    }
    if (empty || user_version(db_, error) == schema_version)
        return true;
    error = "not a results file (it holds other tables)";
    return false;
}

bool sqlite_store::make_or_upgrade(std::string& error) {
    // Read again, now under the write lock, since the version seen before the lock may be out of
    // date. Of two stations starting on one new file both may see 0; the second waits for the
    // lock, then finds the current version and adds only what is lacking.
    const int found = user_version(db_, error);
    if (found < 0)
        return false;
    if (found == schema_version)
        return exec(db_, additions_for(db_), error, "cannot upgrade it");
    if (found == 0 && !holds_no_tables(error))
        return false;
    // Steps are chained from the version found: a version 1 file goes through both upgrades, a
    // version 2 file through the second alone. Any other version leaves the text empty and is
    // refused below.
    const std::string steps = found == 0   ? create_table_sql()
                              : found == 1 ? std::string(upgrade_1_to_2) + upgrade_2_to_3
                              : found == 2 ? std::string(upgrade_2_to_3)
                                           : std::string();
    if (steps.empty()) {
        error = "written by another version of testap (schema " + std::to_string(found) + ")";
        return false;
    }
    if (!exec(db_, steps, error, found == 0 ? "cannot make the tables" : "cannot upgrade it"))
        return false;
    // The additions are worked out only now, from the table the steps have left. The version
    // number is set last and in the same transaction, so a file never carries it without the
    // tables that belong to it.
    return exec(
        db_, additions_for(db_) + "PRAGMA user_version = " + std::to_string(schema_version) + ";",
        error, found == 0 ? "cannot make the tables" : "cannot upgrade it");
}

// Stores the plan's text under its checksum; a checksum already present keeps its first text. A
// record without a checksum or text has nothing to keep, which counts as success. It opens no
// transaction of its own and relies on the one `insert` holds.
bool sqlite_store::keep_plan(const unit_record& r, std::string& error) {
    if (r.plan_checksum.empty() || r.plan_text.empty())
        return true;
    statement s(db_, "INSERT OR IGNORE INTO plans (checksum, name, text) VALUES (?1, ?2, ?3)");
    if (!s) {
        error = message(db_, "cannot store the plan");
        return false;
    }
    sqlite3_bind_text(s.get(), 1, r.plan_checksum.data(), static_cast<int>(r.plan_checksum.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(s.get(), 2, r.plan.data(), static_cast<int>(r.plan.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s.get(), 3, r.plan_text.data(), static_cast<int>(r.plan_text.size()),
                      SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
        error = message(db_, "cannot store the plan");
        return false;
    }
    return true;
}

// Empty text answers for an unknown checksum, a file without the plans table and a failed read
// alike.
std::string sqlite_store::plan_text(const std::string& checksum) const {
    statement s(db_, "SELECT text FROM plans WHERE checksum = ?1");
    if (!s)
        return "";
    sqlite3_bind_text(s.get(), 1, checksum.data(), static_cast<int>(checksum.size()),
                      SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_ROW)
        return "";
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 0)))
                : "";
}

bool sqlite_store::insert(const unit_record& r, bool upload, std::string& error) {
    // The plan and the record are in the file together, or neither is.
    if (!exec(db_, "BEGIN IMMEDIATE", error, "cannot store the record"))
        return false;
    if (!keep_plan(r, error) || !insert_record(r, upload, error)) {
        // The rollback reports into a string of its own, so that `error` keeps the reason the
        // insert failed.
        std::string ignored;
        exec(db_, "ROLLBACK", ignored, "");
        return false;
    }
    return exec(db_, "COMMIT", error, "cannot store the record");
}

bool sqlite_store::insert_record(const unit_record& r, bool upload, std::string& error) {
    const std::vector<field> fields = fields_of(r);
    std::string marks;
    // One mark more than there are fields, the last for `upload_pending`: two fields give "?,?,?".
    for (std::size_t i = 0; i <= fields.size(); ++i)
        marks += i ? ",?" : "?";
    // `column_list()` and `fields_of` have to agree in order, because values are bound by
    // position. A record whose `record_id` is already in the file is ignored and still returns
    // true, so storing it twice is harmless and leaves the first row as it was.
    statement s(db_, "INSERT OR IGNORE INTO units (" + column_list() +
                         ", upload_pending) VALUES (" + marks + ")");
    if (!s) {
        error = message(db_, "cannot store the record");
        return false;
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
        bind(s.get(), static_cast<int>(i + 1), fields[i]);
    sqlite3_bind_int(s.get(), static_cast<int>(fields.size() + 1), upload ? 1 : 0);
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
        error = message(db_, "cannot store the record");
        return false;
    }
    return true;
}

// `where` is pasted into the SQL and may carry its own ORDER BY and LIMIT; it has exactly one
// value, `arg`, at ?1. Records are appended to `out`, and those read before an error in the middle
// stay there.
bool sqlite_store::read_where(const std::string& where, std::int64_t arg,
                              std::vector<unit_record>& out, std::string& error) const {
    statement s(db_, "SELECT " + (select_list_.empty() ? column_list() : select_list_) +
                         " FROM units WHERE " + where);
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
    // Checked only after the last row, so that it covers the whole read. The clear empties `out`
    // completely, including anything the caller had in it before.
    if (changed_while_read(error)) {
        out.clear();
        return false;
    }
    return true;
}

// Read without the locks, as the file alone: a station that began writing meanwhile may have
// changed what was read.
bool sqlite_store::changed_while_read(std::string& error) const {
    if (!unwatched_ || file_state_of(path_) == *unwatched_)
        return false;
    error = path_ + ": a station wrote to the file while it was read, without write access to " +
            "its folder: try again";
    return true;
}

bool sqlite_store::read(std::int64_t since_ms, bool include_recordings,
                        std::vector<unit_record>& out, std::string& error) const {
    // On an older file without a `source` column the name still resolves: SQLite lets WHERE use an
    // alias of the select list, where it stands for empty text. `rowid` settles the order of
    // records that started in the same millisecond.
    return read_where(std::string("started_ms >= ?1") +
                          (include_recordings ? "" : " AND source = ''") +
                          " ORDER BY started_ms, rowid",
                      since_ms, out, error);
}

bool sqlite_store::pending_upload(std::size_t limit, std::vector<unit_record>& out,
                                  std::string& error) const {
    // `out` may already hold records; only those appended from here on get their plan's text.
    const std::size_t first = out.size();
    if (!read_where("upload_pending = 1 ORDER BY started_ms, rowid LIMIT ?1",
                    static_cast<std::int64_t>(limit), out, error))
        return false;
    // The server keeps each plan beside its records too; a batch is mostly of one plan.
    std::map<std::string, std::string> texts;
    for (std::size_t i = first; i < out.size(); ++i) {
        const std::string& checksum = out[i].plan_checksum;
        if (checksum.empty())
            continue;
        // Each checksum is looked up once per call, so a hundred records of one plan cost one
        // query. An empty answer is remembered as well.
        auto known = texts.find(checksum);
        if (known == texts.end())
            known = texts.emplace(checksum, plan_text(checksum)).first;
        out[i].plan_text = known->second;
    }
    return true;
}

// Takes the record off the waiting list; given `numbered`, it also replaces the station's own
// retest number and previous outcome. An id that is not in the file changes no row and still
// returns true.
bool sqlite_store::mark_uploaded(const std::string& record_id, std::string& error,
                                 const test_numbering* numbered) {
    statement s(db_, numbered ? "UPDATE units SET upload_pending = 0, retest = ?2, "
                                "previous_outcome = ?3 WHERE record_id = ?1"
                              : "UPDATE units SET upload_pending = 0 WHERE record_id = ?1");
    if (!s) {
        error = message(db_, "cannot mark the record sent");
        return false;
    }
    sqlite3_bind_text(s.get(), 1, record_id.data(), static_cast<int>(record_id.size()),
                      SQLITE_TRANSIENT);
    if (numbered) {
        sqlite3_bind_int(s.get(), 2, numbered->retest);
        sqlite3_bind_text(s.get(), 3, numbered->previous_outcome.data(),
                          static_cast<int>(numbered->previous_outcome.size()), SQLITE_TRANSIENT);
    }
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
        error = message(db_, "cannot mark the record sent");
        return false;
    }
    return true;
}

// Zero also stands for a count that could not be read.
std::int64_t sqlite_store::pending_count() const {
    statement s(db_, "SELECT count(*) FROM units WHERE upload_pending = 1");
    return s && sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : 0;
}

// Gathers the earlier tests of one serial, leaving out rows with a `source`. An empty serial gives
// an empty history: units without one all store the same empty text and would otherwise be taken
// for a single unit. The rows come in no set order, so each is passed on with its start time.
serial_history sqlite_store::history(const std::string& unit_serial) const {
    serial_history h;
    statement s(db_, "SELECT record_id, outcome, started_ms FROM units WHERE unit_serial = ?1 AND "
                     "source = ''");
    if (!s || unit_serial.empty())
        return h;
    sqlite3_bind_text(s.get(), 1, unit_serial.data(), static_cast<int>(unit_serial.size()),
                      SQLITE_TRANSIENT);
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        const auto* outcome = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
        h.add(id ? id : "", outcome ? outcome : "", sqlite3_column_int64(s.get(), 2));
    }
    return h;
}

// The range includes `from_ms` and excludes `to_ms`, so a test started exactly at midnight counts
// in the new day only and adjoining ranges share no record. An outcome name that is not known is
// left out of the counts.
outcome_counts sqlite_store::count(const std::string& station, std::int64_t from_ms,
                                   std::int64_t to_ms) const {
    outcome_counts c;
    statement s(db_, "SELECT outcome, count(*) FROM units WHERE station = ?1 AND started_ms >= ?2 "
                     "AND started_ms < ?3 AND source = '' GROUP BY outcome");
    if (!s)
        return c;
    sqlite3_bind_text(s.get(), 1, station.data(), static_cast<int>(station.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int64(s.get(), 2, from_ms);
    sqlite3_bind_int64(s.get(), 3, to_ms);
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        if (const auto o = outcome_of_name(text ? text : ""))
            c[*o] = sqlite3_column_int(s.get(), 1);
    }
    return c;
}

// Text to put after FROM. For an older file it is a subquery under the same name `units`, so one
// query works on both and finds every column.
std::string sqlite_store::units_table() const {
    return select_list_.empty() ? "units" : "(SELECT " + select_list_ + " FROM units) AS units";
}

std::string sqlite_store::plans_table() const {
    return has_plans_ ? "plans"
                      : "(SELECT '' AS checksum, '' AS name, '' AS text WHERE 0) AS plans";
}

namespace {

// A view of the row the statement stands on, without owning the statement. The text points into
// SQLite's memory and lasts only until the next step, so a callback that wants to keep it must
// copy it.
class sqlite_row : public query_row {
  public:
    explicit sqlite_row(sqlite3_stmt* s) : s_(s) {}
    bool null(int column) const override { return sqlite3_column_type(s_, column) == SQLITE_NULL; }
    std::int64_t integer(int column) const override { return sqlite3_column_int64(s_, column); }
    std::string_view text(int column) const override {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, column));
        return t ? std::string_view(t, static_cast<std::size_t>(sqlite3_column_bytes(s_, column)))
                 : std::string_view();
    }

  private:
    sqlite3_stmt* s_;
};

} // namespace

// Runs a query written with numbered marks and hands each row to `row`. A callback that returns
// false ends the reading early, which counts as success.
bool sqlite_store::each_row(const std::string& sql, const std::vector<field>& values,
                            const row_callback& row, std::string& error) {
    // $1 is PostgreSQL's mark, ?1 SQLite's.
    std::string own = sql;
    // Only a dollar sign followed by a digit is changed, so "$12" becomes "?12". The search does
    // not know about quotes, so text containing such a pair belongs in `values`, not in the SQL.
    for (std::size_t at = 0; (at = own.find('$', at)) != std::string::npos; ++at)
        if (at + 1 < own.size() && own[at + 1] >= '0' && own[at + 1] <= '9')
            own[at] = '?';
    statement s(db_, own);
    if (!s) {
        error = message(db_, "cannot read the records");
        return false;
    }
    // `values[0]` goes to ?1, `values[1]` to ?2; a mark left without a value reads as NULL.
    for (std::size_t i = 0; i < values.size(); ++i)
        bind(s.get(), static_cast<int>(i + 1), values[i]);
    const sqlite_row current(s.get());
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        if (!row(current))
            return true;
    if (rc != SQLITE_DONE) {
        error = message(db_, "cannot read the records");
        return false;
    }
    return !changed_while_read(error);
}

} // namespace results
