// SPDX-License-Identifier: MIT
// Draws a real run as an SVG picture: the program on a pseudo-terminal, read back through a
// terminal emulator, and every cell painted as the emulator holds it. Nothing is drawn by hand.
//
//   stratto_screenshot OUTPUT.svg
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "support/pty_session.h"
#include "support/run_program.h"

namespace {

using stratto::test::PtySession;
using stratto::test::TermCell;
using stratto::test::VtermScreen;

// The 16 colours of a PC text screen, in the terminal's numbering.
constexpr std::array<const char*, 16> palette{
    "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
    "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff"};

constexpr int cell_width = 9;
constexpr int cell_height = 18;

std::string utf8(char32_t ch)
{
    std::string bytes;
    if (ch < 0x80) {
        bytes.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
        bytes.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        bytes.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
        bytes.push_back(static_cast<char>(0xE0 | (ch >> 12)));
        bytes.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        bytes.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
    return bytes;
}

std::string escaped(char32_t ch)
{
    switch (ch) {
    case U'&': return "&amp;";
    case U'<': return "&lt;";
    case U'>': return "&gt;";
    default: return utf8(ch);
    }
}

const char* colour(int index)
{
    return palette[static_cast<std::size_t>(index < 0 ? 0 : index % 16)];
}

std::string svg_of(const VtermScreen& vt)
{
    const int rows = 25;
    const int columns = 80;
    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
        std::to_string(columns * cell_width) + "\" height=\"" + std::to_string(rows * cell_height) +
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
            svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
                   "\" width=\"" + std::to_string((end - column) * cell_width) + "\" height=\"" +
                   std::to_string(cell_height) + "\" fill=\"" + colour(first.bg) + "\"/>";
            svg += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y + 14) +
                   "\" textLength=\"" + std::to_string((end - column) * cell_width) +
                   "\" xml:space=\"preserve\" fill=\"" + colour(first.fg) + "\">" + text +
                   "</text>\n";
            column = end;
        }
    }
    if (vt.cursor_visible()) {
        svg += "<rect x=\"" + std::to_string((vt.cursor_column() - 1) * cell_width) + "\" y=\"" +
               std::to_string(vt.cursor_row() * cell_height - 3) + "\" width=\"" +
               std::to_string(cell_width) + "\" height=\"2\" fill=\"#aaaaaa\"/>\n";
    }
    svg += "</svg>\n";
    return svg;
}

bool shows(const VtermScreen& vt, const std::string& text)
{
    for (int row = 1; row <= vt.rows(); ++row) {
        if (vt.text(row).find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: stratto_screenshot OUTPUT.svg\n";
        return 2;
    }
    stratto::test::TempDirectory directory;
    std::string letter;
    const char* lines[] = {"Cara Giulia,",
                           "",
                           "ti scrivo da Torino, dove il tempo e' bello.",
                           "La conversione dei vecchi archivi procede bene:",
                           "ogni file diventa testo leggibile, riga per riga.",
                           "",
                           "A presto,",
                           "Marco"};
    for (const char* line : lines) letter += std::string(line) + "\r\n";
    directory.write("LETTERA.TXT", letter);

    auto session = PtySession::run_program(STRATTO_BINARY, {}, directory.path().string());
    const auto wait_for = [&](const std::string& text) {
        if (!session->wait_for_frame([&](const VtermScreen& vt) { return shows(vt, text); })) {
            std::cerr << "the run did not show: " << text << "\n" << dump(session->screen());
            std::exit(1);
        }
    };
    wait_for("RET=Dir");
    session->send("LETTERA.TXT\r");
    wait_for("Return=Converte");
    session->send("\r");
    wait_for("Paginazione");
    session->send("5\r");
    wait_for("Return=continua");

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << svg_of(session->screen());
    return out ? 0 : 1;
}
