// Where the program writes a file a user named: an export, a report, a plot, the intervals.
// One way for all of them, so that none can be turned against the user who runs it:
//  - "-" is standard output;
//  - a FIFO or a terminal is written straight into (a FIFO that no program reads is refused at
//    once rather than waited on);
//  - a new name or a regular file is written to a temporary file made beside it exclusively
//    (never through a link someone planted under a name the program picked), with the mode of
//    the file it replaces, and renamed over it only once whole; a failure leaves the old file;
//  - a link is followed to its file unless the folder is one anyone may write to and the link
//    is another user's (the kernel's own rule for links in such folders);
//  - a folder, a device or any other special file is refused.
#pragma once

#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

namespace platform {

class output_file {
  public:
    // Null with the reason, which names the path.
    static std::unique_ptr<output_file> open(const std::string& path, std::string& error);
    // An output not finished is dropped: its temporary file is removed.
    virtual ~output_file() = default;
    virtual bool write(std::string_view data) = 0;
    // The output whole under its name; false with the reason.
    virtual bool finish(std::string& error) = 0;
};

// A stream buffer over an output file, for code that writes to a std::ostream.
class output_buffer final : public std::streambuf {
  public:
    explicit output_buffer(output_file& file) : file_(file) { setp(buffer_, buffer_ + size); }
    ~output_buffer() override { sync(); }
    bool failed() const { return failed_; }

  protected:
    int_type overflow(int_type c) override {
        if (sync() != 0)
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        const auto n = static_cast<std::size_t>(pptr() - pbase());
        if (n > 0 && !failed_ && !file_.write(std::string_view(pbase(), n)))
            failed_ = true;
        setp(buffer_, buffer_ + size);
        return failed_ ? -1 : 0;
    }

  private:
    static constexpr std::size_t size = 64 * 1024;
    output_file& file_;
    char buffer_[size];
    bool failed_ = false;
};

} // namespace platform
