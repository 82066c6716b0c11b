// SPDX-License-Identifier: MIT
#include "support/conversion_model.h"

#include <algorithm>

#include "support/dialogue_texts.h"

namespace stratto::test {

ModelRun model(const std::string& source, const Script& script)
{
    ModelRun run;
    const std::string mode = script.writing ? "" : "1";
    const std::string page = script.page_size == 0 ? "" : std::to_string(script.page_size);
    run.input = "a.txt\r" + mode + "\r" + page + "\r";
    run.output = dialogue::start + dialogue::name_prompt + "a.txt\r\n" + dialogue::mode_prompt +
                 mode + "\r\n" + dialogue::converting("a.txt", source.size()) +
                 dialogue::page_prompt + page + "\r\n";
    // A block of 512 bytes goes out when the byte after it arrives; the block that holds the
    // limit's place is the first that cannot go whole, and the line of the byte that flushed it
    // is where the writing fails. The file keeps every byte up to the limit.
    const std::size_t failing_byte =
        script.file_limit == none || !script.writing ? none : script.file_limit / 512 * 512 + 512;
    std::string text;
    std::string line;
    std::size_t flushed = 0;  // key steps
    bool line_flushed = false;
    std::size_t since_stop = 0;
    enum class End { going, failed, escape, no_keys } end = End::going;
    bool copy_short = false;  // the keys ran out before the source had given its last line
    const auto write = [&] {
        if (!script.writing) return true;
        const bool fails =
            failing_byte >= text.size() && failing_byte < text.size() + line.size() + 2;
        // The failing line's bytes before the limit reach the file all the same.
        text += line + "\r\n";
        return !fails;
    };
    // Whether the bytes from the one that flushed a line on give no more line; past the end for
    // the last pass.
    const auto nothing_follows = [&](std::size_t flushing_byte) {
        const auto kept = [](char byte) { return byte >= 32 && byte <= 126; };
        if (flushing_byte >= source.size()) return true;
        if (kept(source[flushing_byte])) return false;
        return std::none_of(source.begin() + static_cast<std::ptrdiff_t>(flushing_byte) + 1,
                            source.end(), [&](char byte) { return kept(byte) || byte == '\r'; });
    };
    const auto flush = [&](std::size_t bytes_read, std::size_t flushing_byte) {
        if (!write()) {
            end = End::failed;
            return;
        }
        line_flushed = true;
        run.output += line + "\r\n";
        line.clear();
        if (flushed == script.keys) {
            end = End::no_keys;  // the input ends under the key poll
            copy_short = !nothing_follows(flushing_byte);
            return;
        }
        const std::size_t key_line = flushed++;
        ++since_stop;
        if (key_line == script.escape_at) {
            run.input += '\x1b';
            end = End::escape;
            return;
        }
        const bool stop = script.stops.count(key_line) != 0;
        run.input += stop ? '1' : 'k';
        if (stop || since_stop == script.page_size) {
            run.input += '\r';
            run.output += dialogue::stop(bytes_read + 1, source.size()) + "\r\n";
            since_stop = 0;
        }
    };
    for (std::size_t at = 0; at < source.size() && end == End::going; ++at) {
        const auto byte = static_cast<unsigned char>(source[at]);
        const bool line_feed =
            script.line_feeds && byte == '\n' && (at == 0 || source[at - 1] != '\r');
        if (line.size() >= 79 || byte == '\r' || line_feed) flush(at + 1, at);
        if (end == End::going && byte >= 32 && byte <= 126) line.push_back(static_cast<char>(byte));
    }
    if (end == End::going && line.size() >= 79) flush(source.size(), source.size());
    if (end == End::going) {
        if (!line.empty()) {
            run.output += line + "\r\n";  // shown first, then written
            if (!write()) end = End::failed;
        }
        if (end == End::going) run.output += dialogue::the_end;
    }
    if (end != End::no_keys && !line_flushed) {
        run.output += dialogue::missing("a.txt");
    }
    // Keys for every line a run could still have, as a script that knows nothing of the end
    // would give them: nothing may be taken for what comes after the end.
    if (end == End::failed || end == End::escape) {
        run.input.append(source.size() / 79 + 1 + std::count(source.begin(), source.end(), '\r') +
                             std::count(source.begin(), source.end(), '\n'),
                         'k');
    }
    run.text_file = text.substr(0, std::min(text.size(), script.file_limit));
    if (copy_short) {
        run.exit_status = 1;
        run.errors = "stratto: standard input: ended before the end of a.txt\n";
    } else if (end == End::failed || (script.writing && text.size() > script.file_limit)) {
        run.exit_status = 1;
        run.errors = "stratto: STRATTO.TXT: File too large\n";
    }
    return run;
}

std::set<std::size_t> stop_every(std::size_t lines, std::size_t size)
{
    // A flush takes at least one byte, except the last: no run has more lines than this.
    std::set<std::size_t> stops;
    for (std::size_t line = lines - 1; line <= size; line += lines) stops.insert(line);
    return stops;
}

std::uint64_t next_random(std::uint64_t& state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

std::string random_bytes(std::size_t size, std::uint64_t seed)
{
    std::uint64_t state = seed;
    std::string source;
    while (source.size() < size) source.push_back(static_cast<char>(next_random(state)));
    return source;
}

std::string split_at_blocks(std::string source)
{
    for (std::size_t edge = read_ahead_block; edge < source.size(); edge += read_ahead_block) {
        source[edge - 1] = '\r';
        source[edge] = '\n';
    }
    return source;
}

}  // namespace stratto::test
