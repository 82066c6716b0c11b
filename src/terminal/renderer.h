// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

#include "console/screen.h"

namespace stratto {

// The Linux console has 8 foreground colours (bright ones are bold), its own cursor shapes,
// and no SU; every other terminal is spoken to as xterm.
enum class TerminalKind : std::uint8_t { xterm, linux_console };

// The PC's colours, or the terminal's own (asked for by NO_COLOR): then every cell takes the
// terminal's foreground and background, and keeps its brightness as bold and its blink.
enum class Palette : std::uint8_t { pc, terminal };

// Turns the screen model into the bytes that make a terminal show it. Pure: it writes nothing
// itself. It keeps a shadow of what the terminal shows, so a frame holds only what differs.
class Renderer {
public:
    explicit Renderer(TerminalKind kind = TerminalKind::xterm, Palette palette = Palette::pc)
        : kind_(kind), palette_(palette)
    {}

    // The terminal's size; cells outside it are not drawn. A change repaints in full.
    void set_size(int rows, int columns);
    // What the terminal shows is not known any more: the next frame paints every known cell.
    void invalidate();

    // Appends one frame, wrapped as one synchronized update; appends nothing when the
    // terminal already shows `screen`.
    void render(const Screen& screen, std::string& out);

    // The terminal goes back to a command or, `ending`, to the shell: cursor at the console's
    // cursor and shown in the terminal's own shape; at the end the colours are reset and the
    // prompt is put on a row of its own. What the terminal shows afterwards is not known.
    void release(std::string& out, bool ending);

    // Puts back what a frame may have changed, for a crash in the middle of one.
    [[nodiscard]] static std::string reset_sequence(TerminalKind kind);

private:
    void scroll_window(int count, std::string& out);
    void paint_row(const Screen& screen, int row, std::string& out);
    void set_pen(std::uint8_t attribute, std::string& out);
    void move_to(int row, int column, std::string& out);

    TerminalKind kind_;
    Palette palette_;
    int rows_ = Screen::rows;
    int columns_ = Screen::columns;

    // What the terminal shows, where `valid_` says it is known.
    std::array<std::array<Cell, Screen::columns>, Screen::rows> shadow_{};
    std::array<std::bitset<Screen::columns>, Screen::rows> valid_{};

    std::optional<std::uint8_t> pen_;  // the terminal's SGR state as a PC attribute
    int at_row_ = 0;                   // the terminal's cursor, 0 when not known
    int at_column_ = 0;
    std::optional<bool> cursor_shown_;
    std::optional<CursorShape> cursor_shape_;

    bool started_ = false;
    std::uint64_t seen_scrolls_ = 0;
    std::uint64_t seen_bells_ = 0;
    int cursor_row_ = 1;  // the console's cursor at the last frame
    int cursor_column_ = 1;
    std::uint8_t attribute_ = 0x07;  // the console's colours at the last frame
};

}  // namespace stratto
