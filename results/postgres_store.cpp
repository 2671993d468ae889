/*
 * Keeps unit records and their plans in tables on a PostgreSQL server, through a libpq that is
 * opened at run time. connect() starts a connection, drives it to completion, brings the tables up
 * to this schema version and only then hands out the store. Questions go out through ask (one
 * statement with parameters) or ask_many (several statements, no parameters), and both collect
 * their results in answer; each_row has its own loop, because it streams rows to a callback.
 * Socket waits are bounded by a deadline and a cancel flag, and one that fails sets unanswered_,
 * after which broken() makes the store refuse further questions. Retest numbers are worked out on
 * the server by a trigger, and insert reads them back.
 */
#include "results/postgres_store.h"

#include "platform/system.h"
#include "results/record_columns.h"

#include <charconv>
#include <cstdlib>
#include <deque>
#include <libpq-fe.h>
#include <mutex>

namespace results {

namespace {

// libpq is loaded when a line's server is first used: a station without one starts without it
// and the twenty libraries it brings (Kerberos, LDAP, TLS), a tenth of the start-up on a slow
// machine.
struct pq_library {
    // decltype takes only the type from libpq-fe.h and makes no reference to the function, so the
    // program does not link against libpq. A function added here also needs its bind line in
    // libpq(), or its pointer stays null.
    decltype(&::PQclear) clear = nullptr;
    decltype(&::PQconnectPoll) connect_poll = nullptr;
    decltype(&::PQconnectStartParams) connect_start_params = nullptr;
    decltype(&::PQconninfoFree) conninfo_free = nullptr;
    decltype(&::PQconninfoParse) conninfo_parse = nullptr;
    decltype(&::PQconsumeInput) consume_input = nullptr;
    decltype(&::PQerrorMessage) error_message = nullptr;
    decltype(&::PQfinish) finish = nullptr;
    decltype(&::PQflush) flush = nullptr;
    decltype(&::PQfreemem) freemem = nullptr;
    decltype(&::PQescapeLiteral) escape_literal = nullptr;
    decltype(&::PQgetCopyData) get_copy_data = nullptr;
    decltype(&::PQgetResult) get_result = nullptr;
    decltype(&::PQgetisnull) getisnull = nullptr;
    decltype(&::PQgetlength) getlength = nullptr;
    decltype(&::PQgetvalue) getvalue = nullptr;
    decltype(&::PQisBusy) is_busy = nullptr;
    decltype(&::PQntuples) ntuples = nullptr;
    decltype(&::PQresultErrorMessage) result_error_message = nullptr;
    decltype(&::PQresultStatus) result_status = nullptr;
    decltype(&::PQsendQuery) send_query = nullptr;
    decltype(&::PQsendQueryParams) send_query_params = nullptr;
    decltype(&::PQsetnonblocking) set_nonblocking = nullptr;
    decltype(&::PQsocket) socket = nullptr;
    decltype(&::PQstatus) status = nullptr;
};

// Looks a function up by name and stores it with the type of the field it is given, so name and
// field must belong together: the cast checks nothing. False means the library has no such
// function.
template <class F> bool bind(void* handle, const char* name, F& out) {
    out = reinterpret_cast<F>(platform::library_function(handle, name));
    return out != nullptr;
}

// The library, or null with the reason; loaded once per process.
const pq_library* libpq(std::string& error) {
    // call_once makes a second thread wait until the first has finished loading, so lib and
    // failure are read only when complete. A failure is kept too: later calls give the same reason
    // and do not try again.
    static std::once_flag once;
    static pq_library lib;
    static std::string failure;
    std::call_once(once, [] {
        std::string why;
        void* h = platform::open_library(platform::libpq_file(), why);
        if (!h) {
            failure = std::string("libpq cannot be loaded (install ") + platform::libpq_package() +
                      "): " + why;
            return;
        }
        // The chain stops at the first function not found and leaves the later pointers null. That
        // is why a partly filled table is never handed out: failure is set, and libpq() returns
        // null.
        const bool all =
            bind(h, "PQclear", lib.clear) && bind(h, "PQconnectPoll", lib.connect_poll) &&
            bind(h, "PQconnectStartParams", lib.connect_start_params) &&
            bind(h, "PQconninfoFree", lib.conninfo_free) &&
            bind(h, "PQconninfoParse", lib.conninfo_parse) &&
            bind(h, "PQconsumeInput", lib.consume_input) &&
            bind(h, "PQerrorMessage", lib.error_message) && bind(h, "PQfinish", lib.finish) &&
            bind(h, "PQflush", lib.flush) && bind(h, "PQfreemem", lib.freemem) &&
            bind(h, "PQescapeLiteral", lib.escape_literal) &&
            bind(h, "PQgetCopyData", lib.get_copy_data) && bind(h, "PQgetResult", lib.get_result) &&
            bind(h, "PQgetisnull", lib.getisnull) && bind(h, "PQgetlength", lib.getlength) &&
            bind(h, "PQgetvalue", lib.getvalue) && bind(h, "PQisBusy", lib.is_busy) &&
            bind(h, "PQntuples", lib.ntuples) &&
            bind(h, "PQresultErrorMessage", lib.result_error_message) &&
            bind(h, "PQresultStatus", lib.result_status) &&
            bind(h, "PQsendQuery", lib.send_query) &&
            bind(h, "PQsendQueryParams", lib.send_query_params) &&
            bind(h, "PQsetnonblocking", lib.set_nonblocking) && bind(h, "PQsocket", lib.socket) &&
            bind(h, "PQstatus", lib.status);
        if (!all)
            failure = "the libpq found lacks a function this program uses";
    });
    if (!failure.empty()) {
        error = failure;
        return nullptr;
    }
    return &lib;
}

// Dereferences without a check, so code that can run before a connection exists has to call
// libpq() itself and test for null, as url_has_password and connect do.
const pq_library& pq() {
    std::string unused;
    return *libpq(unused); // only called once a connection exists, so loaded
}

// The server's first line: the rest repeats it or gives the query.
std::string first_line(const char* text) {
    // A null text gives an empty string. "FATAL: no such role", a newline and a detail line give
    // just "FATAL: no such role".
    std::string s = text ? text : "";
    if (const auto nl = s.find('\n'); nl != std::string::npos)
        s.resize(nl);
    return s;
}

// Every insert renumbers all tests of its serial by start time, so a record that arrives late
// still lands in its place. With a FAIL started at 100 and a PASS at 300, the PASS has retest 1
// and previous outcome FAIL; a PASS from 200 arriving afterwards takes 1 and FAIL, and the one
// from 300 becomes 2 and PASS. Rows without a serial or with a non-empty source are left out. IS
// DISTINCT FROM keeps rows whose numbers already fit from being written again.
constexpr const char* numbering_function_sql = R"sql(
CREATE OR REPLACE FUNCTION testap_number_tests() RETURNS trigger LANGUAGE plpgsql AS $body$
BEGIN
    IF NEW.unit_serial IS NULL OR NEW.unit_serial = '' OR NEW.source IS DISTINCT FROM '' THEN
        RETURN NULL;
    END IF;
    -- Stations recording one serial at once take turns; each then sees the other's test.
    PERFORM pg_advisory_xact_lock(hashtext('testap_units:' || NEW.unit_serial));
    UPDATE testap_units u SET retest = n.number, previous_outcome = n.previous
    FROM (SELECT record_id, row_number() OVER w - 1 AS number,
                 coalesce(lag(outcome) OVER w, '') AS previous
          FROM testap_units WHERE unit_serial = NEW.unit_serial AND source = ''
          WINDOW w AS (ORDER BY started_ms, record_id)) n
    WHERE u.record_id = n.record_id
      AND (u.retest IS DISTINCT FROM n.number OR u.previous_outcome IS DISTINCT FROM n.previous);
    RETURN NULL;
END
$body$;
DROP TRIGGER IF EXISTS testap_units_numbered ON testap_units;
CREATE TRIGGER testap_units_numbered AFTER INSERT ON testap_units
    FOR EACH ROW EXECUTE FUNCTION testap_number_tests();
)sql";

// The tables made, or those of an earlier version brought up to this one, in one transaction
// that one station at a time runs: a station that waited finds the work done. What scans the
// table runs once, when the recorded version is below it.
std::string upgrade_sql() {
    // The text goes out as one multi-statement question. The advisory lock belongs to the
    // transaction, so COMMIT or a rollback frees it. The server's statement timeout is lifted
    // because filling a large table may take longer than an ordinary answer; the client's own
    // limit for the upgrade still holds.
    std::string sql = "BEGIN; SET LOCAL client_min_messages TO warning;"
                      "SET LOCAL statement_timeout = 0;"
                      "SELECT pg_advisory_xact_lock(hashtext('testap_schema'));"
                      "CREATE TABLE IF NOT EXISTS testap_units (";
    // record_id must be the primary key: insert's ON CONFLICT (record_id) needs a unique index on
    // it. Each column ends with a comma because received_at follows the last one.
    for (const column& c : record_columns()) {
        sql += c.name;
        sql += c.integer ? " bigint" : " text";
        sql += std::string(c.name) == "record_id" ? " PRIMARY KEY" : "";
        sql += ", ";
    }
    sql += "received_at timestamptz NOT NULL DEFAULT now());";
    // On a table just created this changes nothing. On an older one it adds the columns that are
    // missing, and they stay NULL in existing rows until something fills them.
    for (const column& c : record_columns())
        sql += std::string("ALTER TABLE testap_units ADD COLUMN IF NOT EXISTS ") + c.name +
               (c.integer ? " bigint;" : " text;");
    // The rows of tables older than version 2 are filled in and numbered once; later versions
    // only add columns, and scan nothing.
    constexpr int rows_filled_by = 2;
    // The test is against 2 and not schema_version, so a table at version 2 or above skips the
    // block however many versions follow. A new database has no version row and runs it over an
    // empty table. The numbering follows the same rule as the trigger, but over all serials at
    // once, hence PARTITION BY.
    sql += "CREATE TABLE IF NOT EXISTS testap_schema (version integer NOT NULL);"
           "DO $body$ BEGIN IF NOT EXISTS (SELECT 1 FROM testap_schema WHERE version >= " +
           std::to_string(rows_filled_by) +
           ") THEN "
           "UPDATE testap_units SET outcome = CASE passed WHEN 1 THEN 'PASS' ELSE 'FAIL' END, "
           "plan = '', plan_checksum = '', source = '' WHERE outcome IS NULL;"
           "UPDATE testap_units SET retest = 0 WHERE retest IS NULL;"
           "UPDATE testap_units u SET retest = n.number, previous_outcome = n.previous "
           "FROM (SELECT record_id, row_number() OVER w - 1 AS number, "
           "coalesce(lag(outcome) OVER w, '') AS previous FROM testap_units "
           "WHERE unit_serial <> '' AND source = '' "
           "WINDOW w AS (PARTITION BY unit_serial ORDER BY started_ms, record_id)) n "
           "WHERE u.record_id = n.record_id AND (u.retest IS DISTINCT FROM n.number OR "
           "u.previous_outcome IS DISTINCT FROM n.previous);"
           "END IF; END $body$;"
           "CREATE INDEX IF NOT EXISTS testap_units_serial ON testap_units(unit_serial);"
           "CREATE INDEX IF NOT EXISTS testap_units_started ON testap_units(started_ms);"
           "CREATE INDEX IF NOT EXISTS testap_units_retested ON testap_units(unit_serial) "
           "WHERE retest > 0;"
           "CREATE TABLE IF NOT EXISTS testap_plans (checksum text PRIMARY KEY, name text, "
           "text text);";
    // Safe to repeat on every upgrade: the function is replaced, and the trigger is dropped and
    // made anew. Its numbering rule and the one in the block above must change together.
    sql += numbering_function_sql;
    // Only lower versions are deleted, and a row is inserted only when none is left. If a newer
    // program has already recorded 5 while this one knows 4, the 5 stays, so an older station
    // never marks the tables down.
    return sql + "DELETE FROM testap_schema WHERE version < " +
           std::to_string(postgres_store::schema_version) + "; INSERT INTO testap_schema SELECT " +
           std::to_string(postgres_store::schema_version) +
           " WHERE NOT EXISTS (SELECT 1 FROM testap_schema); COMMIT;";
}

using clock = std::chrono::steady_clock;

// PGRES_COPY_OUT counts as failed here too, which is why each_row checks the status of its first
// result itself.
bool failed(const PGresult* r) {
    const ExecStatusType status = pq().result_status(r);
    return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
}

} // namespace

