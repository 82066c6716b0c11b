// SPDX-License-Identifier: MIT
// Paints README's pictures of real runs as SVG: the program on a pseudo-terminal, read back
// through a terminal emulator, and every cell painted as the emulator holds it. Nothing is
// drawn by hand, and a picture has the same bytes every time it is painted.
//
//   stratto_screenshot DIRECTORY SAMPLE_PROGRAM
//
// writes DIRECTORY/binary.svg (SAMPLE_PROGRAM, a small compiled program, turned into its
// readable strings and stopped at a page), DIRECTORY/editor.svg (a name being typed in insert
// mode) and DIRECTORY/report.svg (a failure report waiting for a key).
#include <vterm.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>

#include "support/dying_source.h"
#include "support/pty_session.h"
#include "support/temp_directory.h"
#include "text/cp437.h"

namespace {

using stratto::test::DyingSource;
using stratto::test::PtySession;
using stratto::test::TempDirectory;
using stratto::test::TermCell;
using stratto::test::VtermScreen;

// The 16 colours of a PC text screen, in the terminal's numbering.
constexpr std::array<const char*, 16> palette{
    "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
    "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff"};

constexpr int cell_width = 9;
constexpr int cell_height = 18;
constexpr int baseline = 14;

std::string escaped(char32_t ch)
{
    switch (ch) {
    case U'&': return "&amp;";
    case U'<': return "&lt;";
    case U'>': return "&gt;";
    default: return std::string(stratto::cp437::encode_utf8(ch).view());
    }
}

const char* colour(int index)
{
    return palette[static_cast<std::size_t>(index < 0 ? 0 : index % 16)];
}

std::string number(int value) { return std::to_string(value); }

std::string text_element(int x, int y, int cells, const char* fill, const std::string& text)
{
    return "<text x=\"" + number(x) + "\" y=\"" + number(y + baseline) + "\" textLength=\"" +
           number(cells * cell_width) + "\" xml:space=\"preserve\" fill=\"" + fill + "\">" + text +
           "</text>\n";
}

std::string rect_element(int x, int y, int width, int height, const char* fill)
{
    return "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(width) +
           "\" height=\"" + number(height) + "\" fill=\"" + fill + "\"/>";
}

// The top `rows` rows of the screen. The cursor is drawn as the terminal shows it: a block
// over its cell in insert mode, an underline otherwise.
std::string svg_of(const VtermScreen& vt, int rows)
{
    const int columns = 80;
    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(columns * cell_width) +
        "\" height=\"" + number(rows * cell_height) +
        "\" font-family=\"DejaVu Sans Mono, Consolas, monospace\" font-size=\"15\">\n";
    for (int row = 1; row <= rows; ++row) {
        const int y = (row - 1) * cell_height;
        for (int column = 1; column <= columns;) {
            // One rectangle and one text per run of cells in the same colours.
            const TermCell first = vt.cell(row, column);
            int end = column;
            std::string text;
            while (end <= columns) {
                const TermCell cell = vt.cell(row, end);
                if (cell.fg != first.fg || cell.bg != first.bg) break;
                text += escaped(cell.ch == 0 ? U' ' : cell.ch);
                ++end;
            }
            const int x = (column - 1) * cell_width;
            svg += rect_element(x, y, (end - column) * cell_width, cell_height, colour(first.bg));
            svg += text_element(x, y, end - column, colour(first.fg), text);
            column = end;
        }
    }
    const int cursor_row = vt.cursor_row();
    if (vt.cursor_visible() && cursor_row <= rows) {
        const int x = (vt.cursor_column() - 1) * cell_width;
        const int y = (cursor_row - 1) * cell_height;
        const TermCell cell = vt.cell(cursor_row, vt.cursor_column());
        if (vt.cursor_shape() == VTERM_PROP_CURSORSHAPE_BLOCK) {
            // The cell in reverse, as a block cursor shows it.
            svg += rect_element(x, y, cell_width, cell_height, colour(cell.fg));
            svg += text_element(x, y, 1, colour(cell.bg), escaped(cell.ch == 0 ? U' ' : cell.ch));
        } else {
            svg += rect_element(x, y + cell_height - 3, cell_width, 2, colour(cell.fg)) + "\n";
        }
    }
    svg += "</svg>\n";
    return svg;
}

// A run in its own directory, driven step by step; every wait is for what the screen shows.
class Run {
public:
    Run() = default;

    [[nodiscard]] const TempDirectory& directory() const { return directory_; }

    // No file the run writes grows past `file_size_limit` bytes.
    void start(rlim_t file_size_limit = RLIM_INFINITY)
    {
        session_ = PtySession::run_program(STRATTO_BINARY, {}, directory_.path().string(), 25, 80,
                                           file_size_limit);
    }

