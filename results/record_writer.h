// Writes the records of finished units away from the UI thread: into the station's SQLite
// file, and, for a line of stations, on to the line's PostgreSQL server. The file comes first,
// always: the server is asked nothing before a record is there. While the server cannot be
// reached the records wait in the SQLite file and go, once each, when it is back; the server
// then numbers each among the tests of its serial, and the file takes its number.
#pragma once

#include "results/record_journal.h"
#include "results/station_log.h"
#include "results/unit_record.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace results {

class postgres_store;
class sqlite_store;

struct writer_settings {
    std::string sqlite_path{};
    std::string server_url{}; // empty: no line server
    std::string station{};
    // How long to wait before asking an unreachable server again.
    std::chrono::milliseconds retry_interval{5000};
    // How long the server may take to answer one question; the writer never waits for it
    // longer than that, so that neither a new record nor Quit waits on a server that hangs.
    std::chrono::milliseconds server_deadline{2000};
    // How long records the file could not take (a full disk) wait before they are tried again.
    std::chrono::milliseconds write_retry_interval{1000};
    std::function<std::int64_t()> wall_clock{}; // ms since 1970 UTC; the system's by default
    // The room taken beside the file for the records a full disk holds back.
    std::uint64_t journal_size = record_journal::default_size;
};

// The settings of a station's writer from its configuration: the default results file where
// none is named. Warns on standard error when the server's URL carries a password.
writer_settings station_settings(std::string station, std::string file, std::string server_url);

// What the window shows of the records: the station's units today, and what is wrong.
struct writer_status {
    outcome_counts today; // the station's units today, recordings left out
    station_day day;      // the same units, for the station's log
    std::int64_t waiting_for_server = 0;
    // Empty while records are written as they should be; at a start that found records of an
    // earlier run in the journal, how many it wrote, until the first unit of this run.
    std::string problem;
};

class record_writer {
  public:
    static constexpr std::size_t queue_capacity = 1024;

    // `on_status` runs on the writer thread, after every change.
    record_writer(writer_settings settings,
                  std::function<void(const writer_status&)> on_status = nullptr);
    // Writes what is queued, then stops.
    ~record_writer();
    record_writer(const record_writer&) = delete;
    record_writer& operator=(const record_writer&) = delete;

    // Never waits on the disk or the network. False when the queue is full: the record is
    // not written, and the status says so.
    bool submit(unit_record r);
    // Returns once everything submitted so far has been handled (tests, and the quit path).
    void flush();
    void stop();
    // Replaces whom the status goes to (nullptr: nobody); the new one hears the status at once
    // when there is one. The writer may be built before whoever shows its status.
    void follow_status(std::function<void(const writer_status&)> on_status);

    std::uint64_t written() const { return written_.load(); }
    std::uint64_t sent() const { return sent_.load(); }

  private:
    void run(std::stop_token stop);
    void write_queued(const std::deque<unit_record>& batch);
    void write_unwritten();
    void open_journal();
    void journal_unwritten();
    std::optional<std::chrono::steady_clock::time_point> next_try() const;
    void mark_retest(unit_record& r);
    postgres_store* connected_server(std::chrono::steady_clock::time_point until,
                                     std::string& error);
    std::string unreachable(const std::string& error) const;
    void name_unwritten() const;
    // The sender's thread: sends what waits for the server, woken by new records and at the
    // retry time.
    void send_run(std::stop_token stop);
    void send_waiting(std::chrono::steady_clock::time_point until);
    void wake_sender();
    std::string server_problem() const;
    void set_server_problem(std::string problem);
    void report();
    station_day station_today(std::int64_t from_ms, std::int64_t to_ms) const;

    writer_settings settings_;
    std::function<void(const writer_status&)> on_status_;
    std::mutex lock_;
    std::condition_variable_any wake_;
    std::deque<unit_record> queue_;
    std::uint64_t submitted_ = 0, handled_ = 0; // under lock_
    bool finished_ = false;                     // under lock_
    std::condition_variable handled_changed_;
    std::atomic<std::uint64_t> written_{0}, sent_{0}, refused_{0};
    // The writer thread's own.
    struct stores;
    std::unique_ptr<stores> stores_;
    std::mutex status_lock_; // the status and whom it goes to, which the UI thread may change
    writer_status status_;
    std::atomic<bool> reported_{false};
    std::string sqlite_problem_;
    // The sender's own: its connection to the file, the server's retry time.
    std::unique_ptr<sqlite_store> sender_local_;
    std::chrono::steady_clock::time_point next_server_try_{};
    bool retry_pending_ = false;
    mutable std::mutex problem_lock_;
    std::string server_problem_; // under problem_lock_: the sender writes it, report reads it
    // The sender changed what the window shows; the writer reports it.
    std::atomic<bool> status_stale_{false};
    std::mutex send_lock_;
    std::condition_variable_any send_wake_;
    bool send_due_ = false, sender_done_ = false; // under send_lock_
    std::atomic<bool> cancel_server_{false};
    // Records the file could not take, oldest first; nothing is dropped while the program runs.
    // The first `journaled_` of them are in the journal too, which a kill or a power cut spares.
    std::deque<unit_record> unwritten_;
    std::unique_ptr<record_journal> journal_;
    std::size_t journaled_ = 0;
    std::string recovered_notice_;
    bool journal_said_ = false;
    std::string unwritten_error_;
    std::chrono::steady_clock::time_point next_local_try_{};
    std::jthread thread_;
    std::jthread sender_; // with a line server only; after everything it uses
};

} // namespace results