// True only when the URL itself carries a non-empty password; the parser fills in no defaults or
// environment settings. An empty URL, one that cannot be parsed and a libpq that cannot be loaded
// all give false.
bool url_has_password(const std::string& url) {
    std::string unused;
    const pq_library* lib = url.empty() ? nullptr : libpq(unused);
    if (!lib)
        return false;
    char* error = nullptr;
    PQconninfoOption* options = lib->conninfo_parse(url.c_str(), &error);
    // Set only when the parse failed, and then allocated by libpq, which must also free it.
    // options is null in that case, so the loop below does not run.
    lib->freemem(error);
    bool has = false;
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (std::string(o->keyword) == "password" && o->val && o->val[0])
            has = true;
    lib->conninfo_free(options);
    return has;
}

// Results are freed through the loaded table, like every other libpq call here, so a result_ptr
// can only be destroyed once the library is loaded.
void postgres_store::result_deleter::operator()(pg_result* r) const {
    pq().clear(r);
}

std::unique_ptr<postgres_store> postgres_store::connect(const std::string& url, std::string& error,
                                                        server_limits limits) {
    // The URL comes last and may set any of these itself. Keepalives find a server that is
    // gone without a word (a cable, a power cut) on a connection that is idle.
    const char* keywords[] = {"application_name",
                              "options",
                              "keepalives",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "tcp_user_timeout",
                              "dbname",
                              nullptr};
    // The server gives up on a question as the client does.
    // The numbering trigger relies on each statement's fresh snapshot after its lock: read
    // committed, whatever the server or the role sets.
    const std::string options = "-c statement_timeout=" + std::to_string(limits.answer.count()) +
                                " -c default_transaction_isolation=read\\ committed";
    // Matched to keywords by position, so the two arrays must change together. An idle connection
    // whose server has vanished is given up after about 10 + 3 x 3 = 19 s: ten seconds of silence,
    // then three probes three seconds apart.
    const char* values[] = {"testap", options.c_str(), "1",         "10",   "3",
                            "3",      "10000",         url.c_str(), nullptr};
    const pq_library* lib = libpq(error);
    if (!lib)
        return nullptr;
    // The final 1 lets dbname hold a whole connection URL, which is what makes its settings
    // override those listed before it. The call only starts connecting; finish_connecting does the
    // rest.
    PGconn* c = lib->connect_start_params(keywords, values, 1);
    if (!c) {
        error = "out of memory";
        return nullptr;
    }
    // From here the store owns the connection, so either failure below closes it through the
    // destructor.
    std::unique_ptr<postgres_store> store(new postgres_store(c, limits));
    if (!store->finish_connecting(error) || !store->prepare_schema(error))
        return nullptr;
    return store;
}

