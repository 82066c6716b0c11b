// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "failures/failure.h"
#include "text/text.h"

namespace stratto {

enum class OpenMode : std::uint8_t { byte_read, output };

using ChannelNumber = std::int16_t;

// One open channel: what the table keeps of it is the table's own (channels.cpp).
struct Channel;
struct WriteOutcome;

// Every open channel of the process, by number 1..255.
class ChannelTable {
public:
    static constexpr std::int16_t default_record_length = -1;

    ChannelTable();
    ChannelTable(const ChannelTable&) = delete;
    ChannelTable& operator=(const ChannelTable&) = delete;
    ~ChannelTable();

    void open_channel(const Text& name, ChannelNumber number, std::int16_t record_length,
                      OpenMode mode);
    // The same on a Linux path taken as it stands, with none of a typed name's checks: the
    // file named on the command line.
    void open_path(const std::string& path, ChannelNumber number, std::int16_t record_length,
                   OpenMode mode);
    // Standard input as a source to read, named "standard input": a copy of its descriptor, read
    // from where it stands, as a device is read, whatever it is.
    void open_standard_input(ChannelNumber number);
    void close_channel(ChannelNumber number);
    void close_all();
    // Whether a read has come short: the source has given its last byte.
    [[nodiscard]] bool at_end(ChannelNumber number) const;
    // The bytes that one-byte reads give from here, straight from the read-ahead block (refilled
    // when used up) and none whose read would fail. Empty is a one-byte read that found nothing.
    // The bytes count as read only when `take_bytes` takes them.
    std::span<const unsigned char> bytes_ahead(ChannelNumber number);
    void take_bytes(ChannelNumber number, std::size_t count);
    [[nodiscard]] std::int64_t position(ChannelNumber number) const;
    [[nodiscard]] std::int64_t length(ChannelNumber number) const;
    // The Linux path the channel was opened on, as its failures name it.
    [[nodiscard]] const std::string& path(ChannelNumber number) const;
    // Whether the channel reads the regular file, not empty, that descriptor `fd` writes: what
    // is written there would come back to be read, again and again.
    [[nodiscard]] bool reads_what_writes(ChannelNumber number, int fd) const;
    void write_line(ChannelNumber number, std::string_view text);
    // Whole lines, each with its CR LF, put as `write_line` puts them one by one: the file gets
    // the same blocks, but the whole blocks after the one the buffer held part of go out in one
    // write straight from `lines`. When a block cannot be written, `flushed_by` is the place in
    // `lines` of the byte whose arrival flushed it: its line is where the writing failed.
    void write_lines(ChannelNumber number, std::string_view lines, std::size_t& flushed_by);

    // The handle to watch when the next bytes must be waited for: those of a device with
    // nothing to give yet. -1 when they are at hand or a read gives them at once.
    [[nodiscard]] int idle_device(ChannelNumber number) const;

    // The failure a source opened on a name that names no file stands for (it reads as an
    // empty one, and the run goes on); none for any other channel.
    [[nodiscard]] std::optional<Failure> missing_file(ChannelNumber number) const;

private:
    // The table holds the channels, not their state: a lookup hands a channel out as
    // unique_ptr does, from const members too. nullptr when none is open under `number`.
    [[nodiscard]] Channel* find(ChannelNumber number) const;
    // The channel open under `number`, or failure 52; with a mode, failure 54 in another one.
    [[nodiscard]] Channel& opened(ChannelNumber number) const;
    [[nodiscard]] Channel& opened(ChannelNumber number, OpenMode mode) const;
    // The open itself, once the name and the number have passed their checks.
    void open_file_channel(ChannelNumber number, std::string path, Text canonical,
                           std::size_t buffer_size, OpenMode mode);
    void refuse_second_opening(const std::string& path, const Text& canonical) const;
    std::size_t fill_ahead(Channel& channel);
    [[noreturn]] void refuse_number(ChannelNumber number) const;
    // The buffer size of a channel about to open as `number`, which must be free.
    [[nodiscard]] std::size_t new_channel_buffer(ChannelNumber number,
                                                 std::int16_t record_length) const;
    void flush(ChannelNumber number, Channel& channel);
    // The failure of a write that did not go whole; a full medium closes the channel.
    [[noreturn]] void refuse_write(ChannelNumber number, Channel& channel,
                                   const WriteOutcome& outcome);
    void put_bytes(ChannelNumber number, Channel& channel, std::string_view bytes);
    void release(ChannelNumber number);

    std::array<std::unique_ptr<Channel>, 256> channels_;  // every one null at the start
};

}  // namespace stratto
