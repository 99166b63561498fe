// The test runner's platform side for Windows: CreateProcess with pipes.
#include "child_process.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

namespace program_runner::platform {

struct process {
    HANDLE handle; // null once the program has been waited for
};

void process_deleter::operator()(process* child) const
{
    if (child->handle != nullptr) {
        ::CloseHandle(child->handle);
    }
    delete child;
}

namespace {

// Exit codes from this value up are the exceptions that end a Windows program,
// such as 0xC0000005 for an access violation.
constexpr DWORD first_exception_code = 0xC0000000;

HANDLE os_handle(handle end)
{
    return reinterpret_cast<HANDLE>(end); // NOLINT(performance-no-int-to-ptr): a handle kept as an integer
}

handle runner_handle(HANDLE end)
{
    return reinterpret_cast<handle>(end);
}

std::string error_text(DWORD error)
{
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
    ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message;
}

// Quotes one word of a command line so that the C runtime of the program
// started reads it back as it was.
std::string quoted(const std::string& word)
{
    if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
        return word;
    }
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are doubled only before a quote, which is escaped too.
        text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        text += c;
        backslashes = 0;
    }
    text.append(backslashes * 2, '\\');
    text += '"';
    return text;
}

// A pipe whose end for the program is inherited and whose end for the
// runner is not, so that the program holds only the ends it was given.
bool make_pipe(HANDLE& read_end, HANDLE& write_end, bool program_reads)
{
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (::CreatePipe(&read_end, &write_end, &inherited, 0) == 0) {
        return false;
    }
    ::SetHandleInformation(program_reads ? write_end : read_end, HANDLE_FLAG_INHERIT, 0);
    return true;
}

void close_os_handle(HANDLE& end)
{
    if (end != nullptr) {
        ::CloseHandle(end);
        end = nullptr;
    }
}

} // namespace

started_program start(const std::vector<std::string>& command, bool with_input, output_target output)
{
    started_program started;
    HANDLE input_read = nullptr;
    HANDLE input_write = nullptr;
    HANDLE output_read = nullptr;
    HANDLE output_write = nullptr;
    HANDLE error_read = nullptr;
    HANDLE error_write = nullptr;
    const bool output_piped = output == output_target::pipe || output == output_target::shared_with_error;
    const bool error_piped = output != output_target::shared_with_error;
    const auto close_all = [&] {
        for (HANDLE* end :
             {&input_read, &input_write, &output_read, &output_write, &error_read, &error_write}) {
            close_os_handle(*end);
        }
    };
    if ((with_input && !make_pipe(input_read, input_write, true)) ||
        (output_piped && !make_pipe(output_read, output_write, false)) ||
        (error_piped && !make_pipe(error_read, error_write, false))) {
        started.failure = "CreatePipe: " + error_text(::GetLastError());
        close_all();
        return started;
    }

    // A null handle is a stream that the program starts with closed.
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_read;
    startup.hStdOutput = output_write;
    startup.hStdError = error_piped ? error_write : output_write;

    std::string command_line;
    for (const std::string& word : command) {
        command_line += (command_line.empty() ? "" : " ") + quoted(word);
    }
    PROCESS_INFORMATION information{};
    const BOOL created = ::CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &startup, &information);
    const DWORD error = ::GetLastError();
    close_os_handle(input_read);
    close_os_handle(output_write);
    close_os_handle(error_write);
    if (created == 0) {
        started.failure = "CreateProcess: " + error_text(error);
        close_all();
        return started;
    }
    ::CloseHandle(information.hThread);
    started.child = process_ptr(new process{information.hProcess});
    started.input = input_write != nullptr ? runner_handle(input_write) : no_handle;
    started.output = output_read != nullptr ? runner_handle(output_read) : no_handle;
    started.error = error_read != nullptr ? runner_handle(error_read) : no_handle;
    return started;
}

std::size_t write_some(handle to, const char* data, std::size_t size)
{
    DWORD written = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
    if (::WriteFile(os_handle(to), data, wanted, &written, nullptr) == 0) {
        return 0; // the program closed its end, or ended
    }
    return written;
}

std::size_t read_some(handle from, char* buffer, std::size_t size)
{
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
    while (true) {
        DWORD got = 0;
        if (::ReadFile(os_handle(from), buffer, wanted, &got, nullptr) == 0) {
            return 0; // ERROR_BROKEN_PIPE: every writer has closed its end
        }
        if (got > 0) {
            return got;
        }
    }
}

void close(handle end)
{
    if (end != no_handle) {
        ::CloseHandle(os_handle(end));
    }
}

void kill(process& child)
{
    ::TerminateProcess(child.handle, 1);
}

// The handle is closed after the wait, so that waiting again fails as any
// failed wait does.
ending wait(process& child)
{
    if (::WaitForSingleObject(child.handle, INFINITE) == WAIT_FAILED) {
        return {-1, "could not be waited for: WaitForSingleObject: " + error_text(::GetLastError())};
    }
    DWORD code = 0;
    const BOOL known = ::GetExitCodeProcess(child.handle, &code);
    const DWORD error = ::GetLastError();
    ::CloseHandle(child.handle);
    child.handle = nullptr;
    if (known == 0) {
        return {-1, "gave no exit status: GetExitCodeProcess: " + error_text(error)};
    }
    if (code >= first_exception_code) {
        std::array<char, 16> digits{};
        char* const end = std::to_chars(digits.data(), digits.data() + digits.size(), code, 16).ptr;
        return {-1, "was ended by exception 0x" + std::string(digits.data(), end)};
    }
    return {static_cast<int>(code), ""};
}

bool has_full_device()
{
    return false;
}

std::string no_full_device_reason()
{
    return "Windows has no device that is always full";
}

const char* line_end()
{
    return "\r\n";
}

} // namespace program_runner::platform
