#include "results/postgres_store.h"

#include "platform/system.h"
#include "results/record_columns.h"

#include <cstdlib>
#include <libpq-fe.h>
#include <mutex>

namespace results {

namespace {

// libpq is loaded when a line's server is first used: a station without one starts without it
// and the twenty libraries it brings (Kerberos, LDAP, TLS), a tenth of the start-up on a slow
// machine.
struct pq_library {
    decltype(&::PQclear) clear = nullptr;
    decltype(&::PQconnectdbParams) connectdb_params = nullptr;
    decltype(&::PQconninfoFree) conninfo_free = nullptr;
    decltype(&::PQconninfoParse) conninfo_parse = nullptr;
    decltype(&::PQerrorMessage) error_message = nullptr;
    decltype(&::PQexec) exec = nullptr;
    decltype(&::PQexecParams) exec_params = nullptr;
    decltype(&::PQfinish) finish = nullptr;
    decltype(&::PQfreemem) freemem = nullptr;
    decltype(&::PQgetisnull) getisnull = nullptr;
    decltype(&::PQgetlength) getlength = nullptr;
    decltype(&::PQgetvalue) getvalue = nullptr;
    decltype(&::PQntuples) ntuples = nullptr;
    decltype(&::PQresultErrorMessage) result_error_message = nullptr;
    decltype(&::PQresultStatus) result_status = nullptr;
    decltype(&::PQstatus) status = nullptr;
};

template <class F> bool bind(void* handle, const char* name, F& out) {
    out = reinterpret_cast<F>(platform::library_function(handle, name));
    return out != nullptr;
}

// The library, or null with the reason; loaded once per process.
const pq_library* libpq(std::string& error) {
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
        const bool all =
            bind(h, "PQclear", lib.clear) && bind(h, "PQconnectdbParams", lib.connectdb_params) &&
            bind(h, "PQconninfoFree", lib.conninfo_free) &&
            bind(h, "PQconninfoParse", lib.conninfo_parse) &&
            bind(h, "PQerrorMessage", lib.error_message) && bind(h, "PQexec", lib.exec) &&
            bind(h, "PQexecParams", lib.exec_params) && bind(h, "PQfinish", lib.finish) &&
            bind(h, "PQfreemem", lib.freemem) && bind(h, "PQgetisnull", lib.getisnull) &&
            bind(h, "PQgetlength", lib.getlength) && bind(h, "PQgetvalue", lib.getvalue) &&
            bind(h, "PQntuples", lib.ntuples) &&
            bind(h, "PQresultErrorMessage", lib.result_error_message) &&
            bind(h, "PQresultStatus", lib.result_status) && bind(h, "PQstatus", lib.status);
        if (!all)
            failure = "the libpq found lacks a function this program uses";
    });
    if (!failure.empty()) {
        error = failure;
        return nullptr;
    }
    return &lib;
}

const pq_library& pq() {
    std::string unused;
    return *libpq(unused); // only called once a connection exists, so loaded
}

struct result_deleter {
    void operator()(PGresult* r) const { pq().clear(r); }
};
using result_ptr = std::unique_ptr<PGresult, result_deleter>;

result_ptr run(PGconn* c, const std::string& sql) {
    return result_ptr(pq().exec(c, sql.c_str()));
}

// The server's first line: the rest repeats it or gives the query.
std::string first_line(const char* text) {
    std::string s = text ? text : "";
    if (const auto nl = s.find('\n'); nl != std::string::npos)
        s.resize(nl);
    return s;
}

std::string create_table_sql() {
    // The columns that are there already are skipped in silence.
    std::string sql = "SET client_min_messages TO warning;"
                      "CREATE TABLE IF NOT EXISTS testap_units (";
    for (const column& c : record_columns()) {
        sql += c.name;
        sql += c.integer ? " bigint" : " text";
        sql += std::string(c.name) == "record_id" ? " PRIMARY KEY" : "";
        sql += ", ";
    }
    sql += "received_at timestamptz NOT NULL DEFAULT now());";
    // A table of an earlier version gets the columns it lacks, and its records an outcome from
    // what they hold; all in the one transaction of this statement string.
    for (const column& c : record_columns())
        sql += std::string("ALTER TABLE testap_units ADD COLUMN IF NOT EXISTS ") + c.name +
               (c.integer ? " bigint;" : " text;");
    return sql + "UPDATE testap_units SET outcome = CASE passed WHEN 1 THEN 'PASS' ELSE 'FAIL' "
                 "END, plan = '', plan_checksum = '', source = '' WHERE outcome IS NULL;"
                 "UPDATE testap_units SET retest = 0 WHERE retest IS NULL;"
                 "CREATE INDEX IF NOT EXISTS testap_units_serial ON testap_units(unit_serial);"
                 "CREATE TABLE IF NOT EXISTS testap_plans (checksum text PRIMARY KEY, name text, "
                 "text text)";
}

} // namespace

bool url_has_password(const std::string& url) {
    std::string unused;
    const pq_library* lib = url.empty() ? nullptr : libpq(unused);
    if (!lib)
        return false;
    char* error = nullptr;
    PQconninfoOption* options = lib->conninfo_parse(url.c_str(), &error);
    lib->freemem(error);
    bool has = false;
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (std::string(o->keyword) == "password" && o->val && o->val[0])
            has = true;
    lib->conninfo_free(options);
    return has;
}

