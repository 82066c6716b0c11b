/*
 * Builds a reply one key or one group at a time: press sends character keys through type_group,
 * handles a few control codes itself, and reports whether editing goes on, was accepted or was
 * broken off.
 */
#include "console/line_editor.h"

namespace stratto {

bool LineEditor::is_character_key(Key key)
{
    if (key.extended) return false;
    switch (key.code) {
    case 1: case 4: case 15: case 16: case 17: case 19: case 22: case 23: case 24: case 25: case 26:
        return true;
    default: return key.code >= 32 && key.code != 253;
    }
}

LineEditor::Outcome LineEditor::type_group(std::string_view characters)
{
    // A group goes in whole or not at all: at position 250, five characters fit, while six change
    // nothing and count one bell.
    if (position_ + characters.size() > max_reply) {
        ++bells_;
        return Outcome::editing;
    }
    for (char ch : characters) {
        if (position_ < reply_.size()) reply_[position_] = ch;
        else reply_.push_back(ch);
        ++position_;
    }
    return Outcome::editing;
}

LineEditor::Outcome LineEditor::press(Key key)
{
    if (is_character_key(key)) return type_group(std::string_view(reinterpret_cast<const char*>(&key.code), 1));
    if (key.extended) return Outcome::editing;
    switch (key.code) {
    // The text is kept on a break, so the caller can still draw it before acting on the outcome.
    case 3: position_ = reply_.size(); return Outcome::broken;
    case 8:
        if (reply_.empty()) break;
        if (position_ == 0) {
            reply_.erase(0, 1);
        } else {
            reply_.erase(position_ - 1, 1);
            --position_;
        }
        break;
    case 13: insert_ = false; return Outcome::accepted;
    case 27: reply_.clear(); position_ = 0; break;
    default: break;
    }
    return Outcome::editing;
}

}  // namespace stratto
