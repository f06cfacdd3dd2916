// Upgrading tables to new layouts.
#include "data/upgrade.h"

#include <algorithm>
#include <filesystem>

#include "base/codepage.h"
#include "base/text.h"
#include "data/file_swap.h"
#include "xbase/file.h"

namespace fondaco::data {

namespace fs = std::filesystem;

namespace {

fs::path withExtension(const fs::path& path, const char* ext) { return fs::path(path).replace_extension(ext); }

std::string name(const std::string& path) { return fs::path(path).filename().string(); }

// Short form used in the type-change report: a numeric field of width 16 with 4 decimals gives
// "N16.4", a text field of 13 gives "C13", as zero decimals are left out.
std::string typeText(const xbase::FieldDef& f) {
  std::string s = std::string(1, f.type) + std::to_string(f.width);
  if (f.decimals) s += "." + std::to_string(f.decimals);
  return s;
}

// Types M and G keep their contents in a separate memo file, so one such field is enough for
// upgrade() to stage a .fpt beside the table.
bool hasMemoField(const std::vector<xbase::FieldDef>& layout) {
  return std::any_of(layout.begin(), layout.end(), [](const xbase::FieldDef& f) { return f.type == 'M' || f.type == 'G'; });
}

}  // namespace

// Moves one value between the current records of two tables, by way of its text form unless both
// fields are type C. A failed status means the value was not converted; upgrade() counts it and
// goes on with the next field.
Status copyFieldValue(xbase::Table& from, size_t i, xbase::Table& to, size_t j, bool dryRun) {
  const char fromType = from.fields()[i].type, toType = to.fields()[j].type;
  std::string v;
  if (fromType == 'C' && toType == 'C') {
    v = from.text(i);  // blanks kept; a text longer than the new width is refused
  } else if (auto shown = from.display(i); !shown) {
    return shown.status();
  } else {
    v = *shown;
    // Numbers, dates and logicals are parsed from the text, so the padding goes: "   42" becomes
    // "42". Text and memo targets keep their blanks.
    if (toType != 'M' && toType != 'C') v = std::string(trimBlanks(v));
  }
  // A dry run only tries the conversion: the encoded bytes go to a local string that is dropped,
  // and the status tells whether the value would go in.
  if (dryRun) {
    std::string bytes;
    return to.encodeFromText(j, v, &bytes);
  }
  return toType == 'C' ? to.setText(j, v) : to.setFromText(j, v);
}

// Failures come first, then tables converted with losses, so what needs attention heads the
// report.
std::vector<std::string> UpgradeOutcome::lines() const {
  std::vector<std::string> out(failed);
  out.insert(out.end(), kept.begin(), kept.end());
  out.insert(out.end(), converted.begin(), converted.end());
  out.insert(out.end(), absent.begin(), absent.end());
  return out;
}

// kUpgradeSwap is also the name upgrade() begins its swaps under; the two must stay the same for
// an interrupted upgrade to be found here.
Status TableUpgrade::recover(const std::string& folder, std::vector<std::string>* report) {
  return FileSwap::recover(folder, kUpgradeSwap, report);
}

// Builds the new table beside the old one and exchanges them only at commit, so an earlier return
// leaves the old table in place. True means converted or absent. False means failed, but also
// converted with lost values: there the new table is already in place and the outcome is under
// `kept`.
bool TableUpgrade::upgrade(const UpgradeFile& f, const Progress& progress) {
  // Type changes describe the latest file only, while outcome_ gathers the results of all calls.
  typeChanges_.clear();
  const std::string label = name(f.path);
  auto failed = [&](const std::string& why) {
    outcome_.failed.push_back(label + ": " + why);
    return false;
  };
  // An absent table is no failure, since there are no rows to convert.
  const auto found = xbase::Env::posix()->resolve(f.path);
  if (!found) {
    outcome_.absent.push_back(label + ": non presente, sar\xE0 creata dalla verifica");
    return true;
  }
  const fs::path dbf(*found);
  const fs::path dir = dbf.parent_path();
  const std::string stem = dbf.stem().string();
  // copies an earlier upgrade left may be the only ones of their rows
  for (const fs::path& leftover : {withExtension(dbf, ".OLD"), withExtension(dbf, ".BAK"), dir / ("_" + stem + ".dbf")})
    if (auto there = xbase::Env::posix()->resolve(leftover.string()))
      return failed("c'\xE8 gi\xE0 " + fs::path(*there).filename().string() +
                    " (copia dei dati di un aggiornamento precedente); non toccata");
  const std::vector<xbase::FieldDef> layout = layout_ ? layout_(f.number) : std::vector<xbase::FieldDef>{};
  if (layout.empty()) return failed("il dizionario non ne ha il tracciato; non toccata");

  // 1. the old table held: nobody else has it, and nobody opens it until its replacement is in
  xbase::OpenOptions exclusive;
  exclusive.exclusive = true;
  auto from = xbase::Table::open(dbf.string(), exclusive);
  if (!from) {
    if (from.status().code() == Status::Code::kLockConflict)
      return failed("in uso da un altro programma; non aggiornata");
    return failed("illeggibile (" + from.status().message() + "); non toccata");
  }
  xbase::Table& src = **from;
  // Deleted records must be visible, or they would be missing from the copy; their mark is set
  // again on the new record.
  src.setDeletedHidden(false);

  // 2. the new table, whole, beside it
  auto begun = FileSwap::begin(dir.string(), kUpgradeSwap, "Aggiornamento di " + label);
  if (!begun) return failed(begun.status().message());
  FileSwap& swap = **begun;
  auto stagedTable = swap.stage(dbf.string());
  if (!stagedTable) return failed(stagedTable.status().message());
  const bool newMemo = hasMemoField(layout);
  if (newMemo)
    if (auto m = swap.stage((dir / (stem + ".fpt")).string()); !m) return failed(m.status().message());
  // Tags decide the fate of the .cdx: with some, a new one is staged here; with none, the old one
  // is replaced by nothing further down.
  const auto tags = tags_ ? tags_(f.number) : std::vector<std::pair<std::string, std::string>>{};
  if (!tags.empty())
    if (auto b = swap.stage((dir / (stem + ".cdx")).string()); !b) return failed(b.status().message());
  if (Status s = xbase::Table::create(*stagedTable, layout); !s) return failed("nuova tabella non creata (" + s.message() + ")");
  auto to = xbase::Table::open(*stagedTable, exclusive);
  if (!to) return failed("nuova tabella non apribile (" + to.status().message() + ")");
  xbase::Table& dst = **to;

  // each new field takes the old field of its name
  struct Pair {
    size_t to, from;
  };
  // The field matching is worked out once, before the record loop. A new field without a namesake
  // gets no pair and stays as append() leaves it; an old field without one is not copied and does
  // not count as lost.
  std::vector<Pair> pairs;
  for (size_t j = 0; j < dst.fieldCount(); ++j) {
    const xbase::FieldDef& nf = dst.fields()[j];
    for (size_t i = 0; i < src.fieldCount(); ++i) {
      const xbase::FieldDef& of = src.fields()[i];
      if (!cp::equalNoCase(trimBlanks(of.name), trimBlanks(nf.name))) continue;
      if (of.type != nf.type) typeChanges_.push_back(std::string(trimBlanks(nf.name)) + " " + typeText(of) + " -> " + typeText(nf));
      pairs.push_back({j, i});
      break;
    }
  }
  // Counts values, not records: two refused fields in one record make 2. Only the first is
  // described, to keep the report to one line.
  uint64_t lost = 0;
  std::string firstLoss;
  const uint32_t total = src.recordCount();
  for (uint32_t r = 1; r <= total; ++r) {
    if (!src.goTo(r)) return failed("lettura del record " + std::to_string(r) + " non riuscita; non toccata");
    if (auto s = dst.append(); !s) return failed("scrittura non riuscita (" + s.message() + "); non toccata");
    for (const Pair& p : pairs) {
      const Status s = copyFieldValue(src, p.from, dst, p.to);
      if (!s) {
        ++lost;
        if (firstLoss.empty())
          firstLoss = "record " + std::to_string(r) + ", campo " + std::string(trimBlanks(dst.fields()[p.to].name)) + ": " +
                      s.message();
      }
    }
    if (src.deleted()) (void)dst.setDeleted(true);
    // The caller is asked every 1000 records and can stop the work by returning false: with 2500
    // records it is asked at 1000 and 2000. The final call after the loop only reports completion,
    // and its answer is ignored.
    if (progress && r % 1000 == 0 && !progress(label, r, total))
      return failed("interrotto dall'utente dopo " + std::to_string(r) + " records; non aggiornata");
  }
  if (auto s = dst.flush(); !s) return failed("scrittura non riuscita (" + s.message() + "); non toccata");
  if (progress) progress(label, total, total);
  // its tags, built once over every record
  for (const auto& [tag, key] : tags)
    if (Status s = dst.createTag(tag, key); !s)
      return failed("indice " + tag + " non costruito (" + s.message() + "); non toccata");
  // The new table is closed before the exchange, so that a write error shows up while the old
  // table is still in place.
  if (Status s = dst.close(); !s) return failed("scrittura non riuscita (" + s.message() + "); non toccata");
  swapStep("convertita");

  // 3. in place, with what goes with the old table: its memo, its bag
  const std::string oldMemo = src.memoPath();
  for (const char* ext : {".cdx", ".ntx"})
    if (tags.empty() || std::string(ext) != ".cdx") swap.replaceToo((dir / (stem + ext)).string());
  for (const char* ext : {".fpt", ".dbt"}) {
    const fs::path memo = dir / (stem + ext);
    const bool isOld = !oldMemo.empty() && cp::equalNoCase(fs::path(oldMemo).filename().string(), memo.filename().string());
    // When values were lost, the old memo must survive with the old table, as .DBK. If a new .fpt
    // takes its name, the old one is kept on replacement; otherwise it is just moved. For an old
    // .dbt and a new .fpt, the .fpt pass does nothing and the .dbt pass moves the file to .DBK.
    if (lost && isOld) {
      if (newMemo && std::string(ext) == ".fpt") swap.keepReplaced(memo.string(), (dir / (stem + ".DBK")).string());
      else swap.replaceToo(memo.string(), (dir / (stem + ".DBK")).string());
    } else if (!(newMemo && std::string(ext) == ".fpt")) {
      swap.replaceToo(memo.string());
    }
  }
  // The old table stays as .BAK because it alone holds the values that were refused. While it is
  // there, the leftover check above stops another upgrade of this table.
  if (lost) swap.keepReplaced(dbf.string(), withExtension(dbf, ".BAK").string());
  if (Status s = swap.commit(); !s) return failed(s.message());
  // The old table is released only now, after the commit, so the exclusive hold covers the whole
  // exchange.
  from->reset();
  if (lost) {
    outcome_.kept.push_back(label + ": " + std::to_string(lost) + " valori non convertibili (" + firstLoss +
                            "); i vecchi dati restano in " + withExtension(dbf, ".BAK").filename().string());
    return false;
  }
  outcome_.converted.push_back(label + ": aggiornata (" + std::to_string(total) + " record)");
  return true;
}

}  // namespace fondaco::data
