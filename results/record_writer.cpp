#include "results/record_writer.h"

#include "common/strings.h"
#include "platform/system.h"
#include "results/postgres_store.h"
#include "results/sqlite_store.h"

#include <cstdio>
#include <ctime>

namespace results {

namespace {

std::int64_t system_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The local day around `now_ms`, as [midnight, next midnight) in ms since 1970.
std::pair<std::int64_t, std::int64_t> local_day(std::int64_t now_ms) {
    const std::time_t now = static_cast<std::time_t>(now_ms / 1000);
    std::tm day = platform::local_time(now);
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    const std::time_t start = std::mktime(&day);
    day.tm_mday += 1;
    day.tm_isdst = -1;
    const std::time_t end = std::mktime(&day);
    return {static_cast<std::int64_t>(start) * 1000, static_cast<std::int64_t>(end) * 1000};
}

constexpr std::size_t upload_batch = 200;

} // namespace

struct record_writer::stores {
    std::unique_ptr<sqlite_store> local;
    std::unique_ptr<postgres_store> server;
};

record_writer::record_writer(writer_settings settings,
                             std::function<void(const writer_status&)> on_status)
    : settings_(std::move(settings)), on_status_(std::move(on_status)),
      stores_(std::make_unique<stores>()) {
    if (!settings_.wall_clock)
        settings_.wall_clock = system_ms;
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    if (!settings_.server_url.empty())
        sender_ = std::jthread([this](std::stop_token stop) { send_run(stop); });
}

record_writer::~record_writer() {
    stop();
}

void record_writer::stop() {
    if (thread_.joinable()) {
        thread_.request_stop();
        wake_.notify_all();
        thread_.join();
    }
    if (!sender_.joinable())
        return;
    // The sender gets one answer's time for what the file holds; then what it waits on (an
    // upgrade of the server's tables, a connect) is given up: the records keep in the file.
    sender_.request_stop();
    send_wake_.notify_all();
    {
        std::unique_lock lk(send_lock_);
        send_wake_.wait_for(lk, settings_.server_deadline + std::chrono::milliseconds(200),
                            [&] { return sender_done_; });
    }
    cancel_server_ = true;
    sender_.join();
}

bool record_writer::submit(unit_record r) {
    {
        std::lock_guard lk(lock_);
        if (queue_.size() >= queue_capacity) {
            ++refused_;
            return false;
        }
        queue_.push_back(std::move(r));
        ++submitted_;
    }
    wake_.notify_all();
    return true;
}

void record_writer::flush() {
    std::unique_lock lk(lock_);
    const std::uint64_t target = submitted_;
    handled_changed_.wait(lk, [&] { return handled_ >= target || finished_; });
}

void record_writer::run(std::stop_token stop) {
    platform::name_this_thread("results");
    std::string error;
    stores_->local = sqlite_store::open(settings_.sqlite_path, error);
    if (!stores_->local)
        sqlite_problem_ = "results cannot be written (" + error + "); the tests go on without";
    else
        open_journal();
    report();
    for (;;) {
        const auto due = next_try();
        std::deque<unit_record> batch;
        {
            std::unique_lock lk(lock_);
            const auto has_work = [&] { return !queue_.empty() || status_stale_.load(); };
            if (due)
                wake_.wait_until(lk, stop, *due, has_work);
            else
                wake_.wait(lk, stop, has_work);
            batch.swap(queue_);
        }
        if (!batch.empty())
            recovered_notice_.clear(); // said until this run's first unit
        status_stale_ = false;
        write_queued(batch);
        if (!batch.empty())
            wake_sender();
        report();
        bool done = false;
        {
            std::lock_guard lk(lock_);
            handled_ += batch.size();
            done = stop.stop_requested() && queue_.empty();
            finished_ = done;
        }
        handled_changed_.notify_all();
        if (done)
            break;
    }
    name_unwritten();
}

// At the end, what never reached the file is named, so that nobody takes it for written.
void record_writer::name_unwritten() const {
    if (unwritten_.empty())
        return;
    std::fprintf(stderr, "testap: %zu unit record(s) could not be written to %s (%s):\n",
                 unwritten_.size(), settings_.sqlite_path.c_str(), unwritten_error_.c_str());
    for (const unit_record& r : unwritten_)
        std::fprintf(stderr, "testap:   %s  %s  %s  %s\n", printable_text(r.record_id).c_str(),
                     printable_text(r.name).c_str(), outcome_name(r.outcome),
                     printable_text(r.reasons).c_str());
}

// When the writer must look again without being woken: records the file could not take, at
// their retry time. Nothing else (the sender keeps the server's times): a pass with nothing due
// would only spin.
std::optional<std::chrono::steady_clock::time_point> record_writer::next_try() const {
    std::optional<std::chrono::steady_clock::time_point> due;
    if (!unwritten_.empty())
        due = next_local_try_;
    return due;
}

// The journal beside the file; records an earlier run left in it are written first.
void record_writer::open_journal() {
    std::string error;
    journal_ = record_journal::open(settings_.sqlite_path, error, settings_.journal_size);
    if (!journal_) {
        // Tried again once records are written, when the disk may have room again; until
        // then a record the file cannot take waits in memory only, which the window says.
        if (!journal_said_)
            std::fprintf(stderr, "testap: no journal for results that wait for the disk (%s)\n",
                         error.c_str());
        journal_said_ = true;
        return;
    }
    const std::vector<unit_record>& found = journal_->recovered();
    if (found.empty())
        return;
    unwritten_.insert(unwritten_.end(), found.begin(), found.end());
    journaled_ = found.size();
    const std::size_t count = found.size();
    write_unwritten();
    recovered_notice_ = std::to_string(count) +
                        " result(s) of an earlier run that ended before they were written were "
                        "recovered from the journal" +
                        (unwritten_.empty() ? " and are in the file now" : "");
}

void record_writer::write_queued(const std::deque<unit_record>& batch) {
    if (!stores_->local)
        return; // said once, at open: the tests run on without records
    // Behind those that wait: records reach the file in the order units ended.
    for (unit_record r : batch) {
        mark_retest(r);
        unwritten_.push_back(std::move(r));
    }
    write_unwritten();
}

void record_writer::write_unwritten() {
    const bool upload = !settings_.server_url.empty();
    while (!unwritten_.empty()) {
        std::string error;
        if (!stores_->local->insert(unwritten_.front(), upload, error)) {
            unwritten_error_ = error;
            journal_unwritten();
            const std::size_t memory_only = unwritten_.size() - journaled_;
            sqlite_problem_ =
                std::to_string(unwritten_.size()) + " result(s) wait to be written (" + error +
                "); tried again" +
                (memory_only ? "; " + std::to_string(memory_only) + " of them in memory only" : "");
            next_local_try_ = std::chrono::steady_clock::now() + settings_.write_retry_interval;
            return;
        }
        unwritten_.pop_front();
        if (journaled_ > 0)
            --journaled_;
        ++written_;
    }
    if (journal_ && !journal_->empty())
        journal_->clear();
    journaled_ = 0;
    sqlite_problem_.clear();
    if (!journal_)
        open_journal();
}

// Those the file could not take go to the journal, in order, while it has room.
void record_writer::journal_unwritten() {
    while (journal_ && journaled_ < unwritten_.size() && journal_->keep(unwritten_[journaled_]))
        ++journaled_;
}

// A unit serial tested before at this station is a retest. The line's server is not asked:
// it numbers the record itself when it takes it, and the file then takes the server's number.
void record_writer::mark_retest(unit_record& r) {
    if (r.unit_serial.empty() || r.from_recording())
        return;
    serial_history h = stores_->local->history(r.unit_serial);
    for (const unit_record& waiting : unwritten_)
        if (waiting.unit_serial == r.unit_serial)
            h.add(waiting.record_id, outcome_name(waiting.outcome), waiting.started_ms);
    r.retest = h.count();
    r.previous_outcome = h.last_outcome();
}

std::string record_writer::unreachable(const std::string& error) const {
    return "the results server cannot be reached (" + error + "); records wait in " +
           settings_.sqlite_path;
}

// The line's server, connected now or again; null while it cannot be reached, and not asked
// again before the retry time.
postgres_store* record_writer::connected_server(std::chrono::steady_clock::time_point until,
                                                std::string& error) {
    if (settings_.server_url.empty())
        return nullptr;
    if (stores_->server && stores_->server->broken())
        stores_->server.reset();
    if (!stores_->server && std::chrono::steady_clock::now() >= next_server_try_) {
        server_limits limits;
        limits.connect = limits.answer = settings_.server_deadline;
        limits.cancel = &cancel_server_;
        stores_->server = postgres_store::connect(settings_.server_url, error, limits);
        if (!stores_->server) {
            next_server_try_ = std::chrono::steady_clock::now() + settings_.retry_interval;
            set_server_problem(unreachable(error));
        }
    }
    if (!stores_->server && error.empty())
        error = server_problem();
    if (stores_->server)
        stores_->server->answer_by(until);
    return stores_->server.get();
}

void record_writer::wake_sender() {
    if (!sender_.joinable())
        return;
    {
        std::lock_guard lk(send_lock_);
        send_due_ = true;
    }
    send_wake_.notify_all();
}

// The sender's thread: the line's server is asked only here, on a connection to the file of its
// own, so that nothing the server does (a freeze, a long upgrade of its tables, a name lookup)
// keeps a record out of the file or holds up Quit for more than one answer.
void record_writer::send_run(std::stop_token stop) {
    platform::name_this_thread("results sender");
    std::string error;
    sender_local_ = sqlite_store::open(settings_.sqlite_path, error);
    // At once, so that the window says early when the line's server cannot be reached.
    if (sender_local_)
        connected_server(std::chrono::steady_clock::time_point::max(), error);
    for (bool first = true;; first = false) {
        {
            std::unique_lock lk(send_lock_);
            const auto woken = [&] { return send_due_; };
            // Records wait for a server that was away: again at the retry time; else when a
            // record comes.
            if (!first && retry_pending_)
                send_wake_.wait_until(lk, stop, next_server_try_, woken);
            else if (!first)
                send_wake_.wait(lk, stop, woken);
            send_due_ = false;
        }
        if (stop.stop_requested()) {
            // Quitting does not wait for a server that was away, nor longer than one answer
            // for one that is there.
            if (server_problem().empty())
                send_waiting(std::chrono::steady_clock::now() + settings_.server_deadline);
            break;
        }
        send_waiting(std::chrono::steady_clock::time_point::max());
    }
    {
        std::lock_guard lk(send_lock_);
        sender_done_ = true;
    }
    send_wake_.notify_all();
}

std::string record_writer::server_problem() const {
    std::lock_guard lk(problem_lock_);
    return server_problem_;
}

void record_writer::set_server_problem(std::string problem) {
    {
        std::lock_guard lk(problem_lock_);
        if (problem == server_problem_)
            return;
        server_problem_ = std::move(problem);
    }
    status_stale_ = true;
    wake_.notify_all();
}

void record_writer::send_waiting(std::chrono::steady_clock::time_point until) {
    if (!sender_local_)
        return;
    if (sender_local_->pending_count() == 0) {
        retry_pending_ = false;
        return;
    }
    if (std::chrono::steady_clock::now() < next_server_try_) {
        retry_pending_ = true; // the server was away: again at its retry time
        return;
    }
    std::string error;
    std::vector<unit_record> waiting;
    bool ok = connected_server(until, error) != nullptr;
    bool any_sent = false;
    while (ok) {
        waiting.clear();
        ok = sender_local_->pending_upload(upload_batch, waiting, error);
        if (!ok || waiting.empty())
            break;
        for (const unit_record& r : waiting) {
            if (std::chrono::steady_clock::now() >= until) {
                ok = false;
                error = "no answer in time";
                break;
            }
            // Marked only once the server has it: a crash in between sends it again, which
            // the server's key turns into nothing.
            test_numbering numbered;
            ok = stores_->server->insert(r, error, &numbered) &&
                 sender_local_->mark_uploaded(
                     r.record_id, error,
                     r.unit_serial.empty() || r.from_recording() ? nullptr : &numbered);
            if (!ok)
                break;
            ++sent_;
            any_sent = true;
        }
    }
    if (any_sent) {
        status_stale_ = true; // what waits for the server changed
        wake_.notify_all();
    }
    retry_pending_ = !ok;
    if (ok) {
        if (!server_problem().empty())
            std::fprintf(stderr, "testap: the results server has every record again\n");
        set_server_problem("");
        return;
    }
    next_server_try_ = std::chrono::steady_clock::now() + settings_.retry_interval;
    if (stores_->server && stores_->server->broken())
        stores_->server.reset();
    set_server_problem(unreachable(error));
}

void record_writer::report() {
    writer_status s;
    if (stores_->local) {
        const auto [from, to] = local_day(settings_.wall_clock());
        s.today = stores_->local->count(settings_.station, from, to);
        s.day = station_today(from, to);
        if (!settings_.server_url.empty())
            s.waiting_for_server = stores_->local->pending_count();
    }
    const std::string server = server_problem();
    s.problem = !sqlite_problem_.empty() ? sqlite_problem_
                : !server.empty()        ? server
                                         : recovered_notice_;
    if (refused_.load() > 0 && s.problem.empty())
        s.problem = std::to_string(refused_.load()) + " result(s) not written: the writer fell "
                                                      "behind";
    if (!s.problem.empty() && status_.problem != s.problem)
        std::fprintf(stderr, "testap: %s\n", s.problem.c_str());
    const bool changed = s.today != status_.today || s.day != status_.day ||
                         s.waiting_for_server != status_.waiting_for_server ||
                         s.problem != status_.problem || !reported_;
    reported_ = true;
    std::lock_guard guard(status_lock_);
    status_ = s;
    if (changed && on_status_)
        on_status_(s);
}

station_day record_writer::station_today(std::int64_t from_ms, std::int64_t to_ms) const {
    std::vector<unit_record> all, mine;
    std::string error;
    if (!stores_->local->read(from_ms, false, all, error))
        return {};
    for (unit_record& r : all)
        if (r.station == settings_.station && r.started_ms < to_ms)
            mine.push_back(std::move(r));
    return summarize_day(mine);
}

void record_writer::follow_status(std::function<void(const writer_status&)> on_status) {
    std::lock_guard guard(status_lock_);
    on_status_ = std::move(on_status);
    if (reported_ && on_status_)
        on_status_(status_);
}

writer_settings station_settings(std::string station, std::string file, std::string server_url) {
    writer_settings s;
    s.sqlite_path = file.empty() ? default_results_path() : std::move(file);
    s.server_url = std::move(server_url);
    s.station = std::move(station);
    if (url_has_password(s.server_url))
        std::fprintf(stderr, "testap: the results server's password is written in its URL, where "
                             "other users of this machine can read it; put it in ~/.pgpass "
                             "instead\n");
    return s;
}

} // namespace results
