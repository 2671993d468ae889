// The line's shared results database on a PostgreSQL server: every station sends its records
// there. The record id is the key, so a record sent twice is stored once.
#pragma once

#include "results/unit_record.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

struct pg_conn;

namespace results {

class postgres_store {
  public:
    // `url` is a libpq connection URI or key=value string. A password belongs in ~/.pgpass
    // (or PGPASSFILE), not in the URL, where any user of the machine can read it.
    static std::unique_ptr<postgres_store> connect(const std::string& url, std::string& error);
    ~postgres_store();
    postgres_store(const postgres_store&) = delete;
    postgres_store& operator=(const postgres_store&) = delete;

    // True when the record is on the server, sent now or before.
    bool insert(const unit_record& r, std::string& error);
    // The earlier tests of a unit serial at any station of the line.
    bool history(const std::string& unit_serial, serial_history& out, std::string& error);
    bool read_all(std::vector<unit_record>& out, std::string& error);
    // The connection broke (the server went away): a new one is needed.
    bool broken() const;

  private:
    explicit postgres_store(pg_conn* c) : conn_(c) {}
    bool prepare_schema(std::string& error);
    bool keep_plan(const unit_record& r, std::string& error);

    pg_conn* conn_;
    std::set<std::string> plans_kept_; // on the server already, by checksum
};

// True when the URL carries a password in the clear.
bool url_has_password(const std::string& url);

} // namespace results
