/*
 * Lists the HID interfaces present on Windows and opens one of them for reports. Enumeration walks
 * the device interfaces, opens each without access rights and keeps those whose attributes and
 * capabilities read_caps can read; open takes such a path and builds a win_hid_device around the
 * handle. Input and output reports pass through one overlapped helper that bounds the wait, while
 * feature reports and strings use the blocking HidD calls. A device has a single event and a
 * single read buffer, so its transfers must run one at a time.
 */
#include "platform/windows/win_hid_bus.h"

#include "platform/windows/unique_handle.h"
#include "platform/windows/utf16.h"

// windows.h first: the HID and SetupAPI headers build on its types.
#include <windows.h>

#include <setupapi.h>
// hidsdi.h brings the usages and the parser's declarations in the order they need; MinGW's
// copy declares them without C linkage.
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <set>

namespace platform {

namespace {

std::string last_error_text(DWORD code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
    // pointer, hence the cast and the LocalFree below. A code without a message leaves the pointer
    // null and is shown as its number.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = text ? utf8_of(text) : "error " + std::to_string(code);
    LocalFree(text);
    // System messages end in a line break, which would split the longer errors this text is built
    // into.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Opens an interface: with no access rights for reading its attributes and capabilities (which
// any user may), or for reports.
HANDLE open_path(const std::wstring& path, bool for_reports) {
    // The overlapped flag lets a transfer be given up after a time limit. Sharing both ways allows
    // the interface to be opened while other programs use it.
    return CreateFileW(path.c_str(), for_reports ? GENERIC_READ | GENERIC_WRITE : 0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
}

// The top-level collection's usage, report lengths and input report IDs.
bool read_caps(HANDLE h, hid::interface_info& info) {
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(h, &attributes))
        return false;
    info.vendor_id = attributes.VendorID;
    info.product_id = attributes.ProductID;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!HidD_GetPreparsedData(h, &preparsed))
        return false;
    HIDP_CAPS caps{};
    const bool ok = HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS;
    if (ok) {
        info.usage_page = caps.UsagePage;
        info.usage = caps.Usage;
        info.input_length = caps.InputReportByteLength;
        info.output_length = caps.OutputReportByteLength;
        info.feature_length = caps.FeatureReportByteLength;
        // Several buttons and values often share one report, so the set drops repeats and sorts:
        // IDs 3, 1, 3 become 1, 3.
        std::set<std::uint8_t> ids;
        std::vector<HIDP_BUTTON_CAPS> buttons(caps.NumberInputButtonCaps);
        USHORT n = caps.NumberInputButtonCaps;
        if (n > 0 &&
            HidP_GetButtonCaps(HidP_Input, buttons.data(), &n, preparsed) == HIDP_STATUS_SUCCESS)
            for (USHORT i = 0; i < n; ++i)
                ids.insert(buttons[i].ReportID);
        std::vector<HIDP_VALUE_CAPS> values(caps.NumberInputValueCaps);
        n = caps.NumberInputValueCaps;
        if (n > 0 &&
            HidP_GetValueCaps(HidP_Input, values.data(), &n, preparsed) == HIDP_STATUS_SUCCESS)
            for (USHORT i = 0; i < n; ++i)
                ids.insert(values[i].ReportID);
        info.input_ids.assign(ids.begin(), ids.end());
        // Report ID 0 means that the collection does not number its reports: IDs {0} give false,
        // {1, 2} give true.
        info.numbered =
            std::any_of(ids.begin(), ids.end(), [](std::uint8_t id) { return id != 0; });
    }
    HidD_FreePreparsedData(preparsed);
    return ok;
}

class win_hid_device final : public hid::device {
  public:
    // The event is manual-reset and starts unsignalled; it stays signalled after a transfer until
    // the next one resets it.
    win_hid_device(unique_handle h, hid::interface_info info)
        : file_(std::move(h)), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          info_(std::move(info)) {}

    const hid::interface_info& info() const override { return info_; }

