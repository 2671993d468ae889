/*
 * Turns unit records into the figures of a production report: yields by day, hour, station and
 * product, causes of failure, capability of measured values, gauge studies and run charts.
 * gather_report reads the records from a database and report_of takes them from memory; both
 * reduce a record to row_facts and feed a report_builder, so the counting is shared. Plans go in
 * first, then the tests of retested units, then the records, and finish works out what needs the
 * whole set. Until then the builder writes straight into the caller's report_figures and keeps
 * pointers and indices into it.
 */
#include "results/report_figures.h"

#include "platform/system.h"
#include "results/record_columns.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>
#include <tuple>
#include <unordered_map>

namespace results {

const char* measured_value_name(measured_value v) {
    switch (v) {
    case measured_value::cpi:
        return "cpi";
    case measured_value::report_rate:
        return "report_rate";
    case measured_value::chatter:
        return "chatter";
    case measured_value::acceleration:
        return "acceleration";
    case measured_value::jitter:
        return "jitter";
    }
    // Reached only by a number outside the enumeration; the switch has no default, so a compiler
    // can warn when a new value lacks its name.
    return "";
}

// The places also set the width of a histogram step: capability_of raises ten to this number, so a
// jitter of 3.27 is counted in step 327 and a CPI of 1600 in step 1600.
int measured_value_places(measured_value v) {
    return v == measured_value::acceleration || v == measured_value::jitter ? 2 : 0;
}

// A negative id stands for one the record lacks, which is what the query's COALESCE and the
// defaults of row_facts give. The masks keep each half to four digits, so the text takes nine
// characters and its terminator: 4660 and 22 give "1234:0016". The text is also the key of the
// per-product figures, so records without ids gather under "unknown".
std::string product_text(int vendor, int product) {
    if (vendor < 0 || product < 0)
        return "unknown";
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", vendor & 0xFFFF, product & 0xFFFF);
    return text;
}

namespace {

// What the report reads of one record.
struct row_facts {
    std::int64_t started_ms = 0;
    // The views here and below borrow from the database row or from the unit_record. Whatever must
    // outlive the handling of one row has to be copied into a string, as add_chain_test does.
    std::string_view station;
    int vendor = -1, product = -1;
    unit_outcome outcome = unit_outcome::fail;
    int retest = 0;
    std::string_view unit_serial;
    std::int64_t peak_rate = 0, chatter = 0;
    // As the database holds them (JSON), or already read (a record in memory).
    std::string_view marginal_json, findings_json, reasons, items_json;
    // A pointer that is set marks a record in memory and is preferred to the JSON beside it; null
    // sends the reader to the JSON.
    const std::vector<std::string>* marginal = nullptr;
    const std::vector<finding>* findings = nullptr;
    const std::vector<item_result>* items = nullptr;
    std::string_view plan; // the first 16 digits of the plan's checksum
    std::string_view jig;
    // The sensor's figures: the start of their JSON, which holds those a plan limits, or the
    // record's own.
    std::string_view sensor_json;
    const sensor_record* sensor = nullptr;
};

// A figure the sensor's JSON gives, by its key; none when it is null or absent.
std::optional<double> sensor_value(const row_facts& r, measured_value v) {
    // Any value but acceleration is answered with the jitter, so callers may ask for these two
    // alone.
    if (r.sensor)
        return v == measured_value::acceleration ? r.sensor->acceleration_percent
                                                 : r.sensor->jitter_um;
    const std::string_view key =
        v == measured_value::acceleration ? "\"acceleration_percent\":" : "\"jitter_um\":";
    const std::size_t at = r.sensor_json.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    const char* from = r.sensor_json.data() + at + key.size();
    double value = 0;
    // from_chars skips no white space and takes no "null", so a figure must follow its colon
    // directly, and a null one ends here as none. The end of the view bounds the read, as the text
    // need not be terminated there.
    if (std::from_chars(from, r.sensor_json.data() + r.sensor_json.size(), value).ec != std::errc())
        return std::nullopt;
    return value;
}

// Sixteen hex digits of a checksum tell a line's few plans apart.
constexpr std::size_t plan_key_length = 16;

// A quarter of an hour: every time zone's offset is a whole number of them, so a quarter
// lies in one local day and hour.
constexpr std::int64_t quarter_ms = 15 * 60 * 1000;

// Rounds down for times before 1970 too, where plain division would round towards zero and merge
// two quarters into number 0: -1 ms gives -1, -900000 gives -1 and -900001 gives -2.
std::int64_t quarter_of(std::int64_t ms) {
    return ms >= 0 ? ms / quarter_ms : -((-ms + quarter_ms - 1) / quarter_ms);
}

// Every test counts its unit, until a later test of the unit gives the count back.
void count_test(group_counts& g, const row_facts& r, bool marginal) {
    // give_back later takes back units and units_passed alone; the other counts stay counts of
    // tests. A unit that fails and then passes its retest ends with units 1, units_passed 1,
    // first_tests 1, first_passed 0 and retests 1.
    ++g.counts[r.outcome];
    const bool passed = r.outcome == unit_outcome::pass;
    if (r.retest == 0) {
        ++g.first_tests;
        g.first_passed += passed ? 1 : 0;
    } else {
        ++g.retests;
    }
    ++g.units;
    g.units_passed += passed ? 1 : 0;
    g.marginal += marginal && passed ? 1 : 0;
}

// Heterogeneous lookup: a row's serial is a view into the database's buffer.
struct text_hash {
    using is_transparent = void;
    // A string and a view of the same characters have the same standard hash, which a lookup by
    // view in a map keyed by strings depends on.
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Gathers one report in a single use: add_plan for the plans, add_chain_test for the retested
// units, add and add_gauge for the records, then finish once. Plans must come before records,
// because product_of looks up a product's limits when it first meets it and keeps the answer. The
// figures must start empty, since indices into their lists are counted from zero here, and both
// they and the request must outlive the builder, which holds references to them.
class report_builder {
  public:
    report_builder(report_figures& out, const report_request& request)
        : out_(out), request_(request) {}