    void wait_for(const std::string& text, const char* what)
    {
        wait_until([&](const VtermScreen& vt) { return find_row_with(vt, text) > 0; }, what);
    }

    void wait_until(const std::function<bool(const VtermScreen&)>& done, const char* what)
    {
        if (!session_->wait_for_frame(done, std::chrono::seconds(30))) {
            std::cerr << "stratto_screenshot: the run did not show " << what << "\n"
                      << dump(session_->screen());
            std::exit(1);
        }
    }

    void send(const std::string& keys) { session_->send(keys); }

    // The picture once the program waits for a key and its last frame, of which `done`
    // holds, has arrived: nothing can change it after that.
    void paint(const std::filesystem::path& file,
               const std::function<bool(const VtermScreen&)>& done, const char* what, int rows = 25)
    {
        wait_until(done, what);
        if (!session_->wait_for_key_wait(std::chrono::seconds(30))) {
            std::cerr << "stratto_screenshot: the run did not come to wait for a key\n";
            std::exit(1);
        }
        wait_until(done, what);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << svg_of(session_->screen(), rows);
        if (!out) {
            std::cerr << "stratto_screenshot: cannot write " << file << "\n";
            std::exit(1);
        }
    }

private:
    TempDirectory directory_;
    std::unique_ptr<PtySession> session_;
};

const std::string name_prompt = "RET=Dir";
const std::string mode_prompt = "Return=Converte";
const std::string page_prompt = "Paginazione";

// Nine lines reach the strings of the program and its compiler; the stop comes after them.
void paint_binary(const std::filesystem::path& file, const std::filesystem::path& sample)
{
    Run run;
    std::filesystem::copy_file(sample, run.directory().path() / "saluto");
    run.start();
    run.wait_for(name_prompt, "the name prompt");
    run.send("saluto\r");
    run.wait_for(mode_prompt, "the mode prompt");
    run.send("1\r");
    run.wait_for(page_prompt, "the page-size prompt");
    run.send("9\r");
    run.paint(
        file,
        [](const VtermScreen& vt) {
            const int row = vt.cursor_row();
            return vt.text(row).find("Return=continua") != std::string::npos &&
                   vt.cursor_column() == static_cast<int>(vt.text(row).size()) + 1;
        },
        "a stop with the cursor after it");
}

void paint_editor(const std::filesystem::path& file)
{
    Run run;
    run.start();
    run.wait_for(name_prompt, "the name prompt");
    // Home, then Ins, then more of the name before what was typed.
    run.send("note.txt\x1b[H\x1b[2~vecchie_");
    run.paint(
        file,
        [](const VtermScreen& vt) {
            return vt.cursor_row() == 4 && vt.text(4).ends_with("RET=Dir vecchie_note.txt") &&
                   vt.cursor_column() ==
                       static_cast<int>(vt.text(4).size() - std::string("note.txt").size()) + 1 &&
                   vt.cursor_visible() && vt.cursor_shape() == VTERM_PROP_CURSORSHAPE_BLOCK;
        },
        "the name typed in insert mode, the block cursor on its old start", 5);
}

// The text file can take no byte, so its last data cannot be written at the close. The
// source's reads fail after its first stop, which the trap takes first: the failing close is a
// second failure, which nothing takes and the report shows.
void paint_report(const std::filesystem::path& file)
{
    Run run;
    DyingSource source;
    if (!source.made()) throw std::runtime_error("no source process");
    std::filesystem::create_symlink(source.path(), run.directory().path() / "a.txt");
    run.start(0);
    run.wait_for(name_prompt, "the name prompt");
    run.send("a.txt\r");
    run.wait_for(mode_prompt, "the mode prompt");
    run.send("\r");
    run.wait_for(page_prompt, "the page-size prompt");
    run.send("1\r");
    run.wait_for("Return=continua", "the first stop");
    source.end();
    run.send("\r");
    run.wait_for("Byte  27", "the second stop");
    run.send("\r");
    // The cursor stays hidden while the program waits.
    run.paint(
        file,
        [](const VtermScreen& vt) {
            return find_row_with(vt, "Premere un tasto per tornare al sistema") > 0 &&
                   !vt.cursor_visible();
        },
        "the key wait after the report");
    run.send("\r");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: stratto_screenshot DIRECTORY SAMPLE_PROGRAM\n";
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    paint_binary(directory / "binary.svg", argv[2]);
    paint_editor(directory / "editor.svg");
    paint_report(directory / "report.svg");
    return 0;
}
