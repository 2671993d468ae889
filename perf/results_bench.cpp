// 10,000 unit records through the real writer: into a SQLite file (one transaction each, synced
// to disk), then on to a PostgreSQL server of the benchmark's own. Prints the time per record
// against its budget, and the longest the UI thread waited to hand a record over.
#include "features/line/unit_tracker.h"
#include "pg_server.h"
#include "results/record_writer.h"
#include "test_files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int records = 10'000;
constexpr double budget_ms_per_record = 5.0; // a unit takes seconds; its record must not
// The UI thread never waits on the disk: a hand-over is a lock and a move, far inside a frame.
constexpr double budget_submit_us = 1000.0;

unit_record record(int n) {
    unit_record r;
    r.station = "bench";
    r.started_ms = 1'765'000'000'000 + n;
    r.ended_ms = r.started_ms + 30'000;
    r.record_id = new_record_id(r.station, r.started_ms);
    r.bus = "usb";
    r.vendor = 0x1d57;
    r.product = 0xfa60;
    r.name = "bench mouse";
    r.items = {{"left", true}, {"right", true}, {"wheel up", true}, {"report rate", true}};
    r.figures.peak_rate = 8000;
    r.outcome = unit_outcome::pass;
    return r;
}

struct figures {
    double ms_per_record = 0, longest_submit_us = 0;
    std::uint64_t written = 0, sent = 0;
};

figures run(const results::writer_settings& settings) {
    figures f;
    results::record_writer writer(settings, [](const auto&) {});
    const auto start = clock_type::now();
    for (int n = 0; n < records; ++n) {
        // Half the queue at a time: no line makes units this fast, and a full queue would
        // refuse records.
        if (n % (results::record_writer::queue_capacity / 2) == 0)
            writer.flush();
        unit_record r = record(n);
        const auto before = clock_type::now();
        if (!writer.submit(std::move(r)))
            std::printf("record %d refused\n", n);
        const double us =
            std::chrono::duration<double, std::micro>(clock_type::now() - before).count();
        f.longest_submit_us = std::max(f.longest_submit_us, us);
    }
    writer.flush();
    // With a line server, until the sender's thread has every record on it.
    const auto give_up = clock_type::now() + std::chrono::minutes(2);
    while (!settings.server_url.empty() && writer.sent() < records && clock_type::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    f.ms_per_record =
        std::chrono::duration<double, std::milli>(clock_type::now() - start).count() / records;
    f.written = writer.written();
    f.sent = writer.sent();
    return f;
}

bool report(const char* what, const figures& f) {
    const bool ok = f.ms_per_record <= budget_ms_per_record &&
                    f.longest_submit_us <= budget_submit_us && f.written == records &&
                    (f.sent == 0 || f.sent == records);
    std::printf("%-34s %8.3f ms per record (budget %.1f ms); longest hand-over %.1f us "
                "(budget %.0f us); %llu written, %llu sent: %s\n",
                what, f.ms_per_record, budget_ms_per_record, f.longest_submit_us, budget_submit_us,
                static_cast<unsigned long long>(f.written), static_cast<unsigned long long>(f.sent),
                ok ? "ok" : "OVER BUDGET");
    return ok;
}

} // namespace

int main() {
    temp_folder folder;
    bool ok = report("SQLite (WAL, synchronous=FULL)", run({folder.file("local.db"), "", "bench"}));
    pg_server server(pg_server::sync::durable);
    if (!server.failure().empty()) {
        std::printf("PostgreSQL: cannot start a server: %s\n", server.failure().c_str());
        return 1;
    }
    ok = report("SQLite, then PostgreSQL (socket, fsync on)",
                run({folder.file("line.db"), server.url(), "bench"})) &&
         ok;
    return ok ? 0 : 1;
}