    // Plans are known by the first 16 digits of their checksum, the same cut the records carry. A
    // shorter checksum is passed over, and of two plans with the same key the first stays.
    void add_plan(std::string_view checksum, std::string text) {
        if (checksum.size() >= plan_key_length)
            plans_.emplace(std::string(checksum.substr(0, plan_key_length)), std::move(text));
    }

    // The tests of the units with retests, by serial and then in order.
    void add_chain_test(const row_facts& r) {
        // A new serial closes the chain of the unit before it, so the tests of one unit must
        // arrive next to each other; a serial that came back later would be listed as a second
        // unit. The retest number of its first test here tells how many tests came before the
        // report's: a first test with retest 2 has two earlier ones.
        if (retested_.empty() || retested_.back().serial != r.unit_serial) {
            settle_chain();
            retested_.push_back({std::string(r.unit_serial), {}, r.retest});
        }
        retested_.back().outcomes.push_back(r.outcome);
        chain_.push_back({{r.started_ms, r.retest},
                          {r.started_ms, std::string(r.station), r.vendor, r.product,
                           std::string(r.plan), r.outcome == unit_outcome::pass}});
    }

    void add(const row_facts& r);
    void add_gauge(const row_facts& r);
    void finish();

  private:
    struct local_slot {
        // No time gives this number, so the first call of slot_of cannot take the empty slot for a
        // hit.
        std::int64_t quarter = INT64_MIN;
        std::size_t day = 0; // index into days_
        int hour = 0;
    };
    // What the rows of one product under one plan add to.
    struct product_slot {
        std::string plan;
        int vendor = -1, product = -1;
        // These three point into the report's maps by product name, so the slots of one product
        // under different plans add to the same counts while their limits stay apart.
        group_counts* counts = nullptr;
        std::map<std::int64_t, int>* rates = nullptr;
        std::map<std::int64_t, int>* chatter = nullptr;
        std::optional<plan_limits> limits;
        // For each measured value its index in out_.capability, or none where the plan sets no
        // limit on it.
        std::array<std::size_t, std::size(all_measured_values)> capability{};
    };
    // Index 0 is a real entry, so "no entry" needs a number of its own.
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    // A value's sums by station and by day, by their indices, until they are named at the end.
    struct value_sums {
        // Indexed like stations_ and days_, and grown only as far as an index that was used.
        // Entries skipped on the way have n of 0 and are left out in finish.
        std::vector<sample_stats> stations, days;
        double histogram_scale = 1; // a value's steps of its places in the histogram
    };

    // A test a later one of its unit replaced: every test counts its unit where it lies, and
    // these give theirs back at the end.
    struct superseded_test {
        std::int64_t started_ms = 0;
        std::string station;
        int vendor = -1, product = -1;
        std::string plan;
        bool passed = false;
    };
    void settle_chain();
    void give_back(const superseded_test& t);
    const local_slot& slot_of(std::int64_t started_ms);
    // Where a test counts: its day and station (by index), and its groups: the whole, its
    // day, hour, station, product and station's day.
    struct test_place {
        std::size_t day = 0, station = 0;
        // The last pointer leads into a vector that place_of may enlarge, so the pointers are good
        // until the next call of place_of.
        std::array<group_counts*, 6> groups{};
    };
    test_place place_of(std::int64_t started_ms, std::string_view station, product_slot& product);
    std::size_t station_of(std::string_view station);
    product_slot& product_of(std::string_view plan, int vendor, int product);
    std::optional<plan_limits> limits_of(std::string_view plan, int vendor, int product) const;
    std::size_t capability_of(measured_value v, const product_slot& p);
    void add_value(std::size_t capability, double x, std::size_t station, std::size_t day);
    void count_causes(const row_facts& r);
    static std::int64_t cpi_of(const row_facts& r);

