// SPDX-License-Identifier: MIT
#include "support/vterm_screen.h"

#include <vterm.h>

#include "text/cp437.h"

namespace stratto::test {

namespace {

// Feeds a program's bytes to libvterm and reads back the resulting picture, cursor and side
// effects. feed() drives everything: while it parses, libvterm calls the static callbacks, which
// find their object through the user pointer and record properties, bells, scrolled-off rows and
// answers in it. Cells and the cursor position are instead asked of libvterm at each call. The
// search and dump functions build on text(), which builds on cell(), so they share its 1-based
// positions and its treatment of empty cells as blanks.
int colour_index(const VTermColor& colour, bool foreground)
{
    // Asked first, because a default colour also carries an indexed or RGB value, which would
    // otherwise be reported. -2 stands for a colour given directly as RGB, so it equals no palette
    // index.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return -1;
    if (!VTERM_COLOR_IS_INDEXED(&colour)) return -2;
    return colour.indexed.idx;
}

}  // namespace

VtermScreen::VtermScreen(int rows, int columns)
    : vt_(vterm_new(rows, columns)), rows_(rows), columns_(columns)
{
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &VtermScreen::on_output, this);
    screen_ = vterm_obtain_screen(vt_);
    // libvterm keeps the pointer, so the table must outlive every screen; one static table serves
    // them all, as the object travels in the user pointer.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.settermprop = [](VTermProp property, VTermValue* value, void* user) {
            return VtermScreen::on_property(property, value, user);
        };
        c.bell = &VtermScreen::on_bell;
        c.sb_pushline = [](int width, const VTermScreenCell* cells, void* user) {
            std::string line;
            // The length in bytes up to the last character that is not a blank; cutting there
            // matches what text() returns.
            std::size_t kept = 0;
            for (int column = 0; column < width; ++column) {
                const auto ch = cells[column].chars[0];
                line += cp437::encode_utf8(ch == 0 ? U' ' : static_cast<char32_t>(ch)).view();
                if (ch != 0 && ch != U' ') kept = line.size();
            }
            line.resize(kept);
            static_cast<VtermScreen*>(user)->scrollback_.push_back(std::move(line));
            return 1;
        };
        return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // A switch to the alternate screen must be visible to the tests, so the emulator has one.
    vterm_screen_enable_altscreen(screen_, 1);
    // Comes after the callbacks are set, so the properties that the reset establishes reach
    // on_property.
    vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::feed(std::string_view bytes)
{
    if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
}

void VtermScreen::resize(int rows, int columns)
{
    // These must follow the emulator's size, since text(), dump() and the searches loop up to
    // them.
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
}

void VtermScreen::set_bold_is_bright(bool on)
{
    vterm_state_set_bold_highbright(vterm_obtain_state(vt_), on ? 1 : 0);
}

int VtermScreen::on_property(int property, void* value, void* user)
{
    auto* self = static_cast<VtermScreen*>(user);
    const auto* v = static_cast<const VTermValue*>(value);
    switch (property) {
    case VTERM_PROP_CURSORVISIBLE: self->cursor_visible_ = v->boolean != 0; break;
    case VTERM_PROP_CURSORBLINK: self->cursor_blink_ = v->boolean != 0; break;
    case VTERM_PROP_CURSORSHAPE: self->cursor_shape_ = v->number; break;
    case VTERM_PROP_ALTSCREEN:
        // Only ever set, so it still tells of the switch after the program has gone back to the
        // main screen.
        if (v->boolean != 0) self->alternate_screen_seen_ = true;
        break;
    default: break;
    }
    return 1;
}

int VtermScreen::on_bell(void* user)
{
    ++static_cast<VtermScreen*>(user)->bells_;
    return 1;
}

void VtermScreen::on_output(const char* bytes, std::size_t size, void* user)
{
    static_cast<VtermScreen*>(user)->answers_.append(bytes, size);
}

TermCell VtermScreen::cell(int row, int column) const
{
    VTermScreenCell c{};
    // libvterm counts from 0, so cell(1, 1) asks for row 0, column 0.
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    TermCell out;
    // A cell nothing was written to holds 0. Of a character with combining marks only the first
    // code point is kept.
    out.ch = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
    out.fg = colour_index(c.fg, true);
    out.bg = colour_index(c.bg, false);
    out.blink = c.attrs.blink != 0;
    out.bold = c.attrs.bold != 0;
    return out;
}

std::string VtermScreen::text(int row) const
{
    std::string out;
    std::size_t kept = 0;
    for (int column = 1; column <= columns_; ++column) {
        const char32_t ch = cell(row, column).ch;
        out += cp437::encode_utf8(ch).view();
        // Counts bytes, not columns: two double-line characters of three bytes each, followed by
        // blanks, give 6.
        if (ch != U' ') kept = out.size();
    }
    out.resize(kept);
    return out;
}

int VtermScreen::cursor_row() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

int VtermScreen::cursor_column() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

std::string VtermScreen::take_answers()
{
    std::string out;
    // The swap empties answers_, so each answer is handed out once.
    out.swap(answers_);
    return out;
}

int find_row(const VtermScreen& vt, std::string_view text, int from)
{
    for (int row = from; row <= vt.rows(); ++row) {
        // The whole row must match, and text() drops trailing blanks, so a `text` ending in a
        // blank is not found, while an empty one finds the first blank row. Rows start at 1, which
        // leaves 0 free for none.
        if (vt.text(row) == text) return row;
    }
    return 0;
}

int find_row_with(const VtermScreen& vt, std::string_view part, int from)
{
    for (int row = from; row <= vt.rows(); ++row) {
        if (vt.text(row).find(part) != std::string::npos) return row;
    }
    return 0;
}

std::string dump(const VtermScreen& screen)
{
    std::string out;
    for (int row = 1; row <= screen.rows(); ++row) {
        out += "row " + std::to_string(row) + ": |" + screen.text(row) + "|\n";
    }
    out += "cursor " + std::to_string(screen.cursor_row()) + "," +
           std::to_string(screen.cursor_column()) +
           (screen.cursor_visible() ? " shown\n" : " hidden\n");
    return out;
}

}  // namespace stratto::test
