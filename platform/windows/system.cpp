// Facts about the Windows system the program runs on, from the Win32 API.
#include "platform/system.h"
#include "platform/windows/utf16.h"

#include <winsock2.h>

#include <shlobj.h>
#include <windows.h>

namespace platform {

namespace {} // namespace

// The user's UI language: Windows' language identifiers are the program's own numbers.
int user_language_id() {
    const LANGID id = GetUserDefaultUILanguage();
    return id == 1028 || id == 3076 || id == 2052 ? id : 1033;
}

std::string folder_of(std::string_view path) {
    const auto slash = path.find_last_of("\\/");
    return std::string(slash == std::string_view::npos ? path : path.substr(0, slash)) + "\\";
}

char path_separator() {
    return '\\';
}

std::string executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return "testap.exe";
        if (n < buffer.size())
            return utf8_of(std::wstring_view(buffer.c_str(), n));
        buffer.resize(buffer.size() * 2); // a long path: ask again with room for it
    }
}

std::string user_data_folder() {
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)))
        folder = utf8_of(path);
    CoTaskMemFree(path);
    return folder.empty() ? std::string(".") : folder;
}

std::vector<std::string> settings_folders(const std::string& exe_dir) {
    std::vector<std::string> out;
    const auto add_known = [&out](const KNOWNFOLDERID& id) {
        PWSTR path = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path && path[0] != L'\0')
            out.push_back(utf8_of(path) + "\\testap\\");
        CoTaskMemFree(path);
    };
    add_known(FOLDERID_RoamingAppData);
    out.push_back(exe_dir);
    add_known(FOLDERID_ProgramData);
    out.push_back(exe_dir + "share\\"); // the installer's keyboard picture and example plan
    return out;
}

// Windows names its console CON, not a path a user would give for a file of records.
bool is_terminal(const std::string&) {
    return false;
}

std::string host_name() {
    wchar_t name[256];
    DWORD size = 256;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0)
        return "station";
    return utf8_of(std::wstring_view(name, size));
}

// SetThreadDescription came with Windows 10: looked up, so that older systems still start.
void name_this_thread(const char* name) {
    using describe_fn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto describe = reinterpret_cast<describe_fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (!describe)
        return;
    wchar_t wide[64];
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, 64) > 0)
        describe(GetCurrentThread(), wide);
}

} // namespace platform

namespace platform {

std::tm local_time(std::time_t t) {
    std::tm local{};
    localtime_s(&local, &t);
    return local;
}

void* open_library(const char* file, std::string& error) {
    // The system's folders and the program's own, never the current folder: a DLL left in a
    // folder the operator happens to work in must not be loaded.
    const int n = MultiByteToWideChar(CP_UTF8, 0, file, -1, nullptr, 0);
    std::wstring name(std::size_t(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, file, -1, name.data(), n);
    HMODULE library = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!library)
        error = std::string(file) + ": not found (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(library);
}

void* library_function(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

const char* libpq_file() {
    return "libpq.dll";
}

const char* libpq_package() {
    // The loader looks beside the program and in the system's folders, never on the PATH.
    return "the PostgreSQL client: copy libpq.dll and the DLLs beside it in the client's bin "
           "folder next to testap.exe";
}

bool wait_socket(int socket, bool for_write, int timeout_ms) {
    WSAPOLLFD p{static_cast<SOCKET>(socket),
                static_cast<SHORT>(for_write ? POLLWRNORM : POLLRDNORM), 0};
    return WSAPoll(&p, 1, timeout_ms) != 0;
}

namespace {

// A named mutex of the session: Windows frees it when the process ends, by any means.
class mutex_claim final : public display_claim {
  public:
    explicit mutex_claim(HANDLE h) : h_(h) {}
    ~mutex_claim() override { CloseHandle(h_); }

  private:
    HANDLE h_;
};

} // namespace

std::unique_ptr<display_claim> claim_display(std::string& display) {
    display = "this session";
    HANDLE h = CreateMutexW(nullptr, FALSE, L"Local\\testap-display");
    if (!h)
        return std::make_unique<display_claim>(); // nothing to claim with: never refuse for it
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        return nullptr;
    }
    return std::make_unique<mutex_claim>(h);
}

} // namespace platform