    report_figures& out_;
    const report_request& request_;
    std::map<std::string, std::string> plans_; // key -> text
    // The tests of the unit now being read, each with its start and retest number as the key to
    // sort by.
    std::vector<std::pair<std::pair<std::int64_t, int>, superseded_test>> chain_;
    std::vector<superseded_test> superseded_;
    std::vector<retested_unit> retested_;
    local_slot slot_;
    std::map<std::int64_t, local_slot> slots_;
    // In the order the days were first met, not by date; the indices handed out must not change,
    // so sorting waits until the names are used in finish.
    std::vector<std::pair<std::string, group_counts*>> days_;
    std::map<std::string, std::size_t, std::less<>> day_at_;
    std::vector<std::pair<std::string, group_counts*>> stations_;
    std::unordered_map<std::string, std::size_t, text_hash, std::equal_to<>> station_at_;
    std::vector<std::vector<group_counts>> station_days_; // [station][day]
    // Held by pointer so that last_product_ and the references product_of returns stay good when
    // the list grows.
    std::vector<std::unique_ptr<product_slot>> products_;
    product_slot* last_product_ = nullptr;
    // Entry i belongs to out_.capability[i]; the two must grow together and must not be sorted
    // until finish has joined them.
    std::vector<value_sums> sums_; // beside out_.capability
    std::map<std::pair<std::string, int>, std::size_t> causes_at_;
    std::map<std::tuple<std::string, std::string, int, int, std::string>, std::size_t> gauge_at_;
};

// A run chart's centre line and limits come from its first days (the first half, at most 20):
// a drift later in the report is seen against them instead of pulling them along.
std::size_t baseline_length(std::size_t points) {
    // The lower bound keeps a short run from having no baseline: 1 point gives 1, 10 give 5 and 60
    // give 20. It gives 1 for 0 points as well, so the caller has to see to an empty run.
    return std::clamp<std::size_t>(points / 2, 1, 20);
}

// Days weigh by their number of values. With four days of which the first two have 10 values of
// mean 800 and 30 of mean 804, the centre is (8000 + 24120) / 40 = 803, not 802.
double baseline_mean(const std::vector<value_capability::run_point>& run) {
    double sum = 0;
    std::int64_t n = 0;
    for (std::size_t i = 0; i < std::min(run.size(), baseline_length(run.size())); ++i) {
        sum += run[i].mean * static_cast<double>(run[i].n);
        n += run[i].n;
    }
    return n > 0 ? sum / static_cast<double>(n) : 0;
}

// All tests of the unit but its latest (tests that started in the same millisecond told apart
// by their numbers) are superseded.
void report_builder::settle_chain() {
    if (chain_.empty())
        return;
    // The callers order tests by start, but report_of does not order those of the same
    // millisecond; the retest number in the key does that here, which decides which test is the
    // latest and keeps its count.
    std::stable_sort(chain_.begin(), chain_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i + 1 < chain_.size(); ++i)
        superseded_.push_back(std::move(chain_[i].second));
    chain_.clear();
}

report_builder::test_place report_builder::place_of(std::int64_t started_ms,
                                                    std::string_view station_name,
                                                    product_slot& product) {
    // A copy, since slot_of returns a reference to its cache that the next call overwrites.
    const local_slot when = slot_of(started_ms);
    // Must come before the reference below is taken: a new station adds an entry to station_days_,
    // which may move the others.
    const std::size_t station = station_of(station_name);
    std::vector<group_counts>& station_days = station_days_[station];
    if (station_days.size() <= when.day)
        station_days.resize(when.day + 1);
    return {when.day,
            station,
            {&out_.total, days_[when.day].second,
             &out_.per_hour[static_cast<std::size_t>(when.hour)], stations_[station].second,
             product.counts, &station_days[when.day]}};
}

// Finds the same six groups that add counted the test in and takes its unit out of them. If a unit
// failed on Monday and passed on Tuesday, Monday loses the unit but still shows the failed test,
// and the total has one unit, passed.
void report_builder::give_back(const superseded_test& t) {
    // The range is a member of the place that place_of returns by value; binding the loop to it
    // keeps that place alive until the loop ends.
    for (group_counts* g :
         place_of(t.started_ms, t.station, product_of(t.plan, t.vendor, t.product)).groups) {
        --g->units;
        g->units_passed -= t.passed ? 1 : 0;
    }
}

// Local time is worked out once per quarter of an hour. The last quarter answers records that
// follow each other closely, and slots_ answers those that come back to an earlier one.
const report_builder::local_slot& report_builder::slot_of(std::int64_t started_ms) {
    const std::int64_t q = quarter_of(started_ms);
    if (q == slot_.quarter)
        return slot_;
    if (const auto seen = slots_.find(q); seen != slots_.end())
        return slot_ = seen->second;
    // The start of the quarter stands for all of it: 6000000 ms lies in quarter 6, which begins at
    // 6 * 900 = 5400 s.
    const std::tm local = platform::local_time(static_cast<std::time_t>(q * (quarter_ms / 1000)));
    char day[32];
    // Year first and padded with zeros, so that sorting the names as text, as finish does, sorts
    // them by date.
    std::snprintf(day, sizeof day, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    auto [at, fresh] = day_at_.try_emplace(day, days_.size());
    if (fresh)
        days_.push_back({day, &out_.per_day[day]});
    // The hour indexes per_hour directly, so it is held within 0 to 23 whatever the conversion
    // returned.
    slot_ = {q, at->second, std::clamp(local.tm_hour, 0, 23)};
    slots_[q] = slot_;
    return slot_;
}

std::size_t report_builder::station_of(std::string_view station) {
    if (const auto at = station_at_.find(station); at != station_at_.end())
        return at->second;
    const std::string key(station);
    // The index is the size before the three containers grow; stations_ and station_days_ gain
    // their entries together, so one index serves both.
    station_at_.emplace(key, stations_.size());
    stations_.push_back({key, &out_.per_station[key]});
    station_days_.emplace_back();
    return stations_.size() - 1;
}

// None when the caller gave no way to read limits, when the record names no plan, or when the
// plan's text is not known or empty. Such records still count in the yields but add nothing to the
// capability figures.
std::optional<plan_limits> report_builder::limits_of(std::string_view plan, int vendor,
                                                     int product) const {
    if (!request_.limits || plan.empty())
        return std::nullopt;
    const auto text = plans_.find(std::string(plan));
    if (text == plans_.end() || text->second.empty())
        return std::nullopt;
    return request_.limits(text->second, vendor, product);
}

report_builder::product_slot& report_builder::product_of(std::string_view plan, int vendor,
                                                         int product) {
    const auto same = [&](const product_slot& p) {
        return p.vendor == vendor && p.product == product && p.plan == plan;
    };
    // Neighbouring records are often of one product and plan, so the last slot is tried before the
    // search through the list.
    if (last_product_ && same(*last_product_))
        return *last_product_;
    for (auto& p : products_)
        if (same(*p))
            return *(last_product_ = p.get());
    auto p = std::make_unique<product_slot>();
    p->plan = plan;
    p->vendor = vendor;
    p->product = product;
    const std::string name = product_text(vendor, product);
    p->counts = &out_.per_product[name];
    p->rates = &out_.peak_rates[name];
    p->chatter = &out_.chatter[name];
    p->limits = limits_of(plan, vendor, product);
    p->capability.fill(none);
    if (p->limits) {
        if (const auto& c = (*p->limits)[measured_value::chatter]; c.upper)
            out_.chatter_allowed[name] = std::llround(*c.upper);
        for (const measured_value v : all_measured_values)
            if ((*p->limits)[v].any())
                p->capability[static_cast<std::size_t>(v)] = capability_of(v, *p);
    }
    products_.push_back(std::move(p));
    return *(last_product_ = products_.back().get());
}

// Opens an entry for one limited value and returns its index. The slot's limits must be set, as
// they are read without a check; product_of calls this only within that condition.
std::size_t report_builder::capability_of(measured_value v, const product_slot& p) {
    value_capability c;
    c.value = v;
    c.product = product_text(p.vendor, p.product);
    c.plan = p.plan;
    c.limits = (*p.limits)[v];
    out_.capability.push_back(std::move(c));
    // Added in step with out_.capability, so that the index returned below fits both. The scale is
    // 1 for whole numbers and 100 for values of two places.
    sums_.emplace_back().histogram_scale = std::pow(10.0, measured_value_places(v));
    return out_.capability.size() - 1;
}

void report_builder::add_value(std::size_t capability, double x, std::size_t station,
                               std::size_t day) {
    value_capability& c = out_.capability[capability];
    // One value goes into four sums: the whole, its station, its day and the histogram. The first
    // three are kept as running statistics, so the values themselves need not be stored.
    c.all.add(x);
    value_sums& sums = sums_[capability];
    ++c.histogram[std::llround(x * sums.histogram_scale)];
    if (sums.stations.size() <= station)
        sums.stations.resize(station + 1);
    if (sums.days.size() <= day)
        sums.days.resize(day + 1);
    sums.stations[station].add(x);
    sums.days[day].add(x);
}

// The measured CPI of the record's "cpi" item; -1 without one. Only that item is read: most
// records of a jig line carry one, and the rest of the list is not needed here.
std::int64_t report_builder::cpi_of(const row_facts& r) {
    if (r.items) {
        for (const item_result& i : *r.items)
            if (i.item == "cpi")
                return i.measured;
        return -1;
    }
    const std::size_t at = r.items_json.find("{\"item\":\"cpi\"");
    if (at == std::string_view::npos)
        return -1;
    // The entry is taken to end at the first closing brace, which keeps the search for the key
    // below from running into the next item. Without a brace the rest of the text is taken. An
    // entry {"item":"cpi","measured":1600} gives 1600, and a null measurement gives -1.
    const std::string_view item = r.items_json.substr(at, r.items_json.find('}', at) - at);
    constexpr std::string_view key = "\"measured\":";
    const std::size_t value = item.find(key);
    if (value == std::string_view::npos)
        return -1;
    std::int64_t measured = -1;
    const char* from = item.data() + value + key.size();
    if (std::from_chars(from, item.data() + item.size(), measured).ec != std::errc())
        return -1;
    return measured;
}

// Each cause once per unit, however often it was found.
void report_builder::count_causes(const row_facts& r) {
    std::vector<finding> read;
    const std::vector<finding>* findings = r.findings;
    if (!findings) {
        if (!r.findings_json.empty())
            findings_from_json(r.findings_json, read);
        findings = &read;
    }
    // A record with no findings but with reasons in words is counted under those words, as a
    // single finding made up here.
    if (findings->empty() && !r.reasons.empty()) {
        read = {{finding_kind::recorded_reason, "", -1, -1, -1, std::string(r.reasons)}};
        findings = &read;
    }
    // Lives for one call, which is one test: two findings of the same kind and subject in it add
    // 1, while a unit that fails two tests for the same cause adds 2.
    std::set<std::size_t> counted;
    for (const finding& f : *findings) {
        // Recorded reasons made above have an empty subject, so their text is the key; otherwise
        // they would all fall together into one cause.
        const std::string& subject = f.kind == finding_kind::recorded_reason ? f.detail : f.subject;
        auto [at, fresh] =
            causes_at_.try_emplace({subject, static_cast<int>(f.kind)}, out_.causes.size());
        // The first finding of a cause stands for it in the report; later ones raise its count.
        if (fresh)
            out_.causes.push_back({f, 0});
        if (counted.insert(at->second).second)
            ++out_.causes[at->second].second;
    }
}

void report_builder::add(const row_facts& r) {
    std::vector<std::string> read_marginal;
    const std::vector<std::string>* marginal = r.marginal;
    if (!marginal) {
        // An empty list, "[]", is two characters long, so anything longer is worth parsing.
        if (r.marginal_json.size() > 2)
            names_from_json(r.marginal_json, read_marginal);
        marginal = &read_marginal;
    }
    const bool is_marginal = !marginal->empty();
    if (is_marginal && r.outcome == unit_outcome::pass)
        for (const std::string& item : *marginal)
            ++out_.marginal_items[item];

    // The slot comes first because place_of takes the product's counts from it; the indices in the
    // place then serve add_value below.
    product_slot& product = product_of(r.plan, r.vendor, r.product);
    const test_place at = place_of(r.started_ms, r.station, product);
    for (group_counts* g : at.groups)
        count_test(*g, r, is_marginal);

    if (r.outcome != unit_outcome::pass)
        count_causes(r);
    // A rate of 0 also stands for a record without one, so it is left out. A chatter of 0 is a
    // result like any other and is counted, or the share of units without chatter would be lost.
    if (r.peak_rate > 0)
        ++(*product.rates)[r.peak_rate];
    ++(*product.chatter)[r.chatter];

    const auto value_at = [&](measured_value v) {
        return product.capability[static_cast<std::size_t>(v)];
    };
    if (const std::size_t c = value_at(measured_value::report_rate); c != none && r.peak_rate > 0)
        add_value(c, static_cast<double>(r.peak_rate), at.station, at.day);
    if (const std::size_t c = value_at(measured_value::chatter); c != none)
        add_value(c, static_cast<double>(r.chatter), at.station, at.day);
    if (const std::size_t c = value_at(measured_value::cpi); c != none)
        if (const std::int64_t cpi = cpi_of(r); cpi > 0)
            add_value(c, static_cast<double>(cpi), at.station, at.day);
    for (const measured_value v : {measured_value::acceleration, measured_value::jitter})
        if (const std::size_t c = value_at(v); c != none)
            if (const std::optional<double> x = sensor_value(r, v))
                add_value(c, *x, at.station, at.day);
}

// Repeated measurements of one reference unit, kept apart from the line's yields. A record counts
// only with a known plan and a measured CPI above 0.
void report_builder::add_gauge(const row_facts& r) {
    const std::optional<plan_limits> limits = limits_of(r.plan, r.vendor, r.product);
    const std::int64_t cpi = cpi_of(r);
    if (!limits || cpi <= 0)
        return;
    const value_limits& l = (*limits)[measured_value::cpi];
    // The plan is not part of the key, so the first record of a jig, station, product and serial
    // sets the study's reference and tolerance, and later ones add only their measurement.
    auto [at, fresh] = gauge_at_.try_emplace({std::string(r.jig), std::string(r.station), r.vendor,
                                              r.product, std::string(r.unit_serial)},
                                             out_.gauge.size());
    if (fresh) {
        gauge_study g;
        g.jig = r.jig;
        g.station = r.station;
        g.product = product_text(r.vendor, r.product);
        g.serial = r.unit_serial;
        // Both limits are needed for a middle and a width: 1520 and 1680 give a reference of 1600
        // and a tolerance of 160.
        if (l.lower && l.upper) {
            g.reference = (*l.lower + *l.upper) / 2;
            g.tolerance = *l.upper - *l.lower;
        }
        out_.gauge.push_back(std::move(g));
    }
    out_.gauge[at->second].cpi.add(static_cast<double>(cpi));
}

void report_builder::finish() {
    // The last unit has no following serial to close its chain, so it is closed here, before the
    // superseded tests give their units back.
    settle_chain();
    for (const superseded_test& t : superseded_)
        give_back(t);
    // This moves the causes, so the indices in causes_at_ no longer hold and no record may be
    // added from here on.
    std::stable_sort(out_.causes.begin(), out_.causes.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // Taken before the list is cut to its listed length, so that the number covers every retested
    // unit.
    out_.retested_units = retested_.size();
    // The most tested first: those are the units a quality engineer looks at.
    std::stable_sort(retested_.begin(), retested_.end(), [](const auto& a, const auto& b) {
        // Tests before the report's count too: three outcomes here and two earlier tests rank as
        // five.
        return a.outcomes.size() + a.earlier > b.outcomes.size() + b.earlier;
    });
    if (retested_.size() > report_figures::retested_listed)
        retested_.resize(report_figures::retested_listed);
    out_.retested = std::move(retested_);

    // Joins the sums with their names while entry i of both lists still belongs together; the sort
    // of the capabilities further down ends that.
    for (std::size_t i = 0; i < out_.capability.size(); ++i) {
        value_capability& c = out_.capability[i];
        for (std::size_t s = 0; s < sums_[i].stations.size(); ++s)
            if (sums_[i].stations[s].n > 0)
                c.per_station[stations_[s].first] = sums_[i].stations[s];
        for (std::size_t d = 0; d < sums_[i].days.size(); ++d)
            if (sums_[i].days[d].n > 0)
                c.per_day[days_[d].first] = sums_[i].days[d];
        c.indices = results::capability_of(c.all, c.limits);
        // The spread within days, which a drift of the mean between them does not widen.
        double within = 0;
        std::int64_t freedom = 0;
        for (const auto& [day, s] : c.per_day) {
            within += s.m2;
            freedom += s.n - 1;
        }
        // Days of 10, 12 and of 20, 22 each add 2 to the squares and 1 to the freedom, so the
        // spread is the root of 4 / 2, about 1.41, where the spread over all four values is about
        // 5.89. When no day has more than one value there is no freedom left, and the overall
        // spread is used.
        const double sd =
            freedom > 0 ? std::sqrt(within / static_cast<double>(freedom)) : c.all.sd();
        // A day's mean varies less the more values it has, so its sigma is the spread over the
        // root of their number: 1.41 with two values gives about 1.
        for (const auto& [day, s] : c.per_day)
            c.run.push_back({day, s.mean, sd / std::sqrt(static_cast<double>(s.n)), s.n});
        c.centre = baseline_mean(c.run);
        std::vector<double> means, sigmas;
        for (const auto& p : c.run) {
            means.push_back(p.mean);
            sigmas.push_back(p.sigma);
        }
        c.signals = run_signals(means, c.centre, sigmas);
    }
    // By product, plan and value, whichever order the database gave the records in.
    std::stable_sort(out_.capability.begin(), out_.capability.end(),
                     [](const value_capability& a, const value_capability& b) {
                         return std::tie(a.product, a.plan, a.value) <
                                std::tie(b.product, b.plan, b.value);
                     });
    for (gauge_study& g : out_.gauge)
        g.indices = gauge_capability_of(g.cpi, g.reference, g.tolerance);

    // Each station's daily first-pass yield on its own p chart.
    for (std::size_t s = 0; s < stations_.size(); ++s) {
        station_run run;
        run.station = stations_[s].first;
        // Leaves out the gaps: indices of days on which this station tested nothing.
        for (std::size_t d = 0; d < station_days_[s].size(); ++d)
            if (station_days_[s][d].counts.total() > 0)
                run.days.push_back({days_[d].first, station_days_[s][d]});
        // days_ is in the order of first sight, and the baseline below needs the earliest dates in
        // front.
        std::sort(run.days.begin(), run.days.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        // The yield the station had over its first days is what a fall is seen against.
        int first = 0, passed = 0;
        // baseline_length is at least 1, so the list must hold a day here; a station for which add
        // has counted a test has one.
        for (std::size_t d = 0; d < baseline_length(run.days.size()); ++d) {
            first += run.days[d].second.first_tests;
            passed += run.days[d].second.first_passed;
        }
        run.centre = first > 0 ? double(passed) / first : 0;
        std::vector<double> values, sigmas;
        for (const auto& [day, g] : run.days) {
            // A day of retests alone has no first-pass yield, and dividing by its 0 first tests
            // would fail; it stays in run.days but gives no point.
            if (g.first_tests == 0)
                continue;
            values.push_back(double(g.first_passed) / g.first_tests);
            // The spread of a share: with a centre of 0.9 and 100 first tests it is the root of
            // 0.09 / 100, or 0.03. A day with fewer tests gets wider limits.
            sigmas.push_back(std::sqrt(run.centre * (1 - run.centre) / g.first_tests));
        }
        run.signals = run_signals(values, run.centre, sigmas);
        out_.station_runs.push_back(std::move(run));
    }
    std::sort(out_.station_runs.begin(), out_.station_runs.end(),
              [](const auto& a, const auto& b) { return a.station < b.station; });
}

// A name not known counts as a failure, so that it cannot raise the yield.
unit_outcome outcome_or_fail(std::string_view name) {
    const auto o = outcome_of_name(name);
    return o ? *o : unit_outcome::fail;
}

// The columns the pass over the records reads, in this order.
constexpr const char* facts_columns =
    "started_ms, station, COALESCE(vendor, -1), COALESCE(product, -1), outcome, "
    "COALESCE(retest, 0), COALESCE(unit_serial, ''), COALESCE(peak_rate, 0), "
    "COALESCE(button_chatter, 0) + COALESCE(key_chatter, 0) + COALESCE(wheel_bounces, 0), "
    "marginal, CASE WHEN outcome <> 'PASS' THEN findings END, "
    "CASE WHEN outcome <> 'PASS' THEN reasons END, "
    "CASE WHEN items LIKE '%\"item\":\"cpi\"%' THEN items END, "
    "substr(COALESCE(plan_checksum, ''), 1, 16), COALESCE(jig, ''), COALESCE(purpose, ''), "
    // The figures a plan may limit come first in the sensor's JSON: its two keys and their
    // values, of up to 16 characters each, lie within the first 80.
    "substr(COALESCE(sensor, ''), 1, 80)";

// The numbers are the places in facts_columns, so a column added or moved there must be followed
// here. Column 15, the purpose, is read by gather_report itself to choose where the row goes.
row_facts facts_of(const query_row& row) {
    row_facts f;
    f.started_ms = row.integer(0);
    f.station = row.text(1);
    f.vendor = static_cast<int>(row.integer(2));
    f.product = static_cast<int>(row.integer(3));
    f.outcome = outcome_or_fail(row.text(4));
    f.retest = static_cast<int>(row.integer(5));
    f.unit_serial = row.text(6);
    f.peak_rate = row.integer(7);
    f.chatter = row.integer(8);
    f.marginal_json = row.text(9);
    f.findings_json = row.text(10);
    f.reasons = row.text(11);
    f.items_json = row.text(12);
    f.plan = row.text(13);
    f.jig = row.text(14);
    f.sensor_json = row.text(16);
    return f;
}

// Views and pointers into the record, which must outlive the result.
row_facts facts_of(const unit_record& r) {
    row_facts f;
    f.started_ms = r.started_ms;
    f.station = r.station;
    f.vendor = r.vendor;
    f.product = r.product;
    f.outcome = r.outcome;
    f.retest = r.retest;
    f.unit_serial = r.unit_serial;
    f.peak_rate = r.figures.peak_rate;
    f.chatter =
        std::int64_t{r.figures.button_chatter} + r.figures.key_chatter + r.figures.wheel_bounces;
    f.marginal = &r.marginal;
    f.findings = &r.findings;
    f.reasons = r.reasons;
    f.items = &r.items;
    // The same cut as the query's substr and as add_plan's key; with another length no plan would
    // be found.
    f.plan = std::string_view(r.plan_checksum).substr(0, plan_key_length);
    f.jig = r.jig;
    f.sensor = &r.sensor;
    return f;
}

bool is_gauge(std::string_view purpose) {
    return purpose == "gauge study";
}

} // namespace

// Returns false as soon as a query fails, with what was gathered so far left unfinished in `out`;
// callers should use the figures only after true.
bool gather_report(record_query& db, const report_request& request, report_figures& out,
                   std::string& error) {
    // Clears what an earlier report left, before the builder starts to count its indices from
    // zero.
    out = {};
    report_builder builder(out, request);
    const std::string units = db.units_table();
    std::vector<field> values;
    const std::string where = request.filter.where_sql(values);
    // Joined with AND, so the filter's condition must never be empty nor have an OR outside
    // parentheses.
    const std::string line_units = where + " AND COALESCE(purpose, '') = ''";

    // Read before the records, since a product's limits are looked up once; without a use for
    // limits the plans are not read at all.
    if (request.limits && !db.each_row(
                              "SELECT checksum, text FROM " + db.plans_table(), {},
                              [&](const query_row& row) {
                                  builder.add_plan(row.text(0), std::string(row.text(1)));
                                  return true;
                              },
                              error))
        return false;
    // The units with retests in the report, few beside the rest: their tests, to find each
    // one's latest.
    if (!db.each_row(
            std::string("SELECT ") + facts_columns + " FROM " + units + " WHERE " + line_units +
                " AND unit_serial IN (SELECT unit_serial FROM " + units + " WHERE " + line_units +
                " AND retest > 0) ORDER BY unit_serial, started_ms, retest",
            values,
            [&](const query_row& row) {
                // The filter's condition stands twice in this statement over one list of values,
                // so its placeholders must be of a kind that can be repeated. The order by serial
                // is what add_chain_test relies on to tell the units apart.
                builder.add_chain_test(facts_of(row));
                return true;
            },
            error))
        return false;
    // One pass over the records: the line's units and the gauge studies beside them.
    if (!db.each_row(
            std::string("SELECT ") + facts_columns + " FROM " + units + " WHERE " + where, values,
            [&](const query_row& row) {
                // Records with some other purpose enter none of the figures, though the list of
                // the latest below can still show them.
                const std::string_view purpose = row.text(15);
                if (purpose.empty())
                    builder.add(facts_of(row));
                else if (is_gauge(purpose))
                    builder.add_gauge(facts_of(row));
                return true;
            },
            error))
        return false;
    builder.finish();
    if (request.latest == 0)
        return true;
    return db.each_row(
        "SELECT " + column_list() + " FROM " + units + " WHERE " + where +
            " ORDER BY started_ms DESC LIMIT " + std::to_string(request.latest),
        values,
        [&](const query_row& row) {
            // A row that does not make a record is passed over, so the list may be shorter than
            // was asked for.
            if (auto r = record_of(row))
                out.latest.push_back(std::move(*r));
            return true;
        },
        error);
}

// The same report from records in memory. The steps follow gather_report: filter, plans, chains,
// then one pass over the records.
report_figures report_of(std::span<const unit_record> records, const report_request& request) {
    report_figures out;
    report_builder builder(out, request);
    std::vector<const unit_record*> kept;
    for (const unit_record& r : records)
        if (request.filter.keeps(r))
            kept.push_back(&r);
    for (const unit_record* r : kept)
        if (!r->plan_text.empty())
            builder.add_plan(r->plan_checksum, r->plan_text);
    // A unit is chained when one of its kept tests is a retest; its other tests, the first among
    // them, are then gathered with it below.
    std::set<std::string> retested;
    for (const unit_record* r : kept)
        if (r->retest > 0 && r->purpose.empty())
            retested.insert(r->unit_serial);
    std::vector<const unit_record*> chained;
    // Records without a serial are kept out, as they would otherwise be taken for tests of one
    // unit.
    for (const unit_record* r : kept)
        if (r->purpose.empty() && !r->unit_serial.empty() && retested.contains(r->unit_serial))
            chained.push_back(r);
    std::stable_sort(chained.begin(), chained.end(), [](const auto* a, const auto* b) {
        return std::tie(a->unit_serial, a->started_ms) < std::tie(b->unit_serial, b->started_ms);
    });
    for (const unit_record* r : chained)
        builder.add_chain_test(facts_of(*r));
    for (const unit_record* r : kept) {
        if (is_gauge(r->purpose))
            builder.add_gauge(facts_of(*r));
        else if (r->purpose.empty())
            builder.add(facts_of(*r));
    }
    builder.finish();
    // Taken from the end, so the list is newest first when the records were given oldest first.
    // The index runs one ahead, because an unsigned one cannot fall below 0.
    for (std::size_t i = kept.size(); i > 0 && out.latest.size() < request.latest; --i)
        out.latest.push_back(*kept[i - 1]);
    return out;
}

} // namespace results
