// Tables and index tags made from the dictionary, never by hand: missing tables are created from their
// layouts and missing tags added by name at start, for the user's window tables and at each management
// verification; out-of-date layouts are found; index bags are rebuilt and tables packed on request, always in
// a progress window whose " Annulla " stops the work.
#pragma once

#include <string>
#include <vector>

#include "data/dictionary.h"
#include "data/workspace.h"
#include "ui/port.h"

namespace fondaco::data {

// The progress window of index builds and packs (`CIDXMETER`): the caption by mode, three lines telling the
// file, the tag and its key, a bar over the table's records and " Annulla ".
// The text the progress window of a verification that created tags closes with.
inline constexpr const char* kVerificationDone = "Manutenzione indici o cancellazione";

class CIDXMETER {
 public:
  static std::string caption(char mode);  // "C", "M", "P", "A"/"X"
  explicit CIDXMETER(ui::ProgressSink& sink) : sink_(sink) {}
  void show(char mode, const std::string& file, const std::string& tag, const std::string& key, long total);
  // The progress of a build or pack: updates the bar every `step` records; false once " Annulla " was pressed.
  bool advance(uint64_t done, uint64_t total, int step);
  bool aborted() const { return aborted_; }

 private:
  ui::ProgressSink& sink_;
  bool aborted_ = false;
};

// The progress granularity of a table of this size: every record up to 20, every 10 up to 5000, else 100.
int progressStep(uint64_t records);

class Maintenance {
 public:
  // `checkDbf` is the application's lCheckDbf: without it, VerDB does nothing.
  Maintenance(const CDATADICT& dict, Workspace& ws, bool checkDbf = true)
      : dict_(dict), ws_(ws), checkDbf_(checkDbf) {}

  // Start-up: the catalogue, then tables 3, 7, 2, 8 (created, default records when `fill`) and 9, 4, 10.
  bool VerMain(int step, bool fill = true);
  // The user's window tables 5 and 6, in the local folder.
  bool VerWind(int step, bool fill = true);
  // The application tables of the management: every catalogue row (0), or one.
  bool VerDB(int step, int row = 0);
  // Creates the table of the catalogue's current row when missing, and its missing tags (by name). A table
  // another copy holds is left as it is. False when the table could not be opened exclusively.
  bool Create(int step);
  // The catalogue rows whose file's layout differs from the dictionary's ("3,17"), each file once; logged to
  // "updFiles.log".
  std::string VerifyStructs();
  // Rebuilds and packs by codes "nnnM" (every tag), "nnnA" (every tag, then pack), "nnnP" (pack). False when
  // the user stopped the list, or a bag could not be attached.
  bool Indicizza(const std::vector<std::string>& codes);
  // Every catalogue table with the mode.
  bool KV_MANUT(int step, char mode);
  // The default records of a system table (Riempie): 7 the users' rights, 5 the window rows; others none.
  void Riempie(int n);
  // The table steps of the catalogue refresh (FileRiempi): the window table topped up to 600 rows; when
  // `fill`, the setup record of an empty setup table (title and company name) and, with a management, a
  // last-number record for each of the nine document types that has none.
  // A new setup record's mail fields: the installation's support mailbox and mail server (setup.ini).
  struct MailDefaults {
    std::string sender, webmaster, server, user;
  };
  void FileRiempi(bool management, bool fill, const std::string& title, const std::string& company,
                  const MailDefaults& mail = {});

  // The tags (name, key) the catalogue gives table n.
  std::vector<std::pair<std::string, std::string>> tagsOf(int n);

  // `oApp:nMaxUtenti`: how many users the default records provide for.
  int maxUsers = 3;
  // The installation's initial password ([Settings] PasswordIniziale), given to the default profiles as a
  // stored digest; blank for none. The program holds no password of its own.
  std::string initialPassword;

 private:
  bool createTags(int n, const std::string& file, int step);
  bool allTagsPresent(const std::string& path, const std::vector<std::pair<std::string, std::string>>& tags);
  std::vector<std::pair<std::string, std::string>> rowTags();

  const CDATADICT& dict_;
  Workspace& ws_;
  bool checkDbf_;
};

}  // namespace fondaco::data
