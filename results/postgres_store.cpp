#include "results/postgres_store.h"

#include "results/record_columns.h"

#include <cstdlib>
#include <libpq-fe.h>

namespace results {

namespace {

using result_ptr = std::unique_ptr<PGresult, decltype(&PQclear)>;

result_ptr run(PGconn* c, const std::string& sql) {
    return {PQexec(c, sql.c_str()), PQclear};
}

// The server's first line: the rest repeats it or gives the query.
std::string first_line(const char* text) {
    std::string s = text ? text : "";
    if (const auto nl = s.find('\n'); nl != std::string::npos)
        s.resize(nl);
    return s;
}

std::string create_table_sql() {
    std::string sql = "CREATE TABLE IF NOT EXISTS testap_units (";
    for (const column& c : record_columns()) {
        sql += c.name;
        sql += c.integer ? " bigint" : " text";
        sql += std::string(c.name) == "record_id" ? " PRIMARY KEY" : "";
        sql += ", ";
    }
    return sql + "received_at timestamptz NOT NULL DEFAULT now())";
}

} // namespace

bool url_has_password(const std::string& url) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
    PQfreemem(error);
    bool has = false;
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (std::string(o->keyword) == "password" && o->val && o->val[0])
            has = true;
    PQconninfoFree(options);
    return has;
}

std::unique_ptr<postgres_store> postgres_store::connect(const std::string& url,
                                                        std::string& error) {
    // A server that does not answer must not hold the records up for long; the URL may still
    // set its own connect_timeout, which comes later and wins.
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"5", "testap", url.c_str(), nullptr};
    PGconn* c = PQconnectdbParams(keywords, values, 1);
    if (!c) {
        error = "out of memory";
        return nullptr;
    }
    std::unique_ptr<postgres_store> store(new postgres_store(c));
    if (PQstatus(c) != CONNECTION_OK) {
        error = first_line(PQerrorMessage(c));
        return nullptr;
    }
    if (!store->prepare_schema(error))
        return nullptr;
    return store;
}

postgres_store::~postgres_store() {
    PQfinish(conn_);
}

bool postgres_store::broken() const {
    return PQstatus(conn_) != CONNECTION_OK;
}

bool postgres_store::prepare_schema(std::string& error) {
    // Two stations may make the table at once; the loser of that race simply tries again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const result_ptr r = run(conn_, create_table_sql());
        if (PQresultStatus(r.get()) == PGRES_COMMAND_OK)
            return true;
        error = "cannot make the results table: " + first_line(PQresultErrorMessage(r.get()));
    }
    return false;
}

bool postgres_store::insert(const unit_record& r, std::string& error) {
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
    const result_ptr res(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                      values.data(), nullptr, nullptr, 0),
                         PQclear);
    if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) {
        error = first_line(PQresultErrorMessage(res.get()));
        if (error.empty())
            error = first_line(PQerrorMessage(conn_));
        return false;
    }
    return true;
}

bool postgres_store::read_all(std::vector<unit_record>& out, std::string& error) {
    const result_ptr res =
        run(conn_, "SELECT " + column_list() + " FROM testap_units ORDER BY started_ms, record_id");
    if (PQresultStatus(res.get()) != PGRES_TUPLES_OK) {
        error = first_line(PQresultErrorMessage(res.get()));
        return false;
    }
    const std::span<const column> columns = record_columns();
    std::vector<field> fields(columns.size());
    for (int row = 0; row < PQntuples(res.get()); ++row) {
        for (int col = 0; col < static_cast<int>(columns.size()); ++col) {
            field& f = fields[static_cast<std::size_t>(col)];
            if (PQgetisnull(res.get(), row, col))
                f = {};
            else if (columns[static_cast<std::size_t>(col)].integer)
                f = std::int64_t{std::strtoll(PQgetvalue(res.get(), row, col), nullptr, 10)};
            else
                f = std::string(PQgetvalue(res.get(), row, col),
                                static_cast<std::size_t>(PQgetlength(res.get(), row, col)));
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
