/*
 * Starts a program with its standard streams on handles and moves the bytes on separate threads,
 * so that neither side blocks the other on a full pipe. A dialogue hands text to the input thread
 * and raises the number of bytes the output thread may read; the mutex and condition variable in
 * each stream object carry these requests across. finish() closes the input, lets the readers run
 * to the end, joins the threads and only then waits for the child. run() and
 * run_after_reader_left() are fixed sequences of these steps.
 */
#include "program_runner.hpp"

#include "child_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

namespace program_runner {
namespace {

using clock_type = std::chrono::steady_clock;
constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

// How long closing standard output may wait for its reader to let go.
constexpr std::chrono::seconds reader_wait{10};

std::string environment_value(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// One output stream of the program, read by a thread of its own but only as
// far as the test has asked, so that the stream can still be left unread.
struct output_reader {
    platform::handle end = platform::no_handle;
    std::mutex mutex;
    std::condition_variable changed;
    std::string text;        // read and not yet taken
    std::size_t allowed = 0; // how much may be read in all
    std::size_t read_in_all = 0;
    bool leave = false; // close the stream without reading on
    bool ended = false; // closed: at its end, or left
    std::thread thread;

    // Sets the fields without the lock because the thread does not exist yet. Without a handle
    // there is no thread and the stream counts as ended, so that a wait for its end returns at
    // once.
    void start(platform::handle from, std::size_t allowance)
    {
        end = from;
        allowed = allowance;
        ended = from == platform::no_handle;
        if (!ended) {
            thread = std::thread([this] { pump(); });
        }
    }

    void pump()
    {
        std::array<char, 65536> buffer{};
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [this] { return leave || read_in_all < allowed; });
            if (leave) {
                break;
            }
            // The wait above lets the loop go on only while read_in_all is below allowed, so this
            // difference is at least 1 and cannot wrap round.
            const std::size_t wanted = std::min(buffer.size(), allowed - read_in_all);
            // The read may block for as long as the program is silent. With the lock held, take()
            // and wait_for_end() could not keep their deadlines.
            lock.unlock();
            const std::size_t got = platform::read_some(end, buffer.data(), wanted);
            lock.lock();
            if (got == 0) {
                break;
            }
            text.append(buffer.data(), got);
            read_in_all += got;
            changed.notify_all();
        }
        // Closed before ended is set, so a caller that sees ended knows that the handle is already
        // gone; close_output() depends on this order.
        platform::close(end);
        ended = true;
        changed.notify_all();
    }

    // Lets the reader read count more bytes than were taken, and takes them
    // as they come until the deadline.
    std::string take(std::size_t count, clock_type::time_point deadline)
    {
        std::unique_lock lock(mutex);
        // read_in_all - text.size() is what earlier calls took. With 100 bytes read, 20 of them
        // still in text and a count of 50, the limit becomes 130, so 30 more may be read. A larger
        // limit set before is kept.
        allowed = std::max(allowed, read_in_all - text.size() + count);
        changed.notify_all();
        changed.wait_until(lock, deadline, [&] { return ended || text.size() >= count; });
        std::string taken = text.substr(0, count);
        text.erase(0, taken.size());
        return taken;
    }

    void read_to_end()
    {
        const std::scoped_lock lock(mutex);
        allowed = unlimited;
        changed.notify_all();
    }

    // Whether the stream ended before the deadline.
    bool wait_for_end(clock_type::time_point deadline)
    {
        std::unique_lock lock(mutex);
        return changed.wait_until(lock, deadline, [this] { return ended; });
    }

    // A read already under way has to return before the thread sees leave; the deadline bounds the
    // wait for that.
    void stop_reading(clock_type::time_point deadline)
    {
        std::unique_lock lock(mutex);
        leave = true;
        changed.notify_all();
        changed.wait_until(lock, deadline, [this] { return ended; });
    }

    std::string take_all()
    {
        const std::scoped_lock lock(mutex);
        return std::exchange(text, {});
    }