std::unique_ptr<postgres_store> postgres_store::connect(const std::string& url,
                                                        std::string& error) {
    // A server that does not answer must not hold the records up for long; the URL may still
    // set its own connect_timeout, which comes later and wins.
    // No statement may hold the writer for long either: a record waits for the server's answer
    // about earlier tests before it is written to the station's file.
    const char* keywords[] = {"connect_timeout", "application_name", "options", "dbname", nullptr};
    const char* values[] = {"5", "testap", "-c statement_timeout=2000", url.c_str(), nullptr};
    const pq_library* lib = libpq(error);
    if (!lib)
        return nullptr;
    PGconn* c = lib->connectdb_params(keywords, values, 1);
    if (!c) {
        error = "out of memory";
        return nullptr;
    }
    std::unique_ptr<postgres_store> store(new postgres_store(c));
    if (pq().status(c) != CONNECTION_OK) {
        error = first_line(pq().error_message(c));
        return nullptr;
    }
    if (!store->prepare_schema(error))
        return nullptr;
    return store;
}

postgres_store::~postgres_store() {
    pq().finish(conn_);
}

bool postgres_store::broken() const {
    return pq().status(conn_) != CONNECTION_OK;
}

bool postgres_store::prepare_schema(std::string& error) {
    // Two stations may make or upgrade the table at once; the loser of that race simply tries
    // again and finds the work done.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const result_ptr r = run(conn_, create_table_sql());
        if (pq().result_status(r.get()) == PGRES_COMMAND_OK)
            return true;
        error = "cannot make the results table: " + first_line(pq().result_error_message(r.get()));
    }
    return false;
}

bool postgres_store::keep_plan(const unit_record& r, std::string& error) {
    if (r.plan_checksum.empty() || r.plan_text.empty() || plans_kept_.contains(r.plan_checksum))
        return true;
    const char* values[] = {r.plan_checksum.c_str(), r.plan.c_str(), r.plan_text.c_str()};
    const result_ptr res(pq().exec_params(
        conn_,
        "INSERT INTO testap_plans (checksum, name, text) VALUES ($1, $2, $3) ON CONFLICT "
        "(checksum) DO NOTHING",
        3, nullptr, values, nullptr, nullptr, 0));
    if (pq().result_status(res.get()) != PGRES_COMMAND_OK) {
        error = first_line(pq().result_error_message(res.get()));
        return false;
    }
    plans_kept_.insert(r.plan_checksum);
    return true;
}

bool postgres_store::insert(const unit_record& r, std::string& error) {
    // The plan first: a record on the server can always be read against its plan.
    if (!keep_plan(r, error))
        return false;
    const std::vector<field> fields = fields_of(r);
    std::vector<std::string> text(fields.size());
    std::vector<const char*> values(fields.size());
    std::string marks;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (const auto* n = std::get_if<std::int64_t>(&fields[i]))
            text[i] = std::to_string(*n);
        else if (const auto* t = std::get_if<std::string>(&fields[i]))
            text[i] = *t;
        values[i] = std::holds_alternative<std::monostate>(fields[i]) ? nullptr : text[i].c_str();
        marks += (i ? ",$" : "$") + std::to_string(i + 1);
    }
    const std::string sql = "INSERT INTO testap_units (" + column_list() + ") VALUES (" + marks +
                            ") ON CONFLICT (record_id) DO NOTHING";
    const result_ptr res(pq().exec_params(conn_, sql.c_str(), static_cast<int>(values.size()),
                                          nullptr, values.data(), nullptr, nullptr, 0));
    if (pq().result_status(res.get()) != PGRES_COMMAND_OK) {
        error = first_line(pq().result_error_message(res.get()));
        if (error.empty())
            error = first_line(pq().error_message(conn_));
        return false;
    }
    return true;
}

bool postgres_store::history(const std::string& unit_serial, serial_history& out,
                             std::string& error) {
    const char* values[] = {unit_serial.c_str()};
    const result_ptr res(pq().exec_params(
        conn_,
        "SELECT record_id, outcome, started_ms FROM testap_units WHERE unit_serial = $1 AND "
        "source = ''",
        1, nullptr, values, nullptr, nullptr, 0));
    if (pq().result_status(res.get()) != PGRES_TUPLES_OK) {
        error = first_line(pq().result_error_message(res.get()));
        return false;
    }
    for (int row = 0; row < pq().ntuples(res.get()); ++row)
        out.add(pq().getvalue(res.get(), row, 0), pq().getvalue(res.get(), row, 1),
                std::strtoll(pq().getvalue(res.get(), row, 2), nullptr, 10));
    return true;
}

bool postgres_store::read_all(std::vector<unit_record>& out, std::string& error) {
    const result_ptr res =
        run(conn_, "SELECT " + column_list() + " FROM testap_units ORDER BY started_ms, record_id");
    if (pq().result_status(res.get()) != PGRES_TUPLES_OK) {
        error = first_line(pq().result_error_message(res.get()));
        return false;
    }
    const std::span<const column> columns = record_columns();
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

} // namespace results
