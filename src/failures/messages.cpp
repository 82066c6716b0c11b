// SPDX-License-Identifier: MIT
#include "failures/messages.h"

#include <array>

namespace stratto {

namespace {

// Turns message keys into the Italian text used by the failure report, the break notice and the
// key prompt at the end. A lookup walks a constant table from the top and stops at the first row
// with the key, or at the end row; an unmatched key gets the fallback text picked up on the way.
// Callers form the key themselves: failure_report adds 0x1000 to codes 1 to 255 and passes others
// as they are, so failure 5 is looked up as 0x1005. The table is fixed at compile time, so lookups
// need no set-up.
struct MessageRow {
    std::uint16_t key;
    // Views a string literal, so the returned text needs no copy and stays valid for the whole
    // run. A \x escape swallows every hex digit that follows: in "gi\x85 aperto" the space keeps
    // the a out of it.
    std::string_view text;
};

// In code page 437: \x85 is the a with a grave accent.
constexpr std::array message_table{
    MessageRow{0x1002, "Errore di sintassi"},
    MessageRow{0x1003, "RETURN senza GOSUB"},
    MessageRow{0x1004, "Istruzioni DATA esaurite"},
    MessageRow{0x1005, "Chiamata di funzione non lecita"},
    MessageRow{0x1006, "Overflow"},
    MessageRow{0x1007, "Memoria esaurita"},
    MessageRow{0x1009, "Indice fuori limite"},
    MessageRow{0x100A, "Duplice definizione"},
    MessageRow{0x100B, "Divisione per zero"},
    MessageRow{0x100D, "Mancata corrispondenza dei tipi"},
    MessageRow{0x100E, "Spazio stringhe esaurito"},
    MessageRow{0x1010, "Formula a stringa troppo complessa"},
    MessageRow{0x1013, "Manca RESUME"},
    MessageRow{0x1014, "RESUME senza errore"},
    MessageRow{0x1018, "Timeout di periferica"},
    MessageRow{0x1019, "Difetto di periferica"},
    MessageRow{0x101B, "Carta esaurita"},
    MessageRow{0x1027, "Era previsto CASE ELSE"},
    MessageRow{0x1028, "E' necessaria una variabile"},
    MessageRow{0x1032, "Overflow dell'istruzione FIELD"},
    MessageRow{0x1033, "Errore interno"},
    MessageRow{0x1034, "Nome o numero di file errato"},
    MessageRow{0x1035, "File non trovato"},
    MessageRow{0x1036, "Errata modalit\x85 di accesso al file"},
    MessageRow{0x1037, "File gi\x85 aperto"},
    MessageRow{0x1038, "Istruzione FIELD attiva"},
    MessageRow{0x1039, "Errore di I/O su periferica"},
    MessageRow{0x103A, "File gi\x85 esistente"},
    MessageRow{0x103B, "Lunghezza del record errata"},
    MessageRow{0x103D, "Disco pieno"},
    MessageRow{0x103E, "Input oltre la fine del file"},
    MessageRow{0x103F, "Numero del record errato"},
    MessageRow{0x1040, "Nome del file errato"},
    MessageRow{0x1043, "Troppi file"},
    MessageRow{0x1044, "Periferica non disponibile"},
    MessageRow{0x1045, "Overflow nel buffer di comunicazione"},
    MessageRow{0x1046, "Permesso negato"},
    MessageRow{0x1047, "Disco non pronto"},
    MessageRow{0x1048, "Errore di supporto del disco"},
    MessageRow{0x1049, "Caratteristica evoluta non disponibile"},
    MessageRow{0x104A, "Riassegnazione di nome tra unit\x85 disco diverse"},
    MessageRow{0x104B, "Errore di accesso al percorso di ricerca del file"},
    MessageRow{0x104C, "Percorso di ricerca non trovato"},
    MessageRow{0x10FF, "Errore non visualizzabile"},
    MessageRow{0x8000, "Ricominciare da capo"},
    MessageRow{0x8001, "Byte liberi\r"},
    MessageRow{0x8006, "Seme numeri casuali (da -32768 a 32767)"},
    MessageRow{0x8007, "Premere un tasto per tornare al sistema"},
    MessageRow{0x8008, " nel "},
    MessageRow{0x8009, " del "},
    MessageRow{0x800A, "riga "},
    MessageRow{0x800B, "modulo "},
    MessageRow{0x800C, " all'indirizzo "},
    MessageRow{0x800D, "*Interruzione*"},
    MessageRow{0x9000, "Spazio stringhe alterato"},
    MessageRow{0x9005, "Errore in un file EXE"},
    MessageRow{0x9006, "STOP"},
    MessageRow{0x9007, "Spazio stack esaurito"},
    MessageRow{0x9400, "Manca il numero di riga in "},
    MessageRow{0x9800, "E' necessaria una versione DOS 2.10 o successiva"},
    MessageRow{0x9801, "Errore durante l'inizializzazione dell'esecuzione"},
    MessageRow{0x9802, "Memoria esaurita"},
    MessageRow{0x9803, "Errore nella zona memoria di DOS"},
    MessageRow{0x9804, "Spazio memoria a distanza alterato"},
    MessageRow{0x9A00, "R6000\r\n- overflow dello stack\r\n"},
    MessageRow{0x9A02, "R6002\r\n- virgola mobile non caricata\r\n"},
    MessageRow{0x9A03, "R6003\r\n- intero diviso per 0\r\n"},
    MessageRow{0x9A08, "R6008\r\n- spazio insufficiente agli argomenti\r\n"},
    MessageRow{0x9A09, "R6009\r\n- spazio insufficiente all'ambiente\r\n"},
    MessageRow{0x9A0C, "R6012\r\n- uso non lecito di un puntatore NEAR\r\n"},
    MessageRow{0x9A0D, "R6013\r\n- uso non lecito di un puntatore FAR\r\n"},
    MessageRow{0x9A0E, "R6014\r\n- CTRL+INTERR rilevato\r\n"},
    MessageRow{0x9A0F, "R6015\r\n- interruzione imprevista\r\n"},
    MessageRow{0x9AFF, "\r\nerrore durante l'esecuzione "},
    MessageRow{0xFFFF, {}},
};

// Its row must stand before the 0xFFFF row, or the scan would end without meeting it and an
// unknown key would give empty text.
constexpr std::uint16_t fallback_key = 0x10FF;

}  // namespace

// Failure 1, for example, arrives as 0x1001, which has no row: the scan passes 0x10FF, keeps its
// text, runs on to 0xFFFF and returns what it kept.
std::string_view message_text(std::uint16_t key)
{
    std::string_view fallback;
    for (const MessageRow& row : message_table) {
        // Tested before the key comparison, so that asking for 0xFFFF itself gives the fallback
        // and not this row's empty text.
        if (row.key == 0xFFFF) break;  // the table's end has no text of its own
        if (row.key == key) return row.text;
        // Only remembered, not returned: the rows from 0x8000 up come later and may still match.
        if (row.key == fallback_key) fallback = row.text;
    }
    return fallback;
}

}  // namespace stratto