bool postgres_store::finish_connecting(std::string& error) {
    // answer_by_ is a second deadline, taken from the store; here, in answer and in each_row the
    // earlier of the two counts.
    const auto until = std::min(clock::now() + limits_.connect, answer_by_);
    // libpq asks for this starting state: wait until the socket can be written before the first
    // connect_poll. After that, each poll says which direction to wait for next, and it may only
    // be called again once the socket is ready. The status is tested as well, because an attempt
    // can be bad before any poll, for instance with a URL that does not parse.
    for (PostgresPollingStatusType state = PGRES_POLLING_WRITING;;) {
        if (state == PGRES_POLLING_FAILED || pq().status(conn_) == CONNECTION_BAD) {
            error = first_line(pq().error_message(conn_));
            return false;
        }
        if (state == PGRES_POLLING_OK)
            break;
        if (!wait(state == PGRES_POLLING_WRITING, until, error)) {
            error = "no answer from the server within " +
                    std::to_string(limits_.connect.count() / 1000) + " s of connecting";
            return false;
        }
        state = pq().connect_poll(conn_);
    }
    // Never blocks on sending either: a query larger than the socket takes waits in `ask`.
    if (pq().set_nonblocking(conn_, 1) != 0) {
        error = first_line(pq().error_message(conn_));
        return false;
    }
    return true;
}

