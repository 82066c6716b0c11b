// SPDX-License-Identifier: MIT
#include "files/channels.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "failures/failure.h"
#include "failures/fatal_signal.h"
#include "files/canonical_name.h"

namespace stratto {

namespace {

constexpr std::size_t default_buffer_size = 512;
constexpr std::size_t read_ahead_size = std::size_t{64} * 1024;
constexpr std::int64_t position_limit = std::int64_t{1} << 31;

bool is_device_mode(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode) || S_ISSOCK(mode); }

bool is_full_medium(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// The refusals of an open or of the creation of a missing file.
FailureCode open_refusal(int error, OpenMode mode)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR: return failure::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR: return failure::path_access_error;
    case EROFS: return failure::permission_denied;
    case ENXIO:
    case ENODEV: return failure::device_unavailable;
    case EIO: return failure::device_io_error;
    case ENOSPC:
    case EDQUOT: return failure::too_many_files;  // no room for the new directory entry
    default:
        return mode == OpenMode::byte_read ? failure::path_access_error : failure::too_many_files;
    }
}

// A read or write error that the platform reports on an open channel.
FailureCode transfer_failure(int error, bool is_device)
{
    switch (error) {
    case EIO: return failure::device_io_error;
    case EROFS: return failure::permission_denied;
    case ENXIO:
    case ENODEV: return failure::device_unavailable;
    default: return is_device ? failure::device_io_error : failure::path_access_error;
    }
}

std::optional<Text> current_directory(char drive)
{
    if (drive != 'C') return std::nullopt;
    char path[PATH_MAX];
    if (::getcwd(path, sizeof path) == nullptr) return std::nullopt;
    return linux_current_directory(path);
}

// open(2) that never waits for the other end of a FIFO and never adopts a controlling terminal.
int open_file(const std::string& path, int flags, int& error)
{
    int handle;
    do handle = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        error = errno;
        return -1;
    }
    ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
    return handle;
}

}  // namespace

ChannelTable::~ChannelTable()
{
    for (auto& channel : channels_) {
        if (channel) ::close(channel->handle);
    }
}

const Channel* ChannelTable::find(ChannelNumber number) const
{
    if (number < 1 || number > 255) return nullptr;
    return channels_[static_cast<std::size_t>(number)].get();
}

Channel* ChannelTable::find(ChannelNumber number)
{
    return const_cast<Channel*>(static_cast<const ChannelTable&>(*this).find(number));
}

void ChannelTable::release(ChannelNumber number)
{
    channels_[static_cast<std::size_t>(number)].reset();
}

void ChannelTable::open_channel(const Text& name, ChannelNumber number, std::int16_t record_length,
                                OpenMode mode)
{
    if (name.empty()) raise_failure(failure::bad_file_name_or_number);

    const std::optional<DeviceName> device = device_name(name);
    Text canonical;
    if (!device) {
        canonical = make_canonical_name(name, current_directory);
        if (is_pattern(canonical)) raise_failure(failure::bad_file_name);
    }

    if (number < 1 || number > 255) raise_failure(failure::bad_file_name_or_number);
    if (find(number) != nullptr) raise_failure(failure::file_already_open);

    std::size_t buffer_size = default_buffer_size;
    if (record_length != default_record_length) {
        if (record_length <= 0) raise_failure(failure::illegal_function_call);
        buffer_size = static_cast<std::size_t>(record_length);
    }

    const std::string path = device ? std::string() : path_to_open(name);
    if (mode == OpenMode::output && !device) {
        struct stat existing {};
        const bool exists = ::stat(path.c_str(), &existing) == 0;
        for (const auto& open : channels_) {
            if (!open || open->canonical_name.empty()) continue;
            if (open->canonical_name == canonical ||
                (exists && open->device == existing.st_dev && open->inode == existing.st_ino)) {
                raise_failure(failure::file_already_open);
            }
        }
    }

    // None of these devices is reachable by its name here: PIPE: is unavailable, the others refuse
    // the mode.
    if (device) {
        raise_failure(*device == DeviceName::pipe ? failure::device_unavailable
                                                  : failure::bad_file_mode);
    }

    int error = 0;
    int handle;
    if (mode == OpenMode::byte_read) {
        handle = open_file(path, O_RDONLY, error);
        if (handle < 0 && error == ENOENT) {
            // A missing source is created empty (through a dangling link too), then opened
            // like any other file; without O_TRUNC a file that appeared meanwhile keeps its bytes.
            const int created = open_file(path, O_WRONLY | O_CREAT, error);
            if (created < 0) raise_failure(open_refusal(error, mode));
            ::close(created);
            handle = open_file(path, O_RDONLY, error);
        }
    } else {
        handle = open_file(path, O_WRONLY | O_CREAT, error);
    }
    if (handle < 0) raise_failure(open_refusal(error, mode));

    struct stat opened {};
    if (::fstat(handle, &opened) != 0 || S_ISDIR(opened.st_mode)) {
        ::close(handle);
        raise_failure(failure::path_access_error);
    }

    auto channel = std::make_unique<Channel>();
    channel->mode = mode;
    channel->handle = handle;
    channel->is_device = is_device_mode(opened.st_mode);
    channel->canonical_name = std::move(canonical);
    channel->device = opened.st_dev;
    channel->inode = opened.st_ino;
    if (mode == OpenMode::output) {
        channel->write_buffer.resize(buffer_size);
        channel->truncate_pending = !channel->is_device;
    }
    channels_[static_cast<std::size_t>(number)] = std::move(channel);
}