    void join()
    {
        if (thread.joinable()) {
            thread.join();
        }
    }
};

// The program's standard input, written by a thread of its own so that a
// program that answers while it reads never waits on the test.
struct input_writer {
    platform::handle end = platform::no_handle;
    std::mutex mutex;
    std::condition_variable changed;
    std::string pending;
    bool close_requested = false;
    std::size_t taken = 0;
    std::thread thread;

    void start(platform::handle to)
    {
        end = to;
        if (to != platform::no_handle) {
            thread = std::thread([this] { pump(); });
        }
    }

    // The loop ends only when closing was requested and nothing is pending, so text sent before
    // close() is still written. Once a write returns 0 the reader is taken as gone, and later text
    // is dropped without being counted in taken.
    void pump()
    {
        std::unique_lock lock(mutex);
        bool reader_gone = false;
        while (true) {
            changed.wait(lock, [this] { return close_requested || !pending.empty(); });
            if (pending.empty()) {
                break;
            }
            const std::string text = std::exchange(pending, {});
            lock.unlock();
            std::size_t sent = 0;
            while (!reader_gone && sent < text.size()) {
                const std::size_t n = platform::write_some(end, text.data() + sent, text.size() - sent);
                reader_gone = n == 0;
                sent += n;
            }
            lock.lock();
            taken += sent;
        }
        platform::close(end);
    }

    void send(const std::string& text)
    {
        const std::scoped_lock lock(mutex);
        pending += text;
        changed.notify_all();
    }

    void close()
    {
        const std::scoped_lock lock(mutex);
        close_requested = true;
        changed.notify_all();
    }

    // Call close() first, or the thread goes on waiting for text and the join does not return.
    // After the join taken needs no lock.
    std::size_t join()
    {
        if (thread.joinable()) {
            thread.join();
        }
        return taken;
    }
};

} // namespace

struct dialogue::session {
    std::string program_name;
    platform::process_ptr child;
    input_writer input;
    output_reader output;
    output_reader error;
    bool killed = false;   // ended by the runner, so its ending says nothing
    bool finished = false; // its streams read to their end and closed
};

// The bare name is tried first, so NAME wins over NAME.exe in the same folder. A missing program
// is a non-fatal failure, so callers have to test for the empty result.
std::string program_path(const std::string& name)
{
    std::string folder = environment_value("DEMOS_PROGRAM_PATH");
    if (folder.empty()) {
        folder = PROGRAM_FOLDER;
    }
    for (const char* suffix : {"", ".exe", ".js", ".wasm"}) {
        const std::filesystem::path path = std::filesystem::path(folder) / (name + suffix);
        if (std::filesystem::is_regular_file(path)) {
            return path.string();
        }
    }
    ADD_FAILURE() << "no program " << name << ", " << name << ".exe, " << name << ".js or " << name
                  << ".wasm in " << folder;
    return "";
}

std::string platform_text(const std::string& text)
{
    const std::string setting = environment_value("DEMOS_LINE_END");
    const std::string line_end = setting == "crlf" ? "\r\n" : setting == "lf" ? "\n" : platform::line_end();
    std::string converted;
    for (const char c : text) {
        if (c == '\n') {
            converted += line_end;
        } else {
            converted += c;
        }
    }
    return converted;
}

bool is_line_starting_with(const std::string& text, const std::string& start)
{
    const std::string line_end = platform_text("\n");
    // The size test comes first because text.size() - line_end.size() would wrap round for a
    // shorter text; it also keeps start and the line end from overlapping. The first \n must be
    // the last character as well, which rules out a second line.
    return text.size() >= start.size() + line_end.size() && text.compare(0, start.size(), start) == 0 &&
           text.find('\n') == text.size() - 1 &&
           text.compare(text.size() - line_end.size(), line_end.size(), line_end) == 0;
}

std::string reason_run_cannot_be_made(const std::string& program_name, output_target output)
{
    if (output == output_target::full_device && !platform::has_full_device()) {
        return platform::no_full_device_reason();
    }
    if (output == output_target::closed &&
        (program_path(program_name).ends_with(".js") || program_path(program_name).ends_with(".wasm"))) {
        return "node gives a program whose standard output is closed a /dev/null in its place";
    }
    return "";
}

