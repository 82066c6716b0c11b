// SPDX-License-Identifier: MIT
#include "files/channels.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "failures/failure.h"
#include "failures/process_end.h"
#include "files/canonical_name.h"
#include "system/calls.h"

namespace stratto {

// What the table keeps of one open channel.
struct Channel {
    OpenMode mode = OpenMode::byte_read;
    int handle = -1;
    bool is_device = false;
    // byte_read: read from where the descriptor stands, not at a position: standard input,
    // whose offset the shell shares.
    bool shares_offset = false;
    Text canonical_name;   // empty for a device name and a path taken as it stands
    std::string path;      // what was opened, the what of its failures
    bool missing = false;  // byte_read: the name names no file; it reads as empty, with no handle
    dev_t device = 0;      // the file itself, so that a link or another path is the same file
    ino_t inode = 0;

    // byte_read
    std::int64_t byte_position = 0;
    bool short_read = false;
    // Read ahead in large blocks; every result stays that of one positioned read per call.
    // On a cache line's start, so that the conversion's groups from the block's start never
    // straddle two lines, wherever the heap happens to put it.
    struct LineAlignedDelete {
        void operator()(unsigned char* bytes) const
        {
            ::operator delete[](bytes, std::align_val_t{cache_line});
        }
    };
    static constexpr std::size_t cache_line = 64;
    std::unique_ptr<unsigned char[], LineAlignedDelete> ahead;
    std::int64_t ahead_offset = 0;  // file offset of ahead[0]
    std::size_t ahead_count = 0;

    // output
    std::vector<char> write_buffer;
    std::uint16_t buffer_count = 0;
    bool truncate_pending = false;
};

namespace {

constexpr std::size_t default_buffer_size = 512;
constexpr std::size_t read_ahead_size = std::size_t{64} * 1024;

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
    if (::getcwd(path, sizeof path) == nullptr) {
        // Removed while the run was in it: the drive is there, its directory is not.
        if (errno == ENOENT)
            raise_failure(failure::path_not_found, {}, "the current directory no longer exists");
        return std::nullopt;
    }
    return linux_current_directory(path);
}

// The canonical form of a file's name, which says whether two names are the same file.
Text file_canonical_name(const Text& name)
{
    try {
        Text canonical = make_canonical_name(name, current_directory);
        if (is_pattern(canonical))
            raise_failure(failure::bad_file_name, {}, "a pattern, not a name");
        return canonical;
    } catch (const Failure& refused) {
        // The rules know why, the open knows the name.
        throw refused.naming(path_to_open(name));
    }
}

std::size_t buffer_size_of(std::int16_t record_length)
{
    if (record_length == ChannelTable::default_record_length) return default_buffer_size;
    if (record_length <= 0)
        raise_failure(failure::illegal_function_call, "record length", "not positive");
    return static_cast<std::size_t>(record_length);
}

// None of these devices is reachable by its name here: PIPE: is unavailable, the others refuse
// the mode.
[[noreturn]] void refuse_device(DeviceName device, const Text& name)
{
    raise_failure(device == DeviceName::pipe ? failure::device_unavailable : failure::bad_file_mode,
                  path_to_open(name), "a device name, not a file");
}

// open(2) that never waits for the other end of a FIFO and never adopts a controlling terminal.
// A source is then read blocking. A FIFO or a device written stays non-blocking, so that one
// that takes nothing is waited for in poll, where the keyboard and the signals are watched; a
// file never waits.
int open_file(const std::string& path, int flags, int& error)
{
    const int handle = retry_interrupted(
        [&] { return ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666); });
    if (handle < 0) {
        error = errno;
        return -1;
    }
    struct stat status {};
    const bool may_wait = (flags & O_ACCMODE) != O_RDONLY && ::fstat(handle, &status) == 0 &&
                          is_device_mode(status.st_mode);
    if (!may_wait) ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
    return handle;
}

