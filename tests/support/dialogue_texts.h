// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The program's own texts as standard output carries them, for the end-to-end expectations.
namespace stratto::test::dialogue {

inline const std::string intro = "Durante la conversione 1=Ferma Esc=Esce\r\n\r\n";
// The first line of a run is blank.
inline const std::string start = "\r\n" + intro;
inline const std::string name_prompt = "Nome del file da convertire su STRATTO.TXT ?  RET=Dir ";
inline const std::string mode_prompt = "1=Legge Soltanto   Return=Converte su STRATTO.TXT   ?  ";
inline const std::string page_prompt = "Paginazione ? Return=Nessuna  ";
inline const std::string the_end = "\r\nFine Conversione !\r\n";
inline const std::string interrupted = "*Interruzione*";
inline const std::string restart = "Ricominciare da capo";
inline const std::string press_a_key = "Premere un tasto per tornare al sistema";

// A count as the console prints a number: a blank for the sign, the digits, a blank.
inline std::string number(std::uint64_t value) { return " " + std::to_string(value) + " "; }

// Told between the mode answer and the page-size prompt.
inline std::string converting(const std::string& name, std::uint64_t length)
{
    return "Attendere ! Conversione di " + name + " di " + number(length) + " byte In Corso !\r\n";
}

// The line of a stop: the place reached, out of the source's length.
inline std::string stop(std::uint64_t place, std::uint64_t length)
{
    return "   --------------- Byte " + number(place) + " Su " + number(length) +
           "  Return=continua --------------";
}

// The end of a run whose source is missing or refused, when the message fits on its line.
inline std::string missing(const std::string& name)
{
    return "File " + name + " Inesistente !\r\n";
}

// A text as a row of the screen shows it: no line ends, no blanks after it.
inline std::string on_screen(std::string_view text)
{
    while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
    const std::size_t last = text.find_last_not_of("\r\n ");
    return std::string(text.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

}  // namespace stratto::test::dialogue