postgres_store::~postgres_store() {
    pq().finish(conn_);
}

// unanswered_ has to count although the connection may look healthy: the answer to the abandoned
// question could still arrive and be taken for the answer to the next one. Nothing below clears
// it.
bool postgres_store::broken() const {
    return unanswered_ || pq().status(conn_) != CONNECTION_OK;
}

// In slices, so that a cancel (the program quits) is seen at once.
bool postgres_store::wait(bool for_write, clock::time_point until, std::string& error) {
    for (;;) {
        if (limits_.cancel && limits_.cancel->load()) {
            unanswered_ = true;
            error = "given up: the program quits";
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now());
        // The cast drops fractions, so less than a millisecond left already counts as run out, and
        // the slice below is never zero.
        if (left.count() <= 0) {
            unanswered_ = true;
            error = "the server did not answer in time";
            return false;
        }
        // With 120 ms left the slices are at most 50, 50 and about 20 ms, so a cancel is noticed
        // within some 50 ms. The socket is asked for each time, as libpq may open another one
        // while it connects.
        const int slice = static_cast<int>(std::min<std::int64_t>(left.count(), 50));
        if (platform::wait_socket(pq().socket(conn_), for_write, slice))
            return true;
    }
}

postgres_store::result_ptr postgres_store::ask(const std::string& sql,
                                               const std::vector<const char*>& values,
                                               std::chrono::milliseconds limit,
                                               std::string& error) {
    if (broken()) {
        error = "the connection to the server is lost";
        return nullptr;
    }
    // No parameter types are given, so the server infers them from where each value is used.
    // Values travel as text, a null pointer means NULL, and the final 0 asks for results as text,
    // which the readers below rely on. This form accepts a single statement; several need
    // ask_many.
    if (!pq().send_query_params(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                values.data(), nullptr, nullptr, 0)) {
        error = first_line(pq().error_message(conn_));
        return nullptr;
    }
    return answer(limit, error);
}