    hid::io_result write_report(std::span<const std::uint8_t> data) override {
        return overlapped(hid::write_wait_ms, [&](OVERLAPPED& o) {
            return WriteFile(file_.get(), data.data(), static_cast<DWORD>(data.size()), nullptr,
                             &o);
        });
    }

    // Drops the input reports already queued, so that a following read does not return an old one.
    void discard_input() override { HidD_FlushQueue(file_.get()); }
    // Windows reads only into a buffer as long as the collection's input report: the caller's
    // may be sized for the output report, which can be shorter.
    hid::io_result read_report(std::span<std::uint8_t> buffer) override {
        // For a 33-byte caller buffer and a 64-byte input report, 64 bytes are read, the first 33
        // are copied back and 33 is the count returned; the rest of the report is dropped.
        read_buffer_.assign(
            std::max<std::size_t>(buffer.size(), static_cast<std::size_t>(info_.input_length)), 0);
        hid::io_result r = overlapped(hid::read_wait_ms, [&](OVERLAPPED& o) {
            return ReadFile(file_.get(), read_buffer_.data(),
                            static_cast<DWORD>(read_buffer_.size()), nullptr, &o);
        });
        if (r.ok()) {
            const std::size_t n =
                std::min<std::size_t>(static_cast<std::size_t>(r.bytes), buffer.size());
            std::copy_n(read_buffer_.begin(), n, buffer.begin());
            r.bytes = static_cast<int>(n);
        }
        return r;
    }

    hid::io_result get_feature(std::span<std::uint8_t> buffer) override {
        if (!HidD_GetFeature(file_.get(), buffer.data(), static_cast<ULONG>(buffer.size())))
            return failure(GetLastError());
        // HidD_GetFeature gives no byte count, so success reports the full buffer length, whatever
        // the device filled.
        return {static_cast<int>(buffer.size()), hid::outcome::completed};
    }

    hid::io_result set_feature(std::span<const std::uint8_t> data) override {
        std::vector<std::uint8_t> copy(data.begin(), data.end()); // the call takes a mutable one
        if (!HidD_SetFeature(file_.get(), copy.data(), static_cast<ULONG>(copy.size())))
            return failure(GetLastError());
        return {static_cast<int>(data.size()), hid::outcome::completed};
    }

    // The string's characters are UTF-16LE, as the descriptor carries them after its header.
    hid::io_result indexed_string(int index, std::span<std::uint8_t> buffer) override {
        // The call does not tell the string's length. Clearing the buffer first leaves zeros after
        // the text, and the count returned is the buffer's size, not the string's.
        std::fill(buffer.begin(), buffer.end(), 0);
        if (!HidD_GetIndexedString(file_.get(), static_cast<ULONG>(index), buffer.data(),
                                   static_cast<ULONG>(buffer.size())))
            return failure(GetLastError());
        return {static_cast<int>(buffer.size()), hid::outcome::completed};
    }

    std::string product_string() override {
        wchar_t text[128] = {};
        // The last element is held back from the call and stays zero, so even a string of 127
        // characters is terminated.
        if (!HidD_GetProductString(file_.get(), text, sizeof text - sizeof(wchar_t)))
            return {};
        return utf8_of(text);
    }