void ChannelTable::close_channel(ChannelNumber number)
{
    Channel* channel = find(number);
    if (channel == nullptr) return;
    FailureCode failed = 0;
    if (channel->mode == OpenMode::output) {
        try {
            flush(number, *channel);
        } catch (const Failure& flush_failure) {
            failed = flush_failure.code();
        }
        channel = find(number);  // a full medium has closed it already
    }
    if (channel != nullptr) {
        if (::close(channel->handle) != 0 && failed == 0 && errno != EINTR) {
            failed = transfer_failure(errno, channel->is_device);
        }
        release(number);
    }
    if (failed != 0) raise_failure(failed);
}

void ChannelTable::close_all()
{
    for (ChannelNumber number = 1; number <= 255; ++number) close_channel(number);
}

std::int16_t ChannelTable::at_end(ChannelNumber number) const
{
    const Channel* channel = find(number);
    if (channel == nullptr) raise_failure(failure::bad_file_name_or_number);
    if (channel->mode != OpenMode::byte_read) raise_failure(failure::bad_file_mode);
    return channel->short_read ? -1 : 0;
}

Channel& ChannelTable::read_channel(ChannelNumber number)
{
    Channel* channel = find(number);
    if (channel == nullptr) raise_failure(failure::bad_file_name_or_number);
    if (channel->mode != OpenMode::byte_read) raise_failure(failure::bad_file_mode);
    return *channel;
}

// Brings the bytes from `byte_position` on into the read-ahead block; returns how many came.
std::size_t ChannelTable::fill_ahead(Channel& channel)
{
    if (!channel.ahead) channel.ahead = std::make_unique<unsigned char[]>(read_ahead_size);
    // A source that yields no line for a long time (or never ends) must not hide a signal.
    end_if_fatal_signal();
    if (channel.is_device && wait_hook_) {
        pollfd ready{channel.handle, POLLIN, 0};
        if (::poll(&ready, 1, 0) == 0) wait_hook_();
    }
    ssize_t got;
    do {
        got = channel.is_device ? ::read(channel.handle, channel.ahead.get(), read_ahead_size)
                                : ::pread(channel.handle, channel.ahead.get(), read_ahead_size,
                                          channel.byte_position);
        if (got < 0 && errno == EINTR) end_if_fatal_signal();
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        if (errno == ESPIPE || errno == EINVAL) raise_failure(failure::bad_record_number);
        raise_failure(transfer_failure(errno, channel.is_device));
    }
    channel.ahead_offset = channel.byte_position;
    channel.ahead_count = static_cast<std::size_t>(got);
    return channel.ahead_count;
}

std::span<const unsigned char> ChannelTable::bytes_ahead(ChannelNumber number)
{
    Channel& channel = read_channel(number);
    std::int64_t index = channel.byte_position - channel.ahead_offset;
    if (index < 0 || static_cast<std::size_t>(index) >= channel.ahead_count) {
        if (fill_ahead(channel) == 0) {
            channel.short_read = true;
            return {};
        }
        index = 0;
    }
    const std::int64_t readable = position_limit - 1 - channel.byte_position;
    if (readable <= 0) raise_failure(failure::bad_record_number);
    const auto count = std::min(channel.ahead_count - static_cast<std::size_t>(index),
                                static_cast<std::size_t>(readable));
    return {channel.ahead.get() + index, count};
}