postgres_store::result_ptr postgres_store::ask_many(const std::string& sql,
                                                    std::chrono::milliseconds limit,
                                                    std::string& error) {
    if (broken()) {
        error = "the connection to the server is lost";
        return nullptr;
    }
    if (!pq().send_query(conn_, sql.c_str())) {
        error = first_line(pq().error_message(conn_));
        return nullptr;
    }
    return answer(limit, error);
}

// Sends what is queued and reads every result of the question; the first failure is the
// answer, else the last result.
postgres_store::result_ptr postgres_store::answer(std::chrono::milliseconds limit,
                                                  std::string& error) {
    const auto until = std::min(clock::now() + limit, answer_by_);
    const auto timed_out = [&] {
        error = "no answer from the server within " + std::to_string(limit.count()) + " ms";
        return nullptr;
    };
    // flush gives 1 while something is still unsent, 0 when all is out and -1 on failure.
    for (int sending; (sending = pq().flush(conn_)) != 0;) {
        if (sending < 0) {
            error = first_line(pq().error_message(conn_));
            return nullptr;
        }
        if (!wait(true, until, error))
            return timed_out();
        // The server may answer while the question is still going out.
        if (pq().consume_input(conn_) == 0) {
            error = first_line(pq().error_message(conn_));
            return nullptr;
        }
    }
    result_ptr kept;
    // libpq accepts no new question until get_result has returned null, so the loop goes on to the
    // end even after a failure.
    for (;;) {
        // get_result would block while is_busy holds, and that block would see neither deadline
        // nor cancel. So wait for the socket, take in what came, and ask again.
        while (pq().is_busy(conn_)) {
            if (!wait(false, until, error))
                return timed_out();
            if (pq().consume_input(conn_) == 0) {
                error = first_line(pq().error_message(conn_));
                return nullptr;
            }
        }
        result_ptr r(pq().get_result(conn_));
        if (!r)
            break;
        // A good result gives way to the next one, a failed one stays. For OK, OK, ERROR the ERROR
        // is kept, and with it the message of the statement that went wrong.
        if (!kept || !failed(kept.get()))
            kept = std::move(r);
    }
    if (!kept) {
        error = first_line(pq().error_message(conn_));
        return nullptr;
    }
    if (failed(kept.get())) {
        error = first_line(pq().result_error_message(kept.get()));
        if (error.empty())
            error = first_line(pq().error_message(conn_));
        return nullptr;
    }
    return kept;
}

