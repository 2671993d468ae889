// The line's shared results database on a PostgreSQL server: every station sends its records
// there. The record id is the key, so a record sent twice is stored once. The server numbers
// the tests of each unit serial itself, whichever station and version sent them and in
// whatever order they arrive, so that two stations testing one unit at once never both count a
// first test. Every question has a deadline of the client's own: a server that stops answering
// (frozen, or cut off without a word) costs the caller that long, and the connection is dropped.
#pragma once

#include "results/record_query.h"
#include "results/unit_record.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace results {

// How long the server may take.
struct server_limits {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds answer{2000}; // each question
    // The one upgrade of the tables a new version makes, which may scan them.
    std::chrono::milliseconds upgrade{std::chrono::minutes(10)};
    // When it turns true, whatever waits on the server is given up at once (the program quits).
    const std::atomic<bool>* cancel = nullptr;
};

class postgres_store : public record_query {
  public:
    // The version of the tables this program makes; kept in the database, so that a station
    // connecting to tables already up to it asks one question, not scans them.
    // 2: the jig, its calibration date, the marginal items and the purpose of each record.
    // 3: the sensor's figures and the timing's trust.
    static constexpr int schema_version = 3;

    // `url` is a libpq connection URI or key=value string. A password belongs in ~/.pgpass
    // (or PGPASSFILE), not in the URL, where any user of the machine can read it.
    static std::unique_ptr<postgres_store> connect(const std::string& url, std::string& error,
                                                   server_limits limits = {});
    ~postgres_store() override;
    postgres_store(const postgres_store&) = delete;
    postgres_store& operator=(const postgres_store&) = delete;

    // No question from now on may last past `t`, whatever its own deadline.
    void answer_by(std::chrono::steady_clock::time_point t) { answer_by_ = t; }

    // True when the record is on the server, sent now or before; `numbered`, when given,
    // says where the server counts it among the tests of its serial.
    bool insert(const unit_record& r, std::string& error, test_numbering* numbered = nullptr);
    bool read_all(std::vector<unit_record>& out, std::string& error);
    // The connection broke or a question went unanswered: a new one is needed.
    bool broken() const;

    std::string units_table() const override;
    std::string plans_table() const override;
    // Each question within the `answer` limit of the connection.
    bool each_row(const std::string& sql, const std::vector<field>& values, const row_callback& row,
                  std::string& error) override;

  private:
    struct result_deleter {
        void operator()(::pg_result* r) const;
    };
    using result_ptr = std::unique_ptr<::pg_result, result_deleter>;

    postgres_store(pg_conn* c, server_limits limits) : conn_(c), limits_(limits) {}
    bool finish_connecting(std::string& error);
    bool prepare_schema(std::string& error);
    bool keep_plan(const unit_record& r, std::string& error);
    std::string literal(const field& value) const;
    // One question, with parameters (`sql` one statement) or without (several); the last
    // result, or null with the reason.
    result_ptr ask(const std::string& sql, const std::vector<const char*>& values,
                   std::chrono::milliseconds limit, std::string& error);
    result_ptr ask_many(const std::string& sql, std::chrono::milliseconds limit,
                        std::string& error);
    result_ptr answer(std::chrono::milliseconds limit, std::string& error);
    // Waits for the socket until `until`; false with the reason when it is past.
    bool wait(bool for_write, std::chrono::steady_clock::time_point until, std::string& error);

    pg_conn* conn_;
    server_limits limits_;
    std::chrono::steady_clock::time_point answer_by_ = std::chrono::steady_clock::time_point::max();
    bool unanswered_ = false;          // a question ran past its deadline
    std::set<std::string> plans_kept_; // on the server already, by checksum
};

// True when the URL carries a password in the clear.
bool url_has_password(const std::string& url);

} // namespace results
