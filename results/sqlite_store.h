// The station's own results database: one SQLite file, WAL, one transaction per record, with
// a versioned schema made on first use. It also queues the records a line's server has not
// taken yet.
#pragma once

#include "results/record_query.h"
#include "results/unit_record.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace results {

// The default file: $XDG_DATA_HOME/testap/results.db, or ~/.local/share/testap/results.db.
std::string default_results_path();

class sqlite_store : public record_query {
  public:
    // 1: the first; 2: the outcome, the plan and its checksum, the recording's name; 3: the
    // program's version, unit serial, operator, work order, retests and switch faults. A build
    // may add columns and tables within a version that earlier builds of it ignore (the
    // findings, the plans' texts), so that both share a file through an upgrade.
    static constexpr int schema_version = 3;

    // Opens (and on first use creates) the file; null with `error` saying why: not a
    // database, read-only, written by a newer version, or its folder cannot be made.
    static std::unique_ptr<sqlite_store> open(const std::string& path, std::string& error);
    // For reading only: the file must exist. The file is never changed, whatever its version
    // (stations of that version may still be writing it); what an earlier one lacks reads as
    // the upgrade would fill it.
    static std::unique_ptr<sqlite_store> open_existing(const std::string& path, std::string& error);
    ~sqlite_store() override;
    sqlite_store(const sqlite_store&) = delete;
    sqlite_store& operator=(const sqlite_store&) = delete;

    // One transaction. `upload` marks it for the line's server. A record already stored (its
    // id) is left as it is.
    bool insert(const unit_record& r, bool upload, std::string& error);
    // Records that started at or after `since_ms`, oldest first; those of replayed recordings
    // only with `include_recordings`.
    bool read(std::int64_t since_ms, bool include_recordings, std::vector<unit_record>& out,
              std::string& error) const;
    bool pending_upload(std::size_t limit, std::vector<unit_record>& out, std::string& error) const;
    // The record is on the line's server; `numbered`, when given, is where the server counts
    // it among the tests of its serial, which the station's file then says too.
    bool mark_uploaded(const std::string& record_id, std::string& error,
                       const test_numbering* numbered = nullptr);
    std::int64_t pending_count() const;
    // The earlier tests of a unit serial at this station, recordings left out.
    serial_history history(const std::string& unit_serial) const;
    // The text of the plan with this checksum, as a record judged by it left it; empty when
    // the file holds none.
    std::string plan_text(const std::string& checksum) const;
    // The station's units that started in [from_ms, to_ms), recordings left out.
    outcome_counts count(const std::string& station, std::int64_t from_ms,
                         std::int64_t to_ms) const;

    std::string units_table() const override;
    std::string plans_table() const override;
    bool each_row(const std::string& sql, const std::vector<field>& values, const row_callback& row,
                  std::string& error) override;

  private:
    explicit sqlite_store(sqlite3* db) : db_(db) {}
    bool prepare_schema(std::string& error);
    // Inside the schema's transaction: the tables made, or those of an earlier version
    // brought up to this one.
    bool make_or_upgrade(std::string& error);
    bool holds_no_tables(std::string& error);
    bool keep_plan(const unit_record& r, std::string& error);
    bool insert_record(const unit_record& r, bool upload, std::string& error);
    bool read_where(const std::string& where, std::int64_t arg, std::vector<unit_record>& out,
                    std::string& error) const;

    // What the file was like when it was opened as the file alone (no write access to its
    // folder, no station writing): a read that ends with it changed is refused.
    struct file_state {
        std::uintmax_t size = 0;
        std::int64_t written = 0;
        bool log = false;
        bool operator==(const file_state&) const = default;
    };
    static file_state file_state_of(const std::string& path);
    // True, with the reason, when the file read as it stood changed meanwhile.
    bool changed_while_read(std::string& error) const;

    sqlite3* db_;
    std::string path_;
    std::optional<file_state> unwatched_;
    // What a read selects from a file of an earlier version this one could not upgrade; empty:
    // the columns as they are.
    std::string select_list_;
    bool has_plans_ = true;
};

} // namespace results