// On a new database the first question fails because testap_schema does not exist; that is
// expected and leads to the upgrade. An empty testap_schema gives one row holding NULL, hence the
// getisnull test before the number is read.
bool postgres_store::prepare_schema(std::string& error) {
    // Tables at this version or a newer one: one question, answered from a one-row table.
    if (const result_ptr r =
            ask("SELECT max(version) FROM testap_schema", {}, limits_.answer, error);
        r && pq().ntuples(r.get()) == 1 && !pq().getisnull(r.get(), 0, 0) &&
        std::atoi(pq().getvalue(r.get(), 0, 0)) >= schema_version)
        return true;
    if (broken())
        return false; // the server did not answer: no upgrade on top of that
    // A failure in the middle leaves the transaction open and aborted. connect then drops the
    // store, which closes the connection, and the server rolls everything back.
    if (!ask_many(upgrade_sql(), limits_.upgrade, error)) {
        error = "cannot make the results tables: " + error;
        return false;
    }
    return true;
}

// Each plan is sent once per store: plans_kept_ remembers the checksums already sent. A record
// without a checksum or plan text has nothing to keep and counts as success. If another station
// has stored the checksum first, its row stays as it is.
bool postgres_store::keep_plan(const unit_record& r, std::string& error) {
    if (r.plan_checksum.empty() || r.plan_text.empty() || plans_kept_.contains(r.plan_checksum))
        return true;
    if (!ask("INSERT INTO testap_plans (checksum, name, text) VALUES ($1, $2, $3) ON CONFLICT "
             "(checksum) DO NOTHING",
             {r.plan_checksum.c_str(), r.plan.c_str(), r.plan_text.c_str()}, limits_.answer, error))
        return false;
    // Only after the server has confirmed it, so a failed attempt is made again with the next
    // record.
    plans_kept_.insert(r.plan_checksum);
    return true;
}

bool postgres_store::insert(const unit_record& r, std::string& error, test_numbering* numbered) {
    // The plan first: a record on the server can always be read against its plan.
    if (!keep_plan(r, error))
        return false;
    const std::vector<field> fields = fields_of(r);
    // values points into these strings, so both vectors get their full size before the loop;
    // growing text while filling it would leave dangling pointers.
    std::vector<std::string> text(fields.size());
    std::vector<const char*> values(fields.size());
    std::string marks;
    // Builds the value list and its placeholders together: three fields give "$1,$2,$3". The order
    // of fields_of must match that of column_list(). An empty field becomes a null pointer, which
    // the server stores as NULL and not as an empty text.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (const auto* n = std::get_if<std::int64_t>(&fields[i]))
            text[i] = std::to_string(*n);
        else if (const auto* t = std::get_if<std::string>(&fields[i]))
            text[i] = *t;
        values[i] = std::holds_alternative<std::monostate>(fields[i]) ? nullptr : text[i].c_str();
        marks += (i ? ",$" : "$") + std::to_string(i + 1);
    }
    // Sending the same record again changes nothing and still succeeds, so a caller that never saw
    // the answer can repeat it. The numbering trigger runs within this statement, so the numbers
    // are there when it returns.
    if (!ask("INSERT INTO testap_units (" + column_list() + ") VALUES (" + marks +
                 ") ON CONFLICT (record_id) DO NOTHING",
             values, limits_.answer, error))
        return false;
    if (!numbered)
        return true;
    const result_ptr n =
        ask("SELECT retest, previous_outcome FROM testap_units WHERE record_id = $1",
            {r.record_id.c_str()}, limits_.answer, error);
    if (!n)
        return false;
    // If the row is not found, numbered is left as the caller set it. A NULL retest reads as 0,
    // and a NULL previous outcome as an empty text.
    if (pq().ntuples(n.get()) == 1) {
        numbered->retest =
            pq().getisnull(n.get(), 0, 0) ? 0 : std::atoi(pq().getvalue(n.get(), 0, 0));
        numbered->previous_outcome = pq().getvalue(n.get(), 0, 1);
    }
    return true;
}

