// The records that wait in memory because the results file cannot take them (a full disk), kept
// also on the disk in a journal beside the file whose room was taken while there was some: a
// station that is killed or loses power meanwhile loses none of them, and the next start writes
// them to the file and says how many it recovered. Each entry carries a checksum, so that one cut
// short by the power going is told from a whole one; the journal is emptied by starting a new
// generation, which makes every older entry stale.
#pragma once

#include "platform/reserved_file.h"
#include "results/unit_record.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace results {

class record_journal {
  public:
    static constexpr std::uint64_t default_size = 2 * 1024 * 1024; // some 1,000 records

    // The journal beside the results file `results_path`; null with the reason.
    static std::unique_ptr<record_journal> open(const std::string& results_path, std::string& error,
                                                std::uint64_t size = default_size);

    // The records the journal holds from before (a run that ended without writing them), and
    // those of every other journal of the file that no running writer holds: a second process
    // (a replay beside the window) that ended as badly has its records taken here too.
    const std::vector<unit_record>& recovered() const { return recovered_; }
    // Keeps `r` on the disk; false when the journal is full (it stays in memory only).
    bool keep(const unit_record& r);
    // Everything kept is in the results file: the journal starts over.
    bool clear();
    bool empty() const { return end_ == header_size && adopted_.empty(); }

  private:
    static constexpr std::uint64_t header_size = 16;
    explicit record_journal(std::unique_ptr<platform::reserved_file> file)
        : file_(std::move(file)) {}
    void read_back();
    bool write_header();

    // Journals of ended writers whose records this one took: cleared with its own.
    std::vector<std::unique_ptr<record_journal>> adopted_;
    std::unique_ptr<platform::reserved_file> file_;
    std::uint64_t generation_ = 1;
    std::uint64_t end_ = header_size;
    std::vector<unit_record> recovered_;
};

// A record as one line of text and back: every field, the plan's text too.
std::string record_text(const unit_record& r);
bool record_of_text(std::string_view text, unit_record& out);

} // namespace results
