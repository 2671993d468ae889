#include "results/record_journal.h"

#include "common/json_reader.h"
#include "common/strings.h"
#include "results/record_columns.h"

#include "platform/utf8_path.h"

#include <cstring>
#include <filesystem>

namespace results {

namespace {

constexpr char magic[4] = {'T', 'A', 'P', 'J'};
constexpr std::size_t entry_head = 4 + 8 + 8; // length, generation, checksum
constexpr int max_journals = 8;

std::uint64_t fnv1a(std::string_view data) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : data) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(v >> (8 * i) & 0xFF);
}
void put_u64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>(v >> (8 * i) & 0xFF);
}
std::uint64_t get_le(std::string_view s, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

} // namespace

std::string record_text(const unit_record& r) {
    std::string out = "[";
    for (const field& f : fields_of(r)) {
        if (const auto* n = std::get_if<std::int64_t>(&f))
            out += std::to_string(*n);
        else if (const auto* t = std::get_if<std::string>(&f))
            append_json_string(out, *t);
        else
            out += "null";
        out += ',';
    }
    append_json_string(out, r.plan_text);
    return out + "]";
}

// The fields in the columns' order, then the plan's text. Columns are only ever added at the
// end: an entry an earlier version kept lacks the last ones, which read as NULL, as the
// upgrade of a file fills them; a later version's has more, which this one does not know.
bool record_of_text(std::string_view text, unit_record& out) {
    json_reader in(text);
    std::vector<field> fields;
    const bool read = in.list([&] {
        std::int64_t n = 0;
        std::string t;
        if (in.null())
            fields.emplace_back();
        else if (in.number(n))
            fields.emplace_back(n);
        else if (in.string(t))
            fields.emplace_back(std::move(t));
        else
            return false;
        return true;
    });
    const std::size_t columns = record_columns().size();
    if (!read || fields.size() < 2 || !std::holds_alternative<std::string>(fields.back()))
        return false;
    std::string plan_text = std::get<std::string>(std::move(fields.back()));
    fields.pop_back();
    fields.resize(columns);
    auto r = record_from(fields);
    if (!r)
        return false;
    out = std::move(*r);
    out.plan_text = std::move(plan_text);
    return true;
}

std::unique_ptr<record_journal> record_journal::open(const std::string& results_path,
                                                     std::string& error, std::uint64_t size) {
    // Each writer of the file its own journal: the first that no other process holds. The
    // others free now belong to writers that ended: their records are taken too.
    std::unique_ptr<record_journal> mine;
    for (int n = 1; n <= max_journals; ++n) {
        const std::string path = results_path + ".journal" + (n > 1 ? "-" + std::to_string(n) : "");
        bool in_use = false;
        std::string why;
        const bool exists = n == 1 || std::filesystem::exists(platform::utf8_path(path));
        if (!exists && mine)
            continue;
        auto file = platform::reserved_file::open(path, size, why, in_use);
        if (!file) {
            if (!in_use && !mine) {
                error = why;
                return nullptr;
            }
            continue;
        }
        std::unique_ptr<record_journal> j(new record_journal(std::move(file)));
        j->read_back();
        if (!mine) {
            mine = std::move(j);
            continue;
        }
        if (j->recovered_.empty())
            continue; // nothing to take: its file is free again at once
        mine->recovered_.insert(mine->recovered_.end(), j->recovered_.begin(), j->recovered_.end());
        mine->adopted_.push_back(std::move(j));
    }
    if (!mine)
        error = results_path + ".journal: every journal is held by a running writer";
    // The recovered records are the caller's now: it writes them to the file, then clears.
    return mine;
}

void record_journal::read_back() {
    const std::string head = file_->read_at(0, header_size);
    if (head.size() < header_size || std::memcmp(head.data(), magic, 4) != 0) {
        write_header(); // new, or not ours: started over
        return;
    }
    generation_ = get_le(head, 8, 8);
    std::uint64_t at = header_size;
    for (;;) {
        const std::string e = file_->read_at(at, entry_head);
        if (e.size() < entry_head)
            break;
        const std::uint64_t length = get_le(e, 0, 4);
        if (length == 0 || get_le(e, 4, 8) != generation_ ||
            at + entry_head + length > file_->size())
            break;
        const std::string payload = file_->read_at(at + entry_head, length);
        unit_record r;
        if (payload.size() != length || fnv1a(payload) != get_le(e, 12, 8) ||
            !record_of_text(payload, r))
            break; // cut short when the power went: what follows was never written
        recovered_.push_back(std::move(r));
        at += entry_head + length;
    }
    end_ = at;
}

bool record_journal::write_header() {
    std::string head(magic, 4);
    put_u32(head, 1);
    put_u64(head, generation_);
    return file_->write_at(0, head) && file_->sync();
}

bool record_journal::keep(const unit_record& r) {
    const std::string payload = record_text(r);
    std::string entry;
    put_u32(entry, static_cast<std::uint32_t>(payload.size()));
    put_u64(entry, generation_);
    put_u64(entry, fnv1a(payload));
    entry += payload;
    // The next entry's head is zeroed with it, so that a stale one of this generation (from
    // before a clear that was cut short) cannot follow.
    const std::string end_mark(entry_head, '\0');
    if (end_ + entry.size() + end_mark.size() > file_->size())
        return false;
    if (!file_->write_at(end_, entry + end_mark) || !file_->sync())
        return false;
    end_ += entry.size();
    return true;
}

bool record_journal::clear() {
    recovered_.clear();
    bool ok = true;
    for (auto& other : adopted_)
        ok = other->clear() && ok;
    adopted_.clear(); // their files go back to whoever writes next
    if (empty())
        return ok;
    ++generation_;
    end_ = header_size;
    return write_header() && ok;
}

} // namespace results
