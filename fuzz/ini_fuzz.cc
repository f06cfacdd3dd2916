// Any bytes as a settings file: parsing, reading, changing and writing it back never crash, and what is
// written reads back with the same values.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/ini_file.h"

using fondaco::shell::IniFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IniFile ini = IniFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  ini.set("Settings", "Aggiorna", "SI");
  ini.set("Nuova", "Chiave", "valore");
  IniFile again = IniFile::parse(ini.text());
  for (const std::string& section : ini.sections()) {
    for (const std::string& key : ini.keys(section)) {
      if (ini.get(section, key) != again.get(section, key)) std::abort();
    }
  }
  if (again.get("Settings", "Aggiorna") != "SI") std::abort();
  return 0;
}