// The directory a path names its file in.
std::string directory_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the directory a path names its file in is there: then ENOENT means the file alone
// is missing, not a directory on the way.
bool has_directory(const std::string& path)
{
    struct stat status {};
    return ::stat(directory_of(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A file or FIFO of another user in a directory that everyone may write and only owners may
// clean (sticky, as /tmp): whoever put it there chose the name before the run, and would read
// every line written to it. The kernel's own rule for such directories, which it keeps only
// when asked to: the file's owner is the user or the directory's owner, or it is refused.
bool planted_by_another_user(const struct stat& file, const std::string& path)
{
    if ((!S_ISREG(file.st_mode) && !S_ISFIFO(file.st_mode)) || file.st_uid == ::geteuid())
        return false;
    struct stat directory {};
    if (::stat(directory_of(path).c_str(), &directory) != 0) return false;
    return (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0 &&
           file.st_uid != directory.st_uid;
}

[[noreturn]] void refuse_planted(const std::string& path)
{
    raise_failure(failure::path_access_error, path,
                  "belongs to another user in a shared directory, not written");
}

// The text file has a fixed name in a directory that others may be able to write: a link
// planted under that name would have the run empty a file of someone else's choosing, or create
// one where they say. So the name itself is opened, never what a symbolic link names.
int open_output(const std::string& path)
{
    int error = 0;
    const int handle = open_file(path, O_WRONLY | O_CREAT | O_NOFOLLOW, error);
    if (handle >= 0) return handle;
    struct stat link {};
    const bool found = ::lstat(path.c_str(), &link) == 0;
    // ELOOP also comes from a loop of links among the directories on the path.
    if (error == ELOOP && found && S_ISLNK(link.st_mode))
        raise_failure(failure::path_access_error, path, "is a symbolic link, not followed");
    // Where the kernel keeps the same rule itself, its refusal is told the same way.
    if (error == EACCES && found && planted_by_another_user(link, path)) refuse_planted(path);
    raise_failure(open_refusal(error, OpenMode::output), path, error);
}

// What the output open holds, judged on the opened file itself so that the name cannot change
// between a look and the open: a file that another user planted would hand them the lines, a
// file that another name shares would be emptied under that name too, and a file another run
// is writing would be cut and torn by two writers. The lock lasts as long as the handle; a file
// system that keeps no locks is written unlocked.
void hold_output(int handle, const struct stat& status, const std::string& path)
{
    if (planted_by_another_user(status, path)) {
        close_once(handle);
        refuse_planted(path);
    }
    if (S_ISREG(status.st_mode) && status.st_nlink > 1) {
        close_once(handle);
        raise_failure(failure::path_access_error, path, "has more than one link, not written");
    }
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close_once(handle);
        raise_failure(failure::permission_denied, path, "in use by another run");
    }
}

// The handle of the file, or -1 for a source that names no file (nothing is created for it).
int open_handle(const std::string& path, OpenMode mode)
{
    if (mode == OpenMode::output) return open_output(path);
    int error = 0;
    const int handle = open_file(path, O_RDONLY, error);
    if (handle < 0 && error == ENOENT && has_directory(path)) return -1;
    if (handle < 0) raise_failure(open_refusal(error, mode), path, error);
    return handle;
}

// What was opened; a directory is no channel, and its handle is closed.
struct stat opened_status(int handle, const std::string& path)
{
    struct stat status {};
    if (::fstat(handle, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        close_once(handle);
        raise_failure(failure::path_access_error, path, error);
    }
    return status;
}

std::unique_ptr<Channel> new_channel(OpenMode mode, int handle, const struct stat& status,
                                     Text canonical_name, std::string path, std::size_t buffer_size)
{
    auto channel = std::make_unique<Channel>();
    channel->path = std::move(path);
    channel->mode = mode;
    channel->handle = handle;
    channel->is_device = is_device_mode(status.st_mode);
    channel->canonical_name = std::move(canonical_name);
    channel->device = status.st_dev;
    channel->inode = status.st_ino;
    if (mode == OpenMode::output) {
        channel->write_buffer.resize(buffer_size);
        channel->truncate_pending = !channel->is_device;
    }
    return channel;
}

// The first write of the file empties it first.
WriteOutcome write_out(Channel& channel, const char* bytes, std::size_t count)
{
    if (channel.truncate_pending) {
        channel.truncate_pending = false;
        // Nothing has been written before the first flush: the old content goes whole.
        if (retry_interrupted([&] { return ::ftruncate(channel.handle, 0); }) != 0) {
            const int error = errno;
            channel.buffer_count = 0;
            raise_failure(transfer_failure(error, channel.is_device), channel.path, error);
        }
    }
    return write_whole(channel.handle, bytes, count);
}

}  // namespace

ChannelTable::ChannelTable() = default;

ChannelTable::~ChannelTable()
{
    for (auto& channel : channels_) {
        if (channel && !channel->missing) close_once(channel->handle);
    }
}

Channel* ChannelTable::find(ChannelNumber number) const
{
    if (number < 1 || number > 255) return nullptr;
    return channels_[static_cast<std::size_t>(number)].get();
}

void ChannelTable::refuse_number(ChannelNumber number) const
{
    raise_failure(failure::bad_file_name_or_number, "channel " + std::to_string(number),
                  find(number) == nullptr && number >= 1 && number <= 255 ? "not open"
                                                                          : "no such number");
}

Channel& ChannelTable::opened(ChannelNumber number) const
{
    Channel* channel = find(number);
    if (channel == nullptr) refuse_number(number);
    return *channel;
}

Channel& ChannelTable::opened(ChannelNumber number, OpenMode mode) const
{
    Channel& channel = opened(number);
    if (channel.mode != mode)
        raise_failure(failure::bad_file_mode, channel.path, "not open in that mode");
    return channel;
}

void ChannelTable::release(ChannelNumber number)
{
    channels_[static_cast<std::size_t>(number)].reset();
}

void ChannelTable::open_channel(const Text& name, ChannelNumber number, std::int16_t record_length,
                                OpenMode mode)
{
    if (name.empty()) raise_failure(failure::bad_file_name_or_number, "file name", "empty");
    const std::optional<DeviceName> device = device_name(name);
    Text canonical = device ? Text() : file_canonical_name(name);
    const std::size_t buffer_size = new_channel_buffer(number, record_length);
    if (device) refuse_device(*device, name);

    open_file_channel(number, path_to_open(name), std::move(canonical), buffer_size, mode);
}

void ChannelTable::open_path(const std::string& path, ChannelNumber number,
                             std::int16_t record_length, OpenMode mode)
{
    if (path.empty()) raise_failure(failure::bad_file_name_or_number, "file name", "empty");
    open_file_channel(number, path, Text(), new_channel_buffer(number, record_length), mode);
}

void ChannelTable::open_standard_input(ChannelNumber number)
{
    const std::size_t buffer_size = new_channel_buffer(number, default_record_length);
    const std::string path = "standard input";
    // A copy, so that closing the channel leaves descriptor 0 to the process.
    const int handle = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    if (handle < 0) raise_failure(open_refusal(errno, OpenMode::byte_read), path, errno);
    struct stat status {};
    if (::fstat(handle, &status) != 0) {
        const int error = errno;
        close_once(handle);
        raise_failure(failure::path_access_error, path, error);
    }
    auto channel = new_channel(OpenMode::byte_read, handle, status, Text(), path, buffer_size);
    // A file goes on from the offset it shares with the shell, and leaves it where it ended.
    channel->shares_offset = true;
    channels_[static_cast<std::size_t>(number)] = std::move(channel);
}

std::size_t ChannelTable::new_channel_buffer(ChannelNumber number, std::int16_t record_length) const
{
    if (number < 1 || number > 255) refuse_number(number);
    if (find(number) != nullptr)
        raise_failure(failure::file_already_open, "channel " + std::to_string(number),
                      "already open");
    return buffer_size_of(record_length);
}

void ChannelTable::open_file_channel(ChannelNumber number, std::string path, Text canonical,
                                     std::size_t buffer_size, OpenMode mode)
{
    if (mode == OpenMode::output) refuse_second_opening(path, canonical);
    const int handle = open_handle(path, mode);
    if (handle < 0) {
        auto channel = std::make_unique<Channel>();
        channel->canonical_name = std::move(canonical);
        channel->path = std::move(path);
        channel->missing = true;
        channels_[static_cast<std::size_t>(number)] = std::move(channel);
        return;
    }
    const struct stat status = opened_status(handle, path);
    if (mode == OpenMode::output) hold_output(handle, status, path);
    channels_[static_cast<std::size_t>(number)] =
        new_channel(mode, handle, status, std::move(canonical), std::move(path), buffer_size);
}

// A file written while it is open under another channel (by any of its names) would change
// under that channel's reads or writes.
void ChannelTable::refuse_second_opening(const std::string& path, const Text& canonical) const
{
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    for (const auto& open : channels_) {
        if (!open) continue;
        if ((!canonical.empty() && open->canonical_name == canonical) ||
            (exists && open->device == existing.st_dev && open->inode == existing.st_ino)) {
            raise_failure(failure::file_already_open, path, "already open on another channel");
        }
    }
}

void ChannelTable::close_channel(ChannelNumber number)
{
    Channel* channel = find(number);
    if (channel == nullptr) return;
    std::optional<Failure> failed;
    if (channel->mode == OpenMode::output) {
        try {
            flush(number, *channel);
        } catch (const Failure& flush_failure) {
            failed = flush_failure;
        } catch (const EndNow&) {
            // A fatal signal: the file keeps what it could take without waiting, and is closed.
        }
        channel = find(number);  // a full medium has closed it already
    }
    if (channel != nullptr) {
        const int error = channel->missing ? 0 : close_once(channel->handle);
        if (error != 0 && !failed) {
            failed = Failure(transfer_failure(error, channel->is_device),
                             FailureCause{channel->path, {}, error});
        }
        release(number);
    }
    if (failed) throw *failed;
}

void ChannelTable::close_all()
{
    for (ChannelNumber number = 1; number <= 255; ++number) close_channel(number);
}

bool ChannelTable::at_end(ChannelNumber number) const
{
    return opened(number, OpenMode::byte_read).short_read;
}

// Brings the bytes from `byte_position` on into the read-ahead block; returns how many came.
std::size_t ChannelTable::fill_ahead(Channel& channel)
{
    if (channel.missing) return 0;
    if (!channel.ahead)
        channel.ahead.reset(
            new (std::align_val_t{Channel::cache_line}) unsigned char[read_ahead_size]);
    // A source that yields no line for a long time (or never ends) must not hide a signal.
    end_if_fatal_signal();
    const ssize_t got =
        channel.is_device
            ? read_when_ready(channel.handle, channel.ahead.get(), read_ahead_size)
            : retry_interrupted([&] {
                  return channel.shares_offset
                             ? ::read(channel.handle, channel.ahead.get(), read_ahead_size)
                             : ::pread(channel.handle, channel.ahead.get(), read_ahead_size,
                                       channel.byte_position);
              });
    if (got < 0) {
        const int error = errno;
        if (error == ESPIPE || error == EINVAL)
            raise_failure(failure::bad_record_number, channel.path, error);
        raise_failure(transfer_failure(error, channel.is_device), channel.path, error);
    }
    channel.ahead_offset = channel.byte_position;
    channel.ahead_count = static_cast<std::size_t>(got);
    return channel.ahead_count;
}

int ChannelTable::idle_device(ChannelNumber number) const
{
    const Channel& channel = opened(number, OpenMode::byte_read);
    const std::int64_t index = channel.byte_position - channel.ahead_offset;
    if (!channel.is_device || (index >= 0 && static_cast<std::size_t>(index) < channel.ahead_count))
        return -1;
    pollfd ready{channel.handle, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 0 ? channel.handle : -1;
}

std::optional<Failure> ChannelTable::missing_file(ChannelNumber number) const
{
    const Channel* channel = find(number);
    if (channel == nullptr || !channel->missing) return std::nullopt;
    return Failure(failure::file_not_found, FailureCause{channel->path, {}, ENOENT});
}

std::span<const unsigned char> ChannelTable::bytes_ahead(ChannelNumber number)
{
    Channel& channel = opened(number, OpenMode::byte_read);
    std::int64_t index = channel.byte_position - channel.ahead_offset;
    if (index < 0 || static_cast<std::size_t>(index) >= channel.ahead_count) {
        if (fill_ahead(channel) == 0) {
            channel.short_read = true;
            return {};
        }
        index = 0;
    }
    return {channel.ahead.get() + index, channel.ahead_count - static_cast<std::size_t>(index)};
}

void ChannelTable::take_bytes(ChannelNumber number, std::size_t count)
{
    if (count == 0) return;
    Channel& channel = opened(number, OpenMode::byte_read);
    channel.byte_position += static_cast<std::int64_t>(count);
    channel.short_read = false;
}

std::int64_t ChannelTable::position(ChannelNumber number) const
{
    return opened(number).byte_position + 1;
}

std::int64_t ChannelTable::length(ChannelNumber number) const
{
    const Channel& channel = opened(number);
    if (channel.missing || (channel.is_device && channel.mode == OpenMode::byte_read)) return 0;
    struct stat status {};
    if (::fstat(channel.handle, &status) != 0)
        raise_failure(failure::bad_record_number, channel.path, errno);
    return status.st_size;
}

const std::string& ChannelTable::path(ChannelNumber number) const { return opened(number).path; }

bool ChannelTable::reads_what_writes(ChannelNumber number, int fd) const
{
    const Channel& channel = opened(number);
    struct stat output {};
    if (channel.missing || ::fstat(fd, &output) != 0 || !S_ISREG(output.st_mode)) return false;
    return channel.device == output.st_dev && channel.inode == output.st_ino && output.st_size > 0;
}

void ChannelTable::write_line(ChannelNumber number, std::string_view text)
{
    Channel& channel = opened(number, OpenMode::output);
    put_bytes(number, channel, text);
    put_bytes(number, channel, "\r\n");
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

void ChannelTable::write_lines(ChannelNumber number, std::string_view lines,
                               std::size_t& flushed_by)
{
    if (lines.empty()) return;
    Channel& channel = opened(number, OpenMode::output);
    const std::size_t size = channel.write_buffer.size();
    // A full block goes out only when a byte arrives behind it: the last byte's block stays.
    std::size_t blocks = (channel.buffer_count + lines.size() - 1) / size;
    std::size_t at = 0;
    if (blocks != 0 && channel.buffer_count != 0) {
        at = size - channel.buffer_count;
        std::memcpy(channel.write_buffer.data() + channel.buffer_count, lines.data(), at);
        channel.buffer_count = static_cast<std::uint16_t>(size);
        flushed_by = at;
        flush(number, channel);
        --blocks;
    }
    if (blocks != 0) {
        // Every whole block after it in one write, straight from `lines`.
        const std::size_t count = blocks * size;
        flushed_by = at + size;
        const WriteOutcome outcome = write_out(channel, lines.data() + at, count);
        if (!outcome.whole()) {
            // Block by block, the first one that did not go whole would have failed.
            flushed_by = at + (outcome.written / size + 1) * size;
            refuse_write(number, channel, outcome);
        }
        at += count;
    }
    const std::size_t rest = lines.size() - at;
    std::memcpy(channel.write_buffer.data() + channel.buffer_count, lines.data() + at, rest);
    channel.buffer_count = static_cast<std::uint16_t>(channel.buffer_count + rest);
}

void ChannelTable::flush(ChannelNumber number, Channel& channel)
{
    const std::size_t count = channel.buffer_count;
    channel.buffer_count = 0;
    const WriteOutcome outcome = write_out(channel, channel.write_buffer.data(), count);
    if (!outcome.whole()) refuse_write(number, channel, outcome);
}

void ChannelTable::refuse_write(ChannelNumber number, Channel& channel, const WriteOutcome& outcome)
{
    // A FIFO nobody reads holds the write until a signal or an Esc: the rest is dropped, the
    // run ends.
    if (outcome.signalled) end_for_fatal_signal();
    const int error = outcome.error > 0 ? outcome.error : ENOSPC;
    if (is_full_medium(error)) {
        const bool device = channel.is_device;
        const std::string path = std::move(channel.path);
        close_once(channel.handle);
        release(number);
        raise_failure(device ? failure::device_io_error : failure::disk_full, path, error);
    }
    raise_failure(transfer_failure(error, channel.is_device), channel.path, error);
}

}  // namespace stratto
