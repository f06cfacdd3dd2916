// Italian texts of the errno values a file, folder or lock operation can meet.
#include "base/program_text.h"
#include "base/system_error.h"

#include <cerrno>

namespace fondaco::sys {

// Maps an errno value to a fixed Italian text through a single switch, with no state and no look
// at errno itself, so the caller passes the number it saved. Texts with accented letters go
// through _cp, keeping the whole result in Windows-1252.
std::string errorText(int errnum) {
  switch (errnum) {
    case ENOSPC: return "spazio su disco esaurito";
    case EDQUOT: return "quota del disco superata";
    case EFBIG: return "file troppo grande (limite di dimensione dei file)";
    case EACCES:
    case EPERM: return "permesso negato";
    case EROFS: return "disco in sola lettura";
    case ENOENT: return "file o cartella inesistente";
    // The two UTF-8 bytes of "è", C3 A8, become the single byte E8 at compile time.
    case ENOTDIR: return "una parte del percorso non è una cartella"_cp;
    case EISDIR: return "è una cartella"_cp;
    case EEXIST: return "esiste già"_cp;
    case ENOTEMPTY: return "la cartella non è vuota"_cp;
    case EIO: return "errore di lettura o scrittura del disco";
    case EBUSY: return "in uso";
    case EMFILE:
    case ENFILE: return "troppi file aperti";
    case ENAMETOOLONG: return "nome troppo lungo";
    case ELOOP: return "troppi collegamenti simbolici";
    case EXDEV: return "non si può spostare su un altro disco"_cp;
    case ENOMEM: return "memoria esaurita";
    case EINVAL: return "richiesta non valida";
    // On Linux EWOULDBLOCK has this same value; a case of its own would be a duplicate and not
    // compile.
    case EAGAIN: return "risorsa occupata, riprovare";
    case ENOLCK: return "troppi blocchi aperti";
    case ESTALE: return "file di rete non più valido"_cp;
    case ETXTBSY: return "file in esecuzione";
    case ENODEV:
    case ENXIO: return "dispositivo inesistente";
    case EOPNOTSUPP: return "operazione non supportata dal file system";
    // The number is kept so that an unlisted error can still be identified.
    default: return "errore di sistema " + std::to_string(errnum);
  }
}

}  // namespace fondaco::sys