void ChannelTable::take_bytes(ChannelNumber number, std::size_t count)
{
    if (count == 0) return;
    Channel& channel = read_channel(number);
    channel.byte_position += static_cast<std::int32_t>(count);
    channel.short_read = false;
}

Text ChannelTable::read_bytes(std::int16_t count, ChannelNumber number)
{
    Channel& channel = read_channel(number);
    if (count < 0) raise_failure(failure::illegal_function_call);
    if (count == 0) return Text{};
    Text result;
    const std::int32_t start = channel.byte_position;
    try {
        while (result.size() < static_cast<std::size_t>(count)) {
            std::int64_t index = channel.byte_position - channel.ahead_offset;
            if (index < 0 || static_cast<std::size_t>(index) >= channel.ahead_count) {
                if (fill_ahead(channel) == 0) break;
                index = 0;
            }
            const std::size_t take = std::min(channel.ahead_count - static_cast<std::size_t>(index),
                                              static_cast<std::size_t>(count) - result.size());
            if (channel.byte_position + static_cast<std::int64_t>(take) >= position_limit) {
                raise_failure(failure::bad_record_number);
            }
            result.append(reinterpret_cast<const char*>(channel.ahead.get()) + index, take);
            channel.byte_position += static_cast<std::int32_t>(take);
        }
    } catch (const Failure&) {
        channel.byte_position = start;
        // A refill may have replaced the block already: a file is read afresh next time.
        if (!channel.is_device) channel.ahead_count = 0;
        throw;
    }
    channel.short_read = result.size() < static_cast<std::size_t>(count);
    return result;
}

std::int32_t ChannelTable::position(ChannelNumber number) const
{
    const Channel* channel = find(number);
    if (channel == nullptr) raise_failure(failure::bad_file_name_or_number);
    if (channel->byte_position + std::int64_t{1} >= position_limit)
        raise_failure(failure::bad_record_number);
    return channel->byte_position + 1;
}

std::int32_t ChannelTable::length(ChannelNumber number) const
{
    const Channel* channel = find(number);
    if (channel == nullptr) raise_failure(failure::bad_file_name_or_number);
    if (channel->is_device && channel->mode == OpenMode::byte_read) return 0;
    struct stat status {};
    if (::fstat(channel->handle, &status) != 0) raise_failure(failure::bad_record_number);
    // A length of 2^31 or more cannot be told as a positive 32-bit number.
    if (status.st_size >= position_limit) raise_failure(failure::bad_record_number);
    return static_cast<std::int32_t>(status.st_size);
}

void ChannelTable::write_line(ChannelNumber number, std::string_view text)
{
    Channel* channel = find(number);
    if (channel == nullptr) raise_failure(failure::bad_file_name_or_number);
    if (channel->mode != OpenMode::output) raise_failure(failure::bad_file_mode);
    put_bytes(number, *channel, text);
    put_bytes(number, *channel, "\r\n");
}

void ChannelTable::put_bytes(ChannelNumber number, Channel& channel, std::string_view bytes)
{
    const std::size_t size = channel.write_buffer.size();
    while (!bytes.empty()) {
        // A full buffer is flushed only when a further byte arrives for it.
        if (channel.buffer_count == size) flush(number, channel);
        const std::size_t take = std::min(bytes.size(), size - channel.buffer_count);
        std::memcpy(channel.write_buffer.data() + channel.buffer_count, bytes.data(), take);
        channel.buffer_count = static_cast<std::uint16_t>(channel.buffer_count + take);
        bytes.remove_prefix(take);
    }
}

void ChannelTable::flush(ChannelNumber number, Channel& channel)
{
    if (channel.truncate_pending) {
        channel.truncate_pending = false;
        // Nothing has been written before the first flush: the old content goes whole.
        if (::ftruncate(channel.handle, 0) != 0) {
            channel.buffer_count = 0;
            raise_failure(transfer_failure(errno, channel.is_device));
        }
    }
    const std::size_t count = channel.buffer_count;
    channel.buffer_count = 0;
    std::size_t done = 0;
    while (done < count) {
        const ssize_t written =
            ::write(channel.handle, channel.write_buffer.data() + done, count - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : ENOSPC;
            if (is_full_medium(error)) {
                const bool device = channel.is_device;
                ::close(channel.handle);
                release(number);
                raise_failure(device ? failure::device_io_error : failure::disk_full);
            }
            raise_failure(transfer_failure(error, channel.is_device));
        }
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace stratto