// Appends to out without clearing it, and the whole table is held in memory as one result first.
// If a row cannot be turned into a record, those before it stay in out although the call returns
// false.
bool postgres_store::read_all(std::vector<unit_record>& out, std::string& error) {
    const result_ptr res =
        ask("SELECT " + column_list() + " FROM testap_units ORDER BY started_ms, record_id", {},
            limits_.answer, error);
    if (!res)
        return false;
    const std::span<const column> columns = record_columns();
    // One set of fields serves all rows. Every cell is set anew for each row, so nothing carries
    // over from the row before.
    std::vector<field> fields(columns.size());
    for (int row = 0; row < pq().ntuples(res.get()); ++row) {
        for (int col = 0; col < static_cast<int>(columns.size()); ++col) {
            field& f = fields[static_cast<std::size_t>(col)];
            if (pq().getisnull(res.get(), row, col))
                f.emplace<std::monostate>();
            else if (columns[static_cast<std::size_t>(col)].integer)
                f.emplace<std::int64_t>(
                    std::strtoll(pq().getvalue(res.get(), row, col), nullptr, 10));
            else
                f.emplace<std::string>(
                    pq().getvalue(res.get(), row, col),
                    static_cast<std::size_t>(pq().getlength(res.get(), row, col)));
        }
        auto r = record_from(fields);
        if (!r) {
            error = "a record on the server is not one this program wrote";
            return false;
        }
        out.push_back(std::move(*r));
    }
    return true;
}

namespace {

// One line of COPY's text format: fields split at tabs, \N for NULL, backslash escapes undone
// (into a buffer of the field's own only when it has one).
class copy_row : public query_row {
  public:
    // The fields are views into line or into unescaped_, so they hold only until the line is freed
    // or the next read. Splitting before unescaping is right because a tab inside a value arrives
    // as a backslash and a t. An empty line gives one empty field.
    void read(std::string_view line) {
        fields_.clear();
        nulls_.clear();
        std::size_t start = 0, escaped = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            std::string_view raw =
                line.substr(start, tab == std::string_view::npos ? line.npos : tab - start);
            // Tested on the raw text: a value that really consists of a backslash and an N arrives
            // with its backslash doubled, and must not become NULL.
            nulls_.push_back(raw == "\\N");
            if (raw.find('\\') != std::string_view::npos && !nulls_.back()) {
                // Buffers are kept from row to row, so the deque grows only to the largest number
                // of escaped fields met in one line.
                if (unescaped_.size() <= escaped)
                    unescaped_.emplace_back();
                unescape(raw, unescaped_[escaped]);
                raw = unescaped_[escaped++];
            }
            fields_.push_back(raw);
            if (tab == std::string_view::npos)
                break;
            start = tab + 1;
        }
    }
    // A column the row does not have counts as NULL.
    bool null(int column) const override { return !has(column) || nulls_[index(column)]; }
    // NULL, a missing column, text that does not start with a number and a number too large for 64
    // bits all give 0. Use null() to tell a NULL from a real 0.
    std::int64_t integer(int column) const override {
        std::int64_t v = 0;
        if (has(column)) {
            const std::string_view f = fields_[index(column)];
            std::from_chars(f.data(), f.data() + f.size(), v);
        }
        return v;
    }
    std::string_view text(int column) const override {
        return has(column) && !nulls_[index(column)] ? fields_[index(column)] : std::string_view();
    }

  private:
    static std::size_t index(int column) { return static_cast<std::size_t>(column); }
    bool has(int column) const { return column >= 0 && index(column) < fields_.size(); }
    static void unescape(std::string_view raw, std::string& out) {
        out.clear();
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // A backslash at the very end has nothing to escape and is kept. Otherwise the pair
            // becomes one character: a, backslash, n, b turns into a, newline, b.
            if (raw[i] != '\\' || i + 1 == raw.size()) {
                out += raw[i];
                continue;
            }
            const char c = raw[++i];
            switch (c) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            default:
                out += c; // \\ and any other character as itself
            }
        }
    }

    std::vector<std::string_view> fields_;
    std::vector<bool> nulls_;
    std::deque<std::string> unescaped_; // stays put as it grows: the views point into it
};

} // namespace

std::string postgres_store::units_table() const {
    return "testap_units";
}

std::string postgres_store::plans_table() const {
    return "testap_plans";
}

// The result includes its own quotes: it's becomes 'it''s'. A placeholder in the SQL must
// therefore stand without quotes around it.
std::string postgres_store::literal(const field& value) const {
    if (const auto* n = std::get_if<std::int64_t>(&value))
        return std::to_string(*n);
    const auto* t = std::get_if<std::string>(&value);
    if (!t)
        return "NULL";
    // Takes the connection because quoting depends on its encoding. The text is allocated by libpq
    // and goes back through freemem.
    char* quoted = pq().escape_literal(conn_, t->data(), t->size());
    if (!quoted)
        return "NULL";
    std::string out = quoted;
    pq().freemem(quoted);
    return out;
}

