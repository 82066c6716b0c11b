// SPDX-License-Identifier: MIT
// Random keys and groups must never break the reply's bounds or leave the position outside it,
// and must never put a byte in the reply that no character key types.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rules/line_editor.h"

namespace {

using stratto::Key;
using stratto::LineEditor;

void check(const LineEditor& editor)
{
    if (editor.reply().size() > LineEditor::max_reply) std::abort();
    if (editor.position() > editor.reply().size()) std::abort();
    for (const char c : editor.reply()) {
        if (!LineEditor::is_character_key(stratto::character_key(static_cast<std::uint8_t>(c)))) {
            std::abort();
        }
    }
}

}  // namespace

// Each step takes a selector byte and a code byte: the selector's low bits choose a character
// key, an extended key, or a group of character keys as long as the selector's high bits say.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    LineEditor editor;
    std::size_t i = 0;
    while (i + 1 < size) {
        const std::uint8_t selector = data[i++];
        switch (selector % 4) {
        case 0:
        case 1: editor.press(stratto::character_key(data[i++])); break;
        case 2: editor.press(stratto::extended_key(data[i++])); break;
        case 3: {
            const std::size_t wanted = 1 + (selector >> 2) % LineEditor::max_group;
            std::string group;
            while (group.size() < wanted && i < size) {
                const std::uint8_t code = data[i++];
                if (LineEditor::is_character_key(stratto::character_key(code))) {
                    group.push_back(static_cast<char>(code));
                }
            }
            const std::string reply_before = editor.reply();
            const std::size_t position_before = editor.position();
            editor.type_group(group);
            // Whole or nothing: taken, the position passes the whole group; refused, nothing
            // changes and one bell rings.
            const bool taken = editor.position() == position_before + group.size() &&
                               editor.reply().compare(position_before, group.size(), group) == 0;
            const bool refused = editor.reply() == reply_before &&
                                 editor.position() == position_before && editor.take_bells() == 1;
            if (!group.empty() && !taken && !refused) std::abort();
            break;
        }
        }
        check(editor);
        editor.take_bells();
    }
    return 0;
}
