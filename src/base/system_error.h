// Operating-system errors told in Italian, as every other message of the program: the C library's own
// texts are English in the locales our machines run.
#pragma once

#include <string>

namespace fondaco::sys {

// The Italian text of an errno value ("spazio su disco esaurito"); an unknown one as "errore di sistema N".
std::string errorText(int errnum);

}  // namespace fondaco::sys
