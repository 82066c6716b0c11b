// SPDX-License-Identifier: MIT
#include "files/canonical_name.h"

#include <algorithm>

#include "failures/failure.h"
#include "text/cp437.h"
#include "text/text.h"

namespace stratto {

namespace {

constexpr std::size_t name_part_limit = 8;
constexpr std::size_t extension_limit = 3;

// Besides the controls below 32: characters that a file name may not hold.
constexpr std::string_view forbidden_characters = "\"+,:;<=>[]|";

// Why a name is refused, for standard error; the open adds the name.
namespace reason {
constexpr std::string_view forbidden_character =
    "not a valid name (no controls and none of \" + , : ; < = > [ ] |)";
constexpr std::string_view dot_component = "not a valid name (only . and .. begin with a dot)";
constexpr std::string_view one_dot = "not a valid name (one dot, at most 8 characters before it)";
constexpr std::string_view too_long = "not a valid name (more than 129 characters in full)";
constexpr std::string_view above_root = "not a valid name (.. above the root)";
}  // namespace reason

[[noreturn]] void refuse(std::string_view why) { raise_failure(failure::bad_file_name, {}, why); }

constexpr bool is_separator(char c) { return c == '\\' || c == '/'; }

constexpr bool is_forbidden(char c)
{
    // Unsigned, or every byte above 127 would count as a control.
    return static_cast<unsigned char>(c) < 32 ||
           forbidden_characters.find(c) != std::string_view::npos;
}

// The canonical name as it grows, one character at a time, with the state of the component
// being typed.
class CanonicalBuilder {
public:
    explicit CanonicalBuilder(char drive)
    {
        text_.reserve(max_canonical_name_length);
        text_ += drive;
        text_ += ':';
    }

    // The separator after the drive: ".." may never remove it or what comes before.
    void append_root(char separator)
    {
        append(separator);
        root_end_ = text_.size();
        component_start_ = text_.size();
    }

    // The current directory is trusted as it comes: it is only counted and split into
    // components that a later ".." may remove.
    void append_directory(const Text& directory)
    {
        for (char c : directory) append(c);
        if (!is_separator(text_.back())) append('\\');
        component_start_ = text_.size();
    }

    void take(char c)
    {
        if (is_separator(c)) {
            append(c);
            end_component();
            return;
        }
        if (is_forbidden(c)) refuse(reason::forbidden_character);
        c = ascii_upper(c);
        switch (part_) {
        case Part::empty:
            part_ = c == '.' ? Part::dots : Part::name;
            part_length_ = 1;
            append(c);
            break;
        case Part::dots:
            if (c != '.' || part_length_ == 2) refuse(reason::dot_component);
            part_length_ = 2;
            append(c);
            break;
        case Part::name:
            if (c == '.') {
                part_ = Part::extension;
                part_length_ = 0;
                append(c);
            } else if (part_length_ == name_part_limit) {
                append('.');
                append(c);
                part_ = Part::extension;
                part_length_ = 1;
            } else {
                append(c);
                ++part_length_;
            }
            break;
        case Part::extension:
            if (c == '.') refuse(reason::one_dot);
            if (part_length_ == extension_limit) {
                // Dropped, but it still had to fit.
                make_room();
            } else {
                append(c);
                ++part_length_;
            }
            break;
        }
    }

    Text finish()
    {
        end_component();
        return std::move(text_);
    }

private:
    enum class Part { empty, dots, name, extension };

    void make_room() const
    {
        if (text_.size() == max_canonical_name_length) refuse(reason::too_long);
    }

    void append(char c)
    {
        make_room();
        text_ += c;
    }

    // A dot component goes together with the separator that ended it (none at the end of the
    // name), so what stays always ends with a separator: "X\\..\\" leaves the "\\" before X.
    void end_component()
    {
        if (part_ == Part::dots) {
            const bool up = part_length_ == 2;
            text_.resize(component_start_);
            if (up) remove_last_component();
        }
        part_ = Part::empty;
        part_length_ = 0;
        component_start_ = text_.size();
    }

    void remove_last_component()
    {
        if (text_.size() == root_end_) refuse(reason::above_root);
        // The root separator stops the search, so the drive is never looked into.
        const std::size_t previous = text_.find_last_of("\\/", text_.size() - 2);
        text_.resize(previous + 1);
    }

    Text text_;
    std::size_t root_end_ = 0;
    std::size_t component_start_ = 0;
    Part part_ = Part::empty;
    std::size_t part_length_ = 0;
};

}  // namespace

std::optional<DeviceName> device_name(const Text& name)
{
    if (name.size() < 5 || name[4] != ':') return std::nullopt;
    std::array<char, 4> head{};
    std::transform(name.begin(), name.begin() + 4, head.begin(), ascii_upper);
    const std::string_view head_text(head.data(), head.size());
    for (const auto& entry : device_names) {
        if (entry.name == head_text) return entry.device;
    }
    return std::nullopt;
}

Text make_canonical_name(const Text& name, const CurrentDirectory& current_directory)
{
    const bool has_drive = name.size() >= 2 && name[1] == ':';
    const char drive = has_drive ? ascii_upper(name[0]) : 'C';
    const std::string_view rest =
        has_drive ? std::string_view(name).substr(2) : std::string_view(name);

    CanonicalBuilder builder(drive);
    std::string_view to_take = rest;
    if (!rest.empty() && is_separator(rest.front())) {
        builder.append_root(rest.front());
        to_take.remove_prefix(1);
    } else {
        const std::optional<Text> directory = current_directory(drive);
        if (!directory) raise_failure(failure::device_unavailable, {}, "no such drive");
        builder.append_root('\\');
        builder.append_directory(*directory);
    }
    for (char c : to_take) builder.take(c);
    return builder.finish();
}

bool is_pattern(const Text& canonical_name)
{
    const std::size_t last_separator = canonical_name.find_last_of("\\/");
    const std::size_t last_start = last_separator == Text::npos ? 0 : last_separator + 1;
    return canonical_name.find_first_of("*?", last_start) != Text::npos;
}

Text linux_current_directory(std::string_view getcwd_path)
{
    if (!getcwd_path.empty() && getcwd_path.front() == '/') getcwd_path.remove_prefix(1);
    Text directory(getcwd_path);
    for (char& c : directory) c = c == '/' ? '\\' : ascii_upper(c);
    return directory;
}

std::string path_to_open(const Text& typed_name)
{
    std::string_view typed = typed_name;
    if (typed.size() >= 2 && (typed[0] == 'C' || typed[0] == 'c') && typed[1] == ':') {
        typed.remove_prefix(2);
    }
    if (typed.empty()) return ".";
    // A letter typed as its code page 437 code names the file that the screen shows it as:
    // 0x85 is the "à" of a UTF-8 name, never the lone byte 0x85.
    // No byte of a UTF-8 letter is a backslash, so the separators are turned after.
    std::string path = cp437::linux_text(typed);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace stratto
