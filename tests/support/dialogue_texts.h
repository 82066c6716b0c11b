// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The program's own texts as standard output carries them, for the end-to-end expectations.
namespace stratto::test::dialogue {

inline const std::string intro = "Durante la conversione 1=Ferma Esc=Esce\r\n\r\n";
// The first line of a run is blank.
inline const std::string start = "\r\n" + intro;
inline const std::string name_prompt = "Nome del file da convertire su STRATTO.TXT ?  RET=Dir ";
inline const std::string mode_prompt = "1=Legge Soltanto   Return=Converte su STRATTO.TXT   ?  ";
inline const std::string page_prompt = "Paginazione ? Return=Nessuna  ";
inline const std::string the_end = "\r\nFine Conversione !\r\n";

}  // namespace stratto::test::dialogue