  private:
    // Starts an overlapped transfer and waits at most `wait_ms`; a transfer still pending then
    // is cancelled, and its buffer is not released until the cancel has completed.
    template <class F> hid::io_result overlapped(int wait_ms, F&& start) {
        if (!event_.valid())
            return {0, hid::outcome::failed, "no event for the transfer"};
        OVERLAPPED o{};
        o.hEvent = event_.get();
        ResetEvent(o.hEvent);
        // A transfer that completes at once also signals the event, so it takes the same path
        // below as a pending one.
        if (!start(o) && GetLastError() != ERROR_IO_PENDING)
            return failure(GetLastError());
        if (WaitForSingleObject(o.hEvent, static_cast<DWORD>(wait_ms)) != WAIT_OBJECT_0) {
            CancelIoEx(file_.get(), &o);
            DWORD ignored = 0;
            // Cancelling is only a request. The system may still write to the OVERLAPPED on this
            // stack frame, so the function must wait here before returning. A transfer that
            // finishes just before the cancel is still reported as incomplete, with no bytes.
            GetOverlappedResult(file_.get(), &o, &ignored, TRUE);
            return {0, hid::outcome::incomplete,
                    "no answer within " + std::to_string(wait_ms) + " ms"};
        }
        DWORD done = 0;
        // The event is already signalled, so this collects the byte count or the transfer's error
        // without waiting.
        if (!GetOverlappedResult(file_.get(), &o, &done, FALSE))
            return failure(GetLastError());
        return {static_cast<int>(done), hid::outcome::completed};
    }

    static hid::io_result failure(DWORD code) {
        // These codes are taken to mean that the device has gone, which lets a caller tell
        // unplugging from a transfer that merely failed.
        const bool gone = code == ERROR_DEVICE_NOT_CONNECTED || code == ERROR_FILE_NOT_FOUND ||
                          code == ERROR_BAD_COMMAND;
        return {0, gone ? hid::outcome::not_connected : hid::outcome::failed,
                last_error_text(code)};
    }

    unique_handle file_;
    unique_handle event_;
    hid::interface_info info_;
    std::vector<std::uint8_t> read_buffer_;
};

} // namespace

hid::enumeration win_hid_bus::enumerate() {
    hid::enumeration found;
    GUID hid_guid;
    HidD_GetHidGuid(&hid_guid);
    const HDEVINFO set =
        SetupDiGetClassDevsW(&hid_guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        found.error = "the HID interfaces cannot be listed: " + last_error_text(GetLastError());
        return found;
    }
    SP_DEVICE_INTERFACE_DATA item{};
    item.cbSize = sizeof item;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hid_guid, i, &item); ++i) {
        DWORD size = 0;
        // This first call has no buffer and is expected to fail; it serves to learn the size, as
        // the path's length varies.
        SetupDiGetDeviceInterfaceDetailW(set, &item, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            continue;
        std::vector<std::uint8_t> storage(size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        // cbSize takes the size of the fixed structure, not of the whole allocation; the call
        // refuses other values.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &item, detail, size, nullptr, nullptr))
            continue;
        // Asking for no access rights lets interfaces that the system holds for itself, such as
        // keyboards and mice, be listed too.
        const unique_handle h(open_path(detail->DevicePath, false));
        hid::interface_info info;
        info.path = utf8_of(detail->DevicePath);
        // An interface that cannot be opened or read is left out without setting the error, so one
        // bad device does not spoil the list.
        if (h.valid() && read_caps(h.get(), info))
            found.interfaces.push_back(std::move(info));
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

hid::opened win_hid_bus::open(const std::string& path, hid::access mode) {
    const std::wstring wide = wide_of(path);
    // A mode other than read_write opens without access rights: enough for the capabilities, but
    // ReadFile and WriteFile will be refused.
    unique_handle h(open_path(wide, mode == hid::access::read_write));
    if (!h.valid()) {
        // The code is saved before the strings below are built, since calls made for them could
        // replace it.
        const DWORD code = GetLastError();
        const hid::outcome why = code == ERROR_ACCESS_DENIED ? hid::outcome::no_access
                                 : code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                                     ? hid::outcome::not_connected
                                     : hid::outcome::failed;
        return {why, path + ": " + last_error_text(code)};
    }
    hid::interface_info info;
    info.path = path;
    if (!read_caps(h.get(), info)) {
        const DWORD code = GetLastError();
        return {hid::outcome::failed,
                path + ": not a HID interface (" + last_error_text(code) + ")"};
    }
    return hid::opened(
        std::unique_ptr<hid::device>(new win_hid_device(std::move(h), std::move(info))));
}

} // namespace platform
