// SPDX-License-Identifier: MIT
#include "program/dialogue.h"

#include <new>
#include <string_view>
#include <utility>

#include "console/console.h"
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
// is ordinary, and the break key ends the run on its own), so those calls have no number.
namespace site {
inline constexpr std::uint16_t set_up = 0x0010;
inline constexpr std::uint16_t close = 0x0250;
}  // namespace site

}  // namespace

Dialogue::Dialogue(Console& console, ChannelTable& channels, GivenAnswers given, KernelPath path)
    : console_(console), channels_(channels), given_(std::move(given)),
      path_(path), run_{console, channels, {}}, text_copy_(channels, text_file)
{}

void Dialogue::run()
{
    try {
        try {
            at(site::set_up);
            console_.set_colours(7, 1, 1);
            console_.clear_screen();
            console_.print_line("");
            run_.failures.trap_armed = true;

            converse();
            convert();
        } catch (const Failure& failed) {
            trap(failed);
        } catch (const std::bad_alloc&) {
            trap(Failure(failure::out_of_memory, memory_cause()));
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
        // Like a normal end, with nothing more shown; the closes still run under the trap.
        if (loop_ && loop_->keys_ran_out()) run_.failures.note(*loop_->keys_ran_out());
        note_output_failure(run_);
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
void Dialogue::trap(const Failure& failed)
{
    FailureState& state = run_.failures;
    state.current_failure = failed.code();
    if (failed.code() == failure::break_key) take_break(run_);
    state.note(failed);
    if (is_ordinary_failure(failed.code()) && state.trap_armed && !state.handling_failure) {
        state.handling_failure = true;
        return;
    }
    report_failure(run_, failed.code(), Location{program_number, site_});
}

void Dialogue::converse()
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
    refuse_source_on_output(channels_, source);
    // A name that names no file reads as an empty source, and the run still ends by a failure.
    const auto missing = channels_.missing_file(source);
    if (missing) run_.failures.note(*missing);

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

    ask_page_size();
}

// The listing writes to the same screen and output, which the console hands over to it.
void Dialogue::list_directory()
{
    const CommandLine listing = command_line("dir /p");
    console_.hand_over();
    const int error = run_command(listing);
    console_.take_back();
    end_if_fatal_signal();
    if (error != 0) raise_not_started(listing, error);
}

void Dialogue::ask_page_size()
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

void Dialogue::convert()
{
    LineCopy& copy = writing_ ? static_cast<LineCopy&>(text_copy_) : no_copy_;
    loop_.emplace(LoopParts{channels_, source, console_.lines(), copy, console_.keys(), *this},
                  page_size_, given_.line_feeds, path_);
    if (loop_->convert() == ConversionLoop::Outcome::left) return;
    console_.print_line("");
    console_.print_line("Fine Conversione !");
}

void Dialogue::ask_to_go_on(std::int64_t position, std::int64_t length)
{
    console_.print_text("   --------------- Byte ");
    console_.print_number(position);
    console_.print_text(" Su ");
    console_.print_number(length);
    console_.print_text("  ");
    pause_answer_ = console_.input_line("Return=continua --------------");
}

void Dialogue::end_of_run()
{
    if (!loop_ || !loop_->shown_a_line()) {
        console_.print_text("File ");
        console_.print_text(file_name_);
        console_.print_line(" Inesistente !");
    }
    close_and_end(0);
}

void Dialogue::close_and_end(int signal)
{
    at(site::close);
    channels_.close_channel(source);
    channels_.close_channel(text_file);
    channels_.close_all();
    run_.failures.current_failure = 0;
    end_process(run_, signal);
}

}  // namespace stratto