// COPY streams the rows as the server makes them, a fraction of the cost of a row-by-row
// result; it takes no parameters, so each value goes in as a literal the library quotes.
bool postgres_store::each_row(const std::string& sql, const std::vector<field>& values,
                              const row_callback& row, std::string& error) {
    std::string query = "COPY (";
    // Replaces each $n by value n, counted from 1: with the values 5 and A3, "a > $1 AND b = $2"
    // becomes "a > 5 AND b = 'A3'". All digits are taken, so $12 is not read as $1. Inserted
    // values are not scanned again, so a $1 inside one stays text. The scan knows nothing of SQL
    // quoting, so a $1 within a quoted string in sql is replaced too.
    for (std::size_t at = 0; at < sql.size(); ++at) {
        std::size_t end = at + 1;
        while (sql[at] == '$' && end < sql.size() && sql[end] >= '0' && sql[end] <= '9')
            ++end;
        // Either not a dollar sign or one without digits after it: copied as it stands.
        if (end == at + 1) {
            query += sql[at];
            continue;
        }
        const std::size_t n = std::stoul(sql.substr(at + 1, end - at - 1));
        if (n == 0 || n > values.size()) {
            error = "a question names a value it was not given";
            return false;
        }
        query += literal(values[n - 1]);
        // On the last digit, since the loop's own step moves past it.
        at = end - 1;
    }
    query += ") TO STDOUT";
    if (broken()) {
        error = "the connection to the server is lost";
        return false;
    }
    if (!pq().send_query(conn_, query.c_str())) {
        error = first_line(pq().error_message(conn_));
        return false;
    }
    // One deadline for the whole stream, so time spent in the row callback counts against it.
    const auto until = std::min(clock::now() + limits_.answer, answer_by_);
    const auto timed_out = [&] {
        error =
            "no answer from the server within " + std::to_string(limits_.answer.count()) + " ms";
        return false;
    };
    for (int sending; (sending = pq().flush(conn_)) != 0;) {
        if (sending < 0) {
            error = first_line(pq().error_message(conn_));
            return false;
        }
        if (!wait(true, until, error))
            return timed_out();
    }
    while (pq().is_busy(conn_)) {
        if (!wait(false, until, error))
            return timed_out();
        if (pq().consume_input(conn_) == 0) {
            error = first_line(pq().error_message(conn_));
            return false;
        }
    }
    result_ptr started(pq().get_result(conn_));
    if (!started || pq().result_status(started.get()) != PGRES_COPY_OUT) {
        error = started ? first_line(pq().result_error_message(started.get()))
                        : first_line(pq().error_message(conn_));
        // Reads away what is left, so that the connection can take another question.
        while (result_ptr rest{pq().get_result(conn_)}) {
        }
        return false;
    }
    copy_row current;
    // Once the callback returns false it is not called again, but the remaining rows are still
    // fetched and freed: the copy has to end before the connection can be used for anything else.
    bool wanted = true;
    for (;;) {
        char* line = nullptr;
        // The 1 asks it not to block: 0 means no complete row has arrived yet, and a positive
        // number is the length of the row.
        const int n = pq().get_copy_data(conn_, &line, 1);
        if (n > 0) {
            if (wanted) {
                std::string_view text(line, static_cast<std::size_t>(n));
                if (text.ends_with('\n'))
                    text.remove_suffix(1);
                current.read(text);
                wanted = row(current);
            }
            // The row's views die here, so a callback that wants to keep a text must copy it.
            pq().freemem(line);
            continue;
        }
        if (n == 0) {
            if (!wait(false, until, error))
                return timed_out();
            if (pq().consume_input(conn_) == 0) {
                error = first_line(pq().error_message(conn_));
                return false;
            }
            continue;
        }
        break; // -1: the copy is done; -2: it failed, which the result says
    }
    bool ok = true;
    // A query that fails partway reports it only here, after rows have already gone to the
    // callback. On false, the caller must treat what it received as incomplete.
    while (result_ptr r{pq().get_result(conn_)})
        if (failed(r.get())) {
            error = first_line(pq().result_error_message(r.get()));
            ok = false;
        }
    return ok;
}

} // namespace results