dialogue::dialogue(const std::string& program_name, const run_options& options)
    : session_(std::make_unique<session>())
{
    session_->program_name = program_name;
    const std::string path = program_path(program_name);
    if (path.empty()) {
        return;
    }
    // With the launcher node and the argument 2 the command becomes node, path, 2. The launcher
    // goes in as a single element, blanks included.
    std::vector<std::string> command;
    if (const std::string launcher = environment_value("DEMOS_PROGRAM_LAUNCHER"); !launcher.empty()) {
        command.push_back(launcher);
    }
    command.push_back(path);
    command.insert(command.end(), options.arguments.begin(), options.arguments.end());

    platform::started_program started = platform::start(command, options.input.has_value(), options.output);
    if (!started.child) {
        ADD_FAILURE() << "cannot start " << command.front() << ": " << started.failure;
        return;
    }
    session_->child = std::move(started.child);
    session_->input.start(started.input);
    session_->output.start(started.output, 0);
    // Standard error is never left unread, so it is read as it comes.
    session_->error.start(started.error, unlimited);
    if (options.input.has_value() && !options.input->empty()) {
        send(*options.input);
    }
}

// A dialogue dropped halfway, as after a failed ASSERT, still owns threads, and destroying a
// joinable std::thread ends the whole test program. Killing the child ends its streams, so that
// finish() can join them; killed keeps this from counting as a failure.
dialogue::~dialogue()
{
    if (session_->child && !session_->finished) {
        platform::kill(*session_->child);
        session_->killed = true;
        finish();
    }
}

// Only the length of expected is used; comparing the text is left to the caller.
std::string dialogue::read_exactly(const std::string& expected, std::chrono::milliseconds wait)
{
    return session_->output.take(expected.size(), clock_type::now() + wait);
}

void dialogue::send(const std::string& text)
{
    session_->input.send(text);
}

void dialogue::close_output()
{
    session_->output.stop_reading(clock_type::now() + reader_wait);
}

run_result dialogue::finish(std::chrono::seconds limit)
{
    session& s = *session_;
    run_result result;
    if (!s.child) {
        return result; // it never started, which failed the test already
    }
    // The streams are collected once. A later call returns empty texts and only waits for the
    // child again.
    if (!s.finished) {
        const auto deadline = clock_type::now() + limit;
        s.input.close();
        s.output.read_to_end();
        // Both waits share one deadline, so the limit holds for the two together.
        const bool ended = s.output.wait_for_end(deadline) && s.error.wait_for_end(deadline);
        if (!ended && !s.killed) {
            ADD_FAILURE() << s.program_name << " still running after " << limit.count() << " s";
            // The joins below have no time limit of their own, so a program that is still running
            // has to be ended first.
            platform::kill(*s.child);
            s.killed = true;
        }
        s.output.join();
        s.error.join();
        result.input_bytes_taken = s.input.join();
        result.standard_output = s.output.take_all();
        result.standard_error = s.error.take_all();
        s.finished = true;
    }

    // Waited for last, because a program blocked on a full output pipe cannot exit until its
    // output has been read.
    const platform::ending end = platform::wait(*s.child);
    if (!end.failure.empty() && !s.killed) {
        ADD_FAILURE() << s.program_name << " " << end.failure;
    }
    result.exit_status = s.killed ? -1 : end.exit_status;
    return result;
}

run_result run(const std::string& program_name, const run_options& options, std::chrono::seconds limit)
{
    dialogue session(program_name, options);
    return session.finish(limit);
}

run_result run_after_reader_left(const std::string& program_name, const std::string& first_output,
                                 const std::string& answers)
{
    dialogue session(program_name);
    const std::string expected = platform_text(first_output);
    EXPECT_EQ(session.read_exactly(expected), expected) << "the first output did not reach the pipe";
    // The pipe is closed before the answers go out, so that a program waiting for them cannot
    // write its next output while a reader is still there.
    session.close_output();
    session.send(answers);
    return session.finish();
}

void PrintTo(const program_case& c, std::ostream* out)
{
    *out << c.name;
}

std::string case_name(const testing::TestParamInfo<program_case>& info)
{
    return info.param.name;
}

} // namespace program_runner
