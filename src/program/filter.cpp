// SPDX-License-Identifier: MIT
#include "program/filter.h"

#include <cerrno>
#include <utility>

#include "console/console.h"
#include "console/key_source.h"
#include "console/line_sink.h"
#include "failures/error_line.h"
#include "failures/exit_status.h"
#include "failures/process_end.h"
#include "files/channels.h"
#include "system/error_output.h"

namespace stratto {

namespace {

constexpr ChannelNumber source = 1;
// A page size the count of lines never reaches: no stop.
constexpr float no_page_size = -1;

}  // namespace

Filter::Filter(Console& console, ChannelTable& channels, GivenAnswers given)
    : console_(console), channels_(channels), given_(std::move(given)), run_{console, channels, {}}
{}

void Filter::run()
{
    try {
        for (const std::string& file : given_.filter_files) convert_file(file);
    } catch (const EndNow& now) {
        // Standard output failed, or a fatal signal came: no file more.
        end(now.signal);
    }
    end(0);
}

void Filter::convert_file(const std::string& file)
{
    try {
        if (file == "-") {
            channels_.open_standard_input(source);
        } else if (file.empty()) {
            // No file has that name, as any filter says of it.
            raise_failure(failure::path_not_found, file, ENOENT);
        } else {
            channels_.open_path(file, source, ChannelTable::default_record_length,
                                OpenMode::byte_read);
        }
        if (const auto missing = channels_.missing_file(source)) throw *missing;
        refuse_source_on_output(channels_, source);
        NoKeys keys;
        NoCopy copy;
        ConversionLoop loop(LoopParts{channels_, source, console_.lines(), copy, keys, *this},
                            no_page_size, given_.line_feeds);
        loop.convert();
        channels_.close_channel(source);
    } catch (const Failure& failed) {
        a_file_failed_ = true;
        try {
            channels_.close_channel(source);
        } catch (const Failure&) {
            // The file's line is the first failure's.
        }
        // The lines before it first, so that both streams on one file read in order.
        console_.bring_up_to_date();
        write_error_line(failed.cause() ? *failed.cause() : unknown_cause(failed.code()));
    }
}

void Filter::end(int signal)
{
    try {
        end_process(run_, signal);
    } catch (ProcessEnd& ended) {
        if (a_file_failed_) ended.status = exit_status::failure;
        throw;
    }
}

}  // namespace stratto
