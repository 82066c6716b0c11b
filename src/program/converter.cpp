// SPDX-License-Identifier: MIT
#include "program/converter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "conversion/kernels.h"
#include "failures/error_line.h"
#include "failures/process_end.h"
#include "files/channels.h"
#include "jobs/run_command.h"
#include "rules/numeric_value.h"
#include "system/calls.h"
#include "text/cp437.h"

namespace stratto {

namespace {

constexpr ChannelNumber source = 1;
constexpr ChannelNumber text_file = 2;
constexpr std::uint16_t program_number = 0x1000;

// The number of the call site a report shows. Only two places can reach a report with it:
// the set-up runs before the trap is armed, and the closes can fail while a failure is being
// handled already. Everywhere else the trap takes whatever fails (every failure raised there
// is ordinary, and the break ends the run on its own), so those calls have no number.
namespace site {
inline constexpr std::uint16_t set_up = 0x0010;
inline constexpr std::uint16_t close = 0x0250;
}  // namespace site

}  // namespace

Converter::Converter(Console& console, ChannelTable& channels, GivenAnswers given, KernelPath path)
    : console_(console), channels_(channels),
      given_(std::move(given)), process_{console, channels, {}}, path_(path)
{}

void Converter::run()
{
    try {
        try {
            at(site::set_up);
            console_.set_colours(7, 1, 1);
            console_.clear_screen();
            console_.print_line("");
            process_.failures.trap_armed = true;

            escape_text_.assign(1, StopRule::leave_key);
            converse();
            convert();
        } catch (const Failure& failed) {
            trap(failed);
        } catch (const std::bad_alloc&) {
            trap(Failure(failure::out_of_memory, FailureCause{"memory", {}, ENOMEM}));
        }
        // The trap returns at most once, for the first ordinary failure, and never after it: every
        // later failure is reported, which ends the process. So each loop here runs the end of the
        // run twice at most, and leaves only by ProcessEnd.
        for (;;) {
            try {
                end_of_run();
            } catch (const Failure& failed) {
                trap(failed);
            }
        }
    } catch (const EndNow& now) {
        // Like a normal end, with nothing more shown: the closes run under the trap as there.
        note_output_failure(process_);
        for (;;) {
            try {
                close_and_end(now.signal);
            } catch (const Failure& failed) {
                trap(failed);
            }
        }
    }
}

// Takes the first ordinary failure (the caller goes on with the end of the run); reports
// every other one, which ends the process.
void Converter::trap(const Failure& failed)
{
    FailureState& state = process_.failures;
    state.current_failure = failed.code();
    if (failed.code() == failure::break_key) take_break(process_);
    state.note(failed);
    if (is_ordinary_failure(failed.code()) && state.trap_armed && !state.handling_failure) {
        state.handling_failure = true;
        return;
    }
    report_failure(process_, failed.code(), Location{program_number, site_});
}

void Converter::converse()
{
    for (;;) {
        console_.print_line("Durante la conversione 1=Ferma Esc=Esce");
        console_.print_line("");
        constexpr std::string_view name_prompt =
            "Nome del file da convertire su STRATTO.TXT ?  RET=Dir ";
        // A name given is never empty, so the directory is not listed for it.
        file_name_ = given_.file ? console_.input_line(name_prompt, cp437::from_utf8(*given_.file),
                                                       Console::Given::exact)
                                 : console_.input_line(name_prompt);
        if (!file_name_.empty()) break;
        list_directory();
    }

    channels_.close_channel(source);
    if (given_.file) {
        channels_.open_path(*given_.file, source, ChannelTable::default_record_length,
                            OpenMode::byte_read);
    } else {
        channels_.open_channel(file_name_, source, ChannelTable::default_record_length,
                               OpenMode::byte_read);
    }
    // A name that names no file reads as an empty source, and the run still ends by a failure.
    const auto missing = channels_.missing_file(source);
    if (missing) process_.failures.note(*missing);

    constexpr std::string_view mode_prompt =
        "1=Legge Soltanto   Return=Converte su STRATTO.TXT   ?  ";
    mode_answer_ = given_.read_only ? console_.input_line(mode_prompt, "1", Console::Given::typed)
                                    : console_.input_line(mode_prompt);
    // A typo in the name must not cut the text file of an earlier run.
    writing_ = mode_answer_ != "1" && !missing;
    if (writing_) {
        channels_.close_channel(text_file);
        channels_.open_channel("STRATTO.TXT", text_file, ChannelTable::default_record_length,
                               OpenMode::output);
    }

    console_.print_text("Attendere ! Conversione di ");
    console_.print_text(file_name_);
    console_.print_text(" di ");
    console_.print_number(channels_.length(source));
    console_.print_line(" byte In Corso !");

    line_flushed_ = 0;
    lines_since_pause_ = 0;
    line_length_ = 0;

    ask_page_size();
}

// The listing writes to the same screen and output, which the console hands over to it.
void Converter::list_directory()
{
    const CommandLine listing = command_line("dir /p");
    console_.hand_over();
    const int error = run_command(listing);
    console_.take_back();
    end_if_fatal_signal();
    if (error != 0) raise_not_started(listing, error);
}

void Converter::ask_page_size()
{
    constexpr std::string_view page_prompt = "Paginazione ? Return=Nessuna  ";
    page_answer_ = given_.page_size
                       ? console_.input_line(page_prompt, *given_.page_size, Console::Given::typed)
                       : console_.input_line(page_prompt);
    try {
        page_size_ = narrow_to_single(numeric_value(page_answer_));
    } catch (const Failure& refused) {
        throw refused.naming("page size " + cp437::linux_text(page_answer_));
    }
    if (page_size_ == 0) page_size_ = -1;
}

void Converter::convert()
{
    for (;;) {
        if (channels_.at_end(source) != 0) break;
        // A source with nothing to give yet: Esc typed meanwhile leaves as at a key step.
        const int idle = channels_.idle_device(source);
        if (idle >= 0 && console_.wait_for_source(idle, escape_text_)) return;
        block_read_ = 0;
        block_taken_ = 0;
        const std::span<const unsigned char> ahead = channels_.bytes_ahead(source);
        if (ahead.empty()) {
            // The last pass reads nothing, and still flushes a full line.
            if (line_length_ >= max_line && flush_line() == Step::leave) return;
            continue;
        }
        // Every byte is one pass of the loop; the bytes count as read up to the one that
        // flushes, so that a pause shows the place reached. The channel is told only where
        // the place can be seen: at a pause, on leaving, and at the block's end.
        std::size_t length = line_length_;
        std::size_t at_byte = 0;
        for (;;) {
            if (path_ == KernelPath::line_runs) {
                at_byte += convert_run(ahead.subspan(at_byte), length);
            }
            at_byte += keep_bytes(path_, ahead.subspan(at_byte), current_line_.data(), length);
            if (at_byte == ahead.size()) break;
            block_read_ = at_byte + 1;
            line_length_ = length;
            Step step = Step::go_on;
            try {
                step = flush_line();
            } catch (const EndNow&) {
                // The keys ran out here: a copy that would have had more is no success.
                if (console_.input_ended() && !nothing_follows(ahead, at_byte)) {
                    process_.failures.note(
                        Failure(failure::input_past_end,
                                FailureCause{"standard input",
                                             "ended before the end of " +
                                                 name_on_error_line(channels_.path(source))}));
                }
                throw;
            }
            if (step == Step::leave) {
                take_read_bytes();
                return;
            }
            length = 0;
            const unsigned char next_byte = ahead[at_byte++];
            current_line_[length] = static_cast<char>(next_byte);
            length += printable_set[next_byte];
        }
        line_length_ = length;
        block_read_ = ahead.size();
        take_read_bytes();
    }

    if (line_length_ != 0) {
        const std::string_view line(current_line_.data(), line_length_);
        // Screen first, file second: the reverse of a flush.
        console_.print_line(line);
        if (writing_) channels_.write_line(text_file, line);
        // A line shown: the source is not called missing.
        line_flushed_ = 1;
    }
    console_.print_line("");
    console_.print_line("Fine Conversione !");
}

// Whether the source ends with the block and the bytes from the one at `at_byte`, which
// flushed a line, on would give no line more. Only a file's length tells that the block is the
// last: a device might still give more.
bool Converter::nothing_follows(std::span<const unsigned char> ahead, std::size_t at_byte) const
{
    if (is_kept(ahead[at_byte])) return false;
    for (std::size_t at = at_byte + 1; at < ahead.size(); ++at) {
        if (is_kept(ahead[at]) || flushes(0, ahead[at])) return false;
    }
    const auto unread = static_cast<std::int64_t>(ahead.size() - block_taken_);
    return channels_.position(source) - 1 + unread == channels_.length(source);
}

// Many passes and flushes at once, while nothing can stop the run before the lines that come:
// the lines go straight into redirected output (or the screen's buffer of lines), the text
// file takes them all in one call, and every line takes its key. Every byte out, and the order
// on a failure, stay those of the line-by-line path, which goes on from where this one stops
// (at most a group before any line that could stop the run, that could flush the output, or
// at the block's end).
std::size_t Converter::convert_run(std::span<const unsigned char> bytes, std::size_t& length)
{
    if (bytes.size() < 32) return 0;
    // A line that ends past the output's flush mark must go the line-by-line way, which flushes:
    // the run stops one group short of it.
    constexpr std::size_t slack = line_run_group_room;
    const RunWindow window = console_.open_run(StopRule{page_size_}, lines_since_pause_, slack);
    // With no line to pass, the run still passes the groups that flush none.
    if (window.start == nullptr) return 0;

    std::memcpy(window.start, current_line_.data(), length);
    LineRun run{window.start + length, length, window.start};
    const std::size_t used =
        run_lines(path_, LineRule{}, bytes, run, window.lines, window.start + window.room);
    const auto done = static_cast<std::size_t>(run.lines_end - window.start);
    if (run.lines != 0 && writing_) {
        std::size_t flushed_by = 0;
        try {
            channels_.write_lines(text_file, std::string_view(window.start, done), flushed_by);
        } catch (const Failure&) {
            // The line whose byte flushed the failing block is not shown, nor any after it.
            const std::size_t shown = std::string_view(window.start, flushed_by).rfind('\n') + 1;
            console_.close_run(
                window, shown,
                static_cast<std::size_t>(std::count(window.start, window.start + shown, '\n')));
            if (shown != 0) line_flushed_ = 1;
            throw;
        }
    }
    if (run.lines != 0) {
        line_flushed_ = 1;
        console_.close_run(window, done, run.lines);
        lines_since_pause_ = StopRule::counted(lines_since_pause_, run.lines);
    }
    length = run.length;
    std::memcpy(current_line_.data(), run.lines_end, length);
    return used;
}

Converter::Step Converter::flush_line()
{
    const std::string_view line(current_line_.data(), line_length_);
    if (writing_) {
        channels_.write_line(text_file, line);
    }
    line_flushed_ = 1;
    console_.print_line(current_line_, line_length_);
    line_length_ = 0;
    return key_step();
}

Converter::Step Converter::key_step()
{
    const PolledKey key_pressed = console_.poll_key();
    lines_since_pause_ = StopRule::counted(lines_since_pause_, 1);
    switch (StopRule{page_size_}.step(key_pressed, lines_since_pause_)) {
    case StopRule::Step::leave: return Step::leave;
    case StopRule::Step::stop: stop_output(); break;
    case StopRule::Step::go_on: break;
    }
    return Step::go_on;
}

void Converter::take_read_bytes()
{
    channels_.take_bytes(source, block_read_ - block_taken_);
    block_taken_ = block_read_;
}

void Converter::stop_output()
{
    take_read_bytes();
    console_.print_text("   --------------- Byte ");
    console_.print_number(channels_.position(source));
    console_.print_text(" Su ");
    console_.print_number(channels_.length(source));
    console_.print_text("  ");
    pause_answer_ = console_.input_line("Return=continua --------------");
    lines_since_pause_ = 0;
}

void Converter::end_of_run()
{
    if (line_flushed_ == 0) {
        console_.print_text("File ");
        console_.print_text(file_name_);
        console_.print_line(" Inesistente !");
    }
    close_and_end(0);
}

void Converter::close_and_end(int signal)
{
    at(site::close);
    channels_.close_channel(source);
    channels_.close_channel(text_file);
    channels_.close_all();
    process_.failures.current_failure = 0;
    end_process(process_, signal);
}

}  // namespace stratto
