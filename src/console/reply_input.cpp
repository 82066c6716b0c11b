// SPDX-License-Identifier: MIT
// The reply input: a prompt, the line editor's reply typed on the keys or given beforehand,
// and the item taken from it.
#include <algorithm>
#include <string>
#include <utility>

#include "console/console.h"
#include "failures/failure.h"
#include "failures/messages.h"
#include "rules/line_editor.h"
#include "rules/reply_item.h"
#include "system/calls.h"

namespace stratto {

Text Console::input_line(std::string_view prompt)
{
    return read_reply_line(prompt, nullptr, Given::typed);
}

Text Console::input_line(std::string_view prompt, std::string_view reply, Given taken)
{
    return read_reply_line(prompt, &reply, taken);
}

Text Console::read_reply_line(std::string_view prompt, const std::string_view* given, Given taken)
{
    for (;;) {
        if (streams_.output_is_console) {
            for (char ch : prompt) screen_.print_char(static_cast<std::uint8_t>(ch));
            // The reply never starts past the right edge.
            if (screen_.cursor_column() > Screen::columns) screen_.line_end();
        } else {
            output_text(prompt);
            output_.flush();
        }

        Text reply = given != nullptr ? show_given_reply(*given) : edit_reply();

        if (streams_.output_is_console) {
            screen_.line_end();
        } else {
            output_text(reply);
            output_line_end();
            if (streams_.input_is_console) screen_.line_end();
        }
        show();

        if (given != nullptr && taken == Given::exact) return reply;
        given = nullptr;  // asked again, the answer comes from the keys
        if (auto item = reply_item(reply)) return *item;
        output_line_end();
        output_text(message_text(message::restart));
        output_line_end();
    }
}

Key Console::next_key()
{
    for (;;) {
        end_if_fatal_signal();
        if (!streams_.input_is_console) {
            const auto byte = input_.next_byte();
            if (!byte)
                raise_failure(failure::input_past_end, "standard input", "ended before an answer");
            return character_key(*byte);
        }
        if (type_ahead_.empty() && !display_.wait_for_keys(type_ahead_)) {
            raise_failure(failure::input_past_end, "standard input", "no terminal to answer from");
        }
        if (type_ahead_.empty()) continue;
        const Key key = type_ahead_.front();
        type_ahead_.pop_front();
        return key;
    }
}

Text Console::edit_reply()
{
    reply_row_ = screen_.cursor_row();
    reply_column_ = screen_.cursor_column();
    reply_shown_ = 0;

    LineEditor editor;
    draw_reply(editor.reply(), editor.position(), editor.insert_mode());
    for (;;) {
        screen_.cursor_visible = true;
        show_now();
        const Key key = next_key();
        LineEditor::Outcome outcome;
        if (streams_.input_is_console && LineEditor::is_character_key(key)) {
            // Keys already waiting join the one taken and are put in as one group.
            display_.collect_keys(type_ahead_);
            std::string group(1, static_cast<char>(key.code));
            while (group.size() < LineEditor::max_group && !type_ahead_.empty() &&
                   LineEditor::is_character_key(type_ahead_.front())) {
                group.push_back(static_cast<char>(type_ahead_.front().code));
                type_ahead_.pop_front();
            }
            outcome = editor.type_group(group);
        } else if (!streams_.input_is_console && !key.extended && key.code == 0) {
            continue;  // byte 0 is no key on redirected input
        } else {
            outcome = editor.press(key);
        }
        for (int bells = editor.take_bells(); bells > 0; --bells) screen_.bell();
        draw_reply(editor.reply(), editor.position(), editor.insert_mode());
        if (outcome == LineEditor::Outcome::editing) continue;

        screen_.cursor_visible = false;
        draw_reply(editor.reply(), editor.reply().size(), false);
        if (outcome == LineEditor::Outcome::broken) {
            discard_type_ahead();
            show_now();
            raise_failure(failure::break_key);
        }
        return editor.reply();
    }
}

// Where the line editor leaves a reply typed and ended by Return: drawn whole, the cursor
// hidden after its last character.
Text Console::show_given_reply(std::string_view reply)
{
    reply_row_ = screen_.cursor_row();
    reply_column_ = screen_.cursor_column();
    reply_shown_ = 0;
    screen_.cursor_visible = false;
    draw_reply(reply, reply.size(), false);
    return Text(reply);
}

void Console::draw_reply(std::string_view reply, std::size_t position, bool insert_mode)
{
    const auto cell_of = [&](std::size_t offset) {
        const std::size_t linear = static_cast<std::size_t>(reply_column_ - 1) + offset;
        return std::pair<int, int>{reply_row_ + static_cast<int>(linear / Screen::columns),
                                   static_cast<int>(linear % Screen::columns) + 1};
    };
    const std::size_t cells = std::max(reply.size(), reply_shown_);
    for (std::size_t offset = 0; offset < cells; ++offset) {
        auto [row, column] = cell_of(offset);
        if (offset >= reply_shown_) {
            // A reply growing past the window's last row scrolls it, as printed text would.
            while (row > Screen::window_rows && reply_row_ <= Screen::window_rows) {
                screen_.scroll_window();
                --reply_row_;
                --row;
            }
        }
        if (row < 1 || row > Screen::rows) continue;
        const std::uint8_t ch =
            offset < reply.size() ? static_cast<std::uint8_t>(reply[offset]) : ' ';
        screen_.set_cell(row, column, ch);
    }
    reply_shown_ = reply.size();

    auto [row, column] = cell_of(position);
    if (position > 0 && column == 1 && position == reply.size()) {
        // Just past a full row: the deferred wrap, as after printed text.
        --row;
        column = Screen::columns + 1;
    }
    screen_.place_cursor(std::max(row, 1), column);
    screen_.cursor_shape = insert_mode ? CursorShape::half_block : CursorShape::underline;
}

}  // namespace stratto
