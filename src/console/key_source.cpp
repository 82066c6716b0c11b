// SPDX-License-Identifier: MIT
#include "console/key_source.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "failures/process_end.h"
#include "rules/key.h"
#include "rules/stop_rule.h"

namespace stratto {

namespace {

// The extended keys the key poll hands on; every other one is taken and dropped.
constexpr std::array<bool, 256> polled_scan_codes = [] {
    std::array<bool, 256> polled{};
    const auto mark = [&](int first, int last) {
        for (int code = first; code <= last; ++code) polled[static_cast<std::size_t>(code)] = true;
    };
    mark(scan::ctrl_2, scan::ctrl_2);
    mark(scan::shift_tab, scan::alt_q + 9);  // and Alt+Q..Alt+P
    mark(scan::alt_a, scan::alt_a + 8);      // Alt+A..Alt+L
    mark(scan::alt_z, scan::alt_z + 6);      // Alt+Z..Alt+M
    mark(scan::f1, scan::f1 + 9);            // F1..F10
    mark(scan::home, scan::page_up);         // Home, Up, PgUp
    mark(scan::left, scan::left);
    mark(scan::right, scan::right);
    mark(scan::end, scan::alt_f12);  // End .. Alt+F12
    return polled;
}();

// What the key poll hands on for a key; nothing for one it takes and drops.
std::optional<PolledKey> polled_form(Key key)
{
    if (!key.extended) {
        if (key.code == 253 || key.code == 0) return std::nullopt;
        return PolledKey{{static_cast<char>(key.code)}, 1};
    }
    if (polled_scan_codes[key.code]) return PolledKey{{'\0', static_cast<char>(key.code)}, 2};
    return std::nullopt;
}

}  // namespace

PolledKey TerminalKeys::poll()
{
    display_.collect_keys_if_due(type_ahead_);
    while (!type_ahead_.empty()) {
        const Key key = type_ahead_.front();
        type_ahead_.pop_front();
        if (const auto polled = polled_form(key)) return *polled;
    }
    return PolledKey{};
}

std::size_t TerminalKeys::keys_before_stop()
{
    // The terminal's keys join the queue only when a look finds them. While none waits, no
    // line of the run can be stopped; one that waits goes to the next line's key step.
    display_.collect_keys_if_due(type_ahead_);
    return type_ahead_.empty() ? no_stop_ahead : 0;
}

TerminalKeys::~TerminalKeys()
{
    if (watching_) watch_keys(nullptr);
}

bool TerminalKeys::take_leave_key(std::size_t from)
{
    for (auto key = type_ahead_.begin() + static_cast<std::ptrdiff_t>(from);
         key != type_ahead_.end(); ++key) {
        const auto polled = polled_form(*key);
        if (polled && *polled == std::string_view(&StopRule::leave_key, 1)) {
            type_ahead_.erase(key);
            return true;
        }
    }
    return false;
}

bool TerminalKeys::wait_for_source(int handle)
{
    // Keys typed before the wait count too: one still waiting for its key step would
    // otherwise wait for a line that may never come.
    for (std::size_t looked = 0;;) {
        if (take_leave_key(looked)) return true;
        looked = type_ahead_.size();
        if (display_.wait_for_key_or_source(handle, type_ahead_)) return false;
    }
}

bool TerminalKeys::leave_typed()
{
    if (!watching_ && display_.key_descriptor() >= 0) {
        watching_ = true;
        watch_keys(this);
    }
    display_.collect_keys_if_due(type_ahead_);
    // Nearly every look finds none waiting. Every key waiting counts, as in the wait for a
    // source: with no line to come, one waiting for its key step would wait for ever.
    return !type_ahead_.empty() && take_leave_key(0);
}

bool TerminalKeys::keys_arrived()
{
    const std::size_t had = type_ahead_.size();
    display_.take_arrived_keys(type_ahead_);
    return take_leave_key(had);
}

PolledKey RedirectedKeys::poll()
{
    // The conversion has begun: no command runs any more, so reading ahead is safe.
    input_.allow_read_ahead();
    const auto byte = input_.next_byte();
    if (!byte) throw EndNow{};
    // Made whole in a register: a key built byte by byte in memory and read back at once
    // makes the processor wait for the bytes, and this runs for every line.
    static_assert(sizeof(PolledKey) == 3 && offsetof(PolledKey, size) == 2);
    const std::uint32_t whole = *byte | std::uint32_t{1} << 16;  // the byte, then size 1
    PolledKey key;
    std::memcpy(static_cast<void*>(&key), &whole, sizeof key);
    return key;
}

std::size_t RedirectedKeys::keys_before_stop()
{
    return input_.bytes_before(StopRule::leave_key, StopRule::stop_key);
}

}  // namespace stratto
