// Upgrading tables to new layouts.
#include "data/upgrade.h"

#include <algorithm>
#include <filesystem>

#include "base/codepage.h"
#include "base/text.h"
#include "xbase/file.h"

namespace fondaco::data {

namespace fs = std::filesystem;

namespace {

fs::path withExtension(const std::string& path, const char* ext) { return fs::path(path).replace_extension(ext); }

// The file of that name in any case, or the name as given when there is none.
fs::path existing(const fs::path& p) {
  if (auto found = xbase::Env::posix()->resolve(p.string())) return *found;
  return p;
}

bool present(const fs::path& p) { return xbase::Env::posix()->resolve(p.string()).has_value(); }

std::string name(const std::string& path) { return fs::path(path).filename().string(); }

std::string typeText(const xbase::FieldDef& f) {
  std::string s = std::string(1, f.type) + std::to_string(f.width);
  if (f.decimals) s += "." + std::to_string(f.decimals);
  return s;
}

}  // namespace

bool TableUpgrade::moveAside(const UpgradeFile& f) {
  const fs::path dbf = existing(f.path);
  if (!present(dbf)) return true;  // nothing to upgrade: the verification makes it
  for (const char* ext : {".OLD", ".BAK"})
    if (present(withExtension(dbf.string(), ext))) {
      outcome_.failed.push_back(name(f.path) + ": c'\xE8 gi\xE0 " + withExtension(name(f.path), ext).string() +
                                " (copia dei dati di un aggiornamento precedente); non toccato");
      return false;
    }
  std::error_code ec;
  for (const char* ext : {".cdx", ".ntx"}) {
    const fs::path bag = existing(withExtension(dbf.string(), ext));
    if (present(bag)) fs::remove(bag, ec);
  }
  // the memo first: a table without its memo would be no use
  for (auto [from, to] : {std::pair<const char*, const char*>{".fpt", ".FPO"}, {".dbt", ".DBO"}}) {
    const fs::path memo = existing(withExtension(dbf.string(), from));
    if (!present(memo)) continue;
    fs::rename(memo, withExtension(dbf.string(), to), ec);
    if (ec) {
      outcome_.failed.push_back("Impossibile rinominare: " + memo.string() + " (" + ec.message() + ")");
      return false;
    }
  }
  fs::rename(dbf, withExtension(dbf.string(), ".OLD"), ec);
  if (ec) {
    outcome_.failed.push_back("Impossibile rinominare: " + dbf.string() + " (" + ec.message() + ")");
    return false;
  }
  return true;
}

bool TableUpgrade::convert(const UpgradeFile& f, const Progress& progress) {
  typeChanges_.clear();
  const fs::path dbf = existing(f.path);
  const fs::path old = existing(withExtension(dbf.string(), ".OLD"));
  if (!present(old)) return true;
  if (!present(dbf)) {
    outcome_.failed.push_back(name(f.path) + ": la nuova tabella non \xE8 stata creata; i dati restano in " + old.filename().string());
    return false;
  }
  // the old table and its memo under names that agree, so that the old table opens with its memo
  std::error_code ec;
  const fs::path dir = dbf.parent_path();
  const std::string stem = "_" + dbf.stem().string();
  const fs::path oldTable = dir / (stem + ".dbf");
  fs::path oldMemo;
  for (auto [from, to] : {std::pair<const char*, const char*>{".FPO", ".fpt"}, {".DBO", ".dbt"}}) {
    const fs::path m = existing(withExtension(dbf.string(), from));
    if (present(m)) {
      oldMemo = dir / (stem + to);
      fs::rename(m, oldMemo, ec);
    }
  }
  fs::rename(old, oldTable, ec);
  // whatever happens below, the old data go back under the names that say what they are
  auto putAside = [&](const char* tableExt, const char* fpt, const char* dbt) {
    std::error_code e;
    fs::rename(oldTable, withExtension(dbf.string(), tableExt), e);
    if (!oldMemo.empty())
      fs::rename(oldMemo, withExtension(dbf.string(), oldMemo.extension() == ".fpt" ? fpt : dbt), e);
  };
  auto fail = [&](const std::string& why) {
    putAside(".OLD", ".FPO", ".DBO");
    outcome_.failed.push_back(name(f.path) + ": " + why + "; i dati restano in " + old.filename().string());
    return false;
  };
  if (ec) return fail("impossibile rinominare (" + ec.message() + ")");

  // the new table's tags are built once at the end (the verification after the upgrade), not kept up to date
  // record by record while millions of records go in
  for (const char* ext : {".cdx", ".ntx"}) {
    const fs::path bag = existing(withExtension(dbf.string(), ext));
    if (present(bag)) fs::remove(bag, ec);
  }
  xbase::OpenOptions exclusive;
  exclusive.exclusive = true;
  auto from = xbase::Table::open(oldTable.string(), exclusive);
  if (!from) return fail("vecchia tabella illeggibile (" + from.status().toString() + ")");
  auto to = xbase::Table::open(dbf.string(), exclusive);
  if (!to) return fail("nuova tabella non apribile (" + to.status().toString() + ")");
  xbase::Table& src = **from;
  xbase::Table& dst = **to;
  (void)src.setDeletedHidden(false);

  // each new field takes the old field of its name
  struct Pair {
    size_t to, from;
  };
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
  uint64_t lost = 0;
  std::string firstLoss;
  const uint32_t total = src.recordCount();
  for (uint32_t r = 1; r <= total; ++r) {
    if (!src.goTo(r)) return fail("lettura del record " + std::to_string(r) + " non riuscita");
    if (auto s = dst.append(); !s) return fail("scrittura non riuscita (" + s.toString() + ")");
    for (const Pair& p : pairs) {
      const xbase::FieldDef& of = src.fields()[p.from];
      xbase::Status s;
      if (of.type == 'C' && dst.fields()[p.to].type == 'C') {
        s = dst.setText(p.to, src.text(p.from));  // blanks kept; a text longer than the new width is refused
      } else if (auto shown = src.display(p.from); !shown) {
        s = shown.status();
      } else {
        // as text: a number into a character field, a text's number into a numeric one, others as they are
        std::string v = *shown;
        if (dst.fields()[p.to].type != 'M' && dst.fields()[p.to].type != 'C') v = std::string(trimBlanks(v));
        s = dst.setFromText(p.to, v);
      }
      if (!s) {
        ++lost;
        if (firstLoss.empty())
          firstLoss = "record " + std::to_string(r) + ", campo " + std::string(trimBlanks(dst.fields()[p.to].name)) + ": " +
                      s.message();
      }
    }
    if (src.deleted()) (void)dst.setDeleted(true);
    if (progress && r % 1000 == 0 && !progress(name(f.path), r, total)) {
      (void)dst.flush();
      return fail("interrotto dall'utente dopo " + std::to_string(r) + " records");
    }
  }
  if (auto s = dst.flush(); !s) return fail("scrittura non riuscita (" + s.toString() + ")");
  if (progress) progress(name(f.path), total, total);
  from->reset();
  to->reset();
  putAside(".BAK", ".DBK", ".DBK");
  if (lost) {
    lossy_.push_back(f.path);
    outcome_.kept.push_back(name(f.path) + ": " + std::to_string(lost) + " valori non convertibili (" + firstLoss +
                            "); i vecchi dati restano in " + withExtension(name(f.path), ".BAK").string());
    return false;
  }
  outcome_.converted.push_back(name(f.path));
  return true;
}

void TableUpgrade::cleanUp(const UpgradeFile& f) {
  const fs::path dbf = existing(f.path);
  if (std::find(lossy_.begin(), lossy_.end(), f.path) != lossy_.end()) return;  // its only copy of the old data
  // a table whose conversion failed still has its ".OLD": never touched here
  std::error_code ec;
  for (const char* ext : {".BAK", ".DBK"}) {
    const fs::path p = existing(withExtension(dbf.string(), ext));
    if (present(p)) fs::remove(p, ec);
  }
}

}  // namespace fondaco::data
