// The stock recalculation: a replay of the document rows in memory, written once.
//
// The figures worked out for a management can be as many as its situation and party records; when they would
// take more than the memory budget, the articles are split by a hash of their code into groups, and each group
// is replayed and written in a pass of its own (every pass reads the rows again, keeping those of its group).
// Each article's rows are still replayed in document order, so the last costs come out as record by record.
#include "warehouse/recalculation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unordered_map>
#include <vector>

#include "base/program_text.h"
#include "base/text.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "warehouse/posting.h"

namespace fondaco::warehouse {

namespace fs = std::filesystem;
namespace tables = data::tables;
using namespace posting;

namespace {

// 13 characters of code, then 4 of Serie and 4 of Colore, each part padded with blanks. writeTable
// cuts a made record's fields out of the key at these same positions.
constexpr size_t kArticleKey = 21;

// A record's key: the article key and the warehouse (4) or the party (6).
struct Key {
  // Room for the longer second part, the party's 6. A warehouse key fills 25 of the 27 bytes and
  // leaves the last two blank, so whole arrays can be compared and hashed.
  std::array<char, kArticleKey + 6> b{};
  bool operator==(const Key& o) const { return b == o.b; }
};
// Xor then multiply over all 27 bytes, padding included: equal keys hash alike because makeKey
// blanks what it does not fill. The cast to unsigned char keeps accented characters from being
// sign-extended.
struct KeyHash {
  size_t operator()(const Key& k) const {
    uint64_t h = 1469598103934665603ull;
    for (char c : k.b) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};

// Both parts are cut at their widths and anything shorter ends in blanks, so "01" and "01  " give
// the same key. The article must already be laid out as 13 + 4 + 4, or its parts land in the wrong
// columns.
Key makeKey(std::string_view article, std::string_view second, size_t width) {
  Key k;
  std::memset(k.b.data(), ' ', k.b.size());
  std::memcpy(k.b.data(), article.data(), std::min(article.size(), kArticleKey));
  std::memcpy(k.b.data() + kArticleKey, second.data(), std::min(second.size(), width));
  return k;
}

// The group of an article: a hash of its code (the 13 characters the article is found by).
uint32_t groupOf(std::string_view code13, uint32_t groups) {
  // A short code is hashed as if padded to 13, and what follows the thirteenth character is
  // ignored, so the articles, records and rows of one code fall in the same group. `groups` must
  // not be zero; run() makes it at least 1.
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < 13; ++i) h = (h ^ static_cast<unsigned char>(i < code13.size() ? code13[i] : ' ')) * 1099511628211ull;
  return static_cast<uint32_t>(h % groups);
}

// The form in which codes are looked up and grouped: blanks trimmed, cut at 13, padded back.
// "AB12" becomes AB12 and nine blanks. The articles_ map is keyed by it, so a lookup with a raw
// field would miss.
std::string code13(std::string_view s) {
  std::string c(trimBlanks(s));
  return padRight(c.substr(0, std::min<size_t>(c.size(), 13)), 13);
}

// One situation or party record in memory, either loaded from the table (recNo set) or made when a
// row first needs it.
struct Entry {
  Figures f;
  uint32_t recNo = 0;  // 0: made by the replay
  // Set once a row has been posted here, even one whose reason moves no counter. While it is
  // false, a situation record is written with zero average and last cost, and a party record keeps
  // its stored prices and date.
  bool touched = false;
  std::string codBar, kind;  // for a record the replay makes
};

// An article of the current group. The running totals grow row by row during the replay; onHand,
// ordered, committed and last stay at their initial values until write() sums the situation
// records.
struct Article {
  uint32_t recNo = 0;
  double prezzoAcq = 0;
  std::string codBar;
  cal::Day ultimoAcq = cal::kEmpty;
  double qtyIn = 0, valueIn = 0;  // running, for the average cost a new record starts from
  double onHand = 0, ordered = 0, committed = 0;
  cal::Day last = cal::kEmpty;
  // Zero unless both totals are positive, which also avoids dividing by zero: 10 pieces worth 25
  // give 2.5, while a negative quantity left by returns gives 0.
  double cosMedio() const { return qtyIn > 0 && valueIn > 0 ? valueIn / qtyIn : 0; }
};

void trace(data::Workspace& ws, const std::string& text) { ws.host().log("Trace.log", {expr::Value::text(text)}); }

// A negative position means the table has no such field, and counts as success, so a table without
// one of the columns can still be written.
bool setNumber(xbase::Table& t, int i, double v) { return i < 0 || t.setNumber(static_cast<size_t>(i), v).isOk(); }

// Meant for a single run: the reasons, the progress and the result accumulate in the members and
// run() does not reset them. The options are held by reference and must outlive the object.
class Recalculation {
 public:
  Recalculation(data::Workspace& ws, const RecalcOptions& o) : ws_(ws), o_(o) {}

  // Each pass goes through load, replay and write before the next one starts, so one group at a
  // time is in memory. Just cancellation and completion set `end`; the other returns leave its
  // initial value and explain themselves in the message.
  RecalcResult run() {
    data::TableUse use(ws_);
    const bool work = o_.workTable > 0;
    // Into a work table the management's own tables are just read, so shared use is enough.
    // Otherwise the stock, party, article and row tables are taken exclusively, since a posting
    // made meanwhile would be lost or counted twice.
    const bool opened = work ? use.open({tables::shared(tables::kArticles), tables::shared(tables::kRows),
                                         tables::shared(tables::kReasons)})
                             : use.open({tables::exclusive(tables::kStock), tables::exclusive(tables::kPartyArticles),
                                         tables::exclusive(tables::kArticles), tables::exclusive(tables::kRows),
                                         tables::shared(tables::kReasons)});
    // The work table is not among those opened above, so the caller must have it open already.
    sit_ = ws_.table(work ? o_.workTable : tables::kStock);
    if (!opened || !sit_) {
      result_.message = "Ricalcolo di magazzino non eseguito:;le tabelle del magazzino non si possono avere in uso esclusivo.";
      return result_;
    }
    // A work table takes no party figures: par_ stays null, and every party step tests it.
    par_ = work ? nullptr : ws_.table(tables::kPartyArticles);
    art_ = ws_.table(tables::kArticles);
    rows_ = ws_.table(tables::kRows);
    situationLayout_ = layoutOf(*sit_, false);
    if (par_) partyLayout_ = layoutOf(*par_, true);
    loadReasons();
    // An estimate made before reading anything: the existing records, plus two new ones for each
    // document row.
    const uint64_t entries = uint64_t(sit_->recordCount()) + (par_ ? par_->recordCount() : 0) + 2ull * rows_->recordCount();
    const uint64_t bytes = entries * (sizeof(Entry) + sizeof(Key) + 48);
    // Rounded up: 2500 bytes on a budget of 1000 give (2500 + 999) / 1000 = 3 passes. The lower
    // bound of 1 matters because groupOf divides by this number.
    groups_ = static_cast<uint32_t>(std::max<uint64_t>(1, (bytes + o_.memoryBudget - 1) / std::max<size_t>(1, o_.memoryBudget)));
    // The rows are read again in every pass, so they count once per group; the records of the
    // other tables are written in one pass each and count once.
    total_ = uint64_t(rows_->recordCount()) * groups_ + sit_->recordCount() + (par_ ? par_->recordCount() : 0) +
             art_->recordCount();
    for (uint32_t g = 0; g < groups_; ++g) {
      clear();
      loadArticles(g);
      loadExisting(g, sit_, 4, "CodMag", situation_, false);
      if (par_) loadExisting(g, par_, 6, "CodAnagr", party_, true);
      if (!replay(g)) {
        // Stopped in the first group, the tables are still as they were. Stopped later, the groups
        // before this one are already stored, so the user must be told to repeat the run.
        if (!written_) {
          result_.end = RecalcEnd::kCancelled;
          result_.message = "Ricalcolo di magazzino interrotto:;nessuna situazione di magazzino \xE8 stata cambiata.";
          return result_;
        }
        result_.end = RecalcEnd::kCancelled;
        result_.message = "Ricalcolo di magazzino interrotto:;le situazioni sono ricalcolate solo in parte.;"
                          "Ripetere il ricalcolo prima di usarle.";
        return result_;  // the mark stays
      }
      // The mark is written after the first replay and before the first change: a run cancelled
      // earlier leaves none, and one that dies while writing leaves it for recalculationPending to
      // find.
      if (!written_) {
        if (!writeMark()) {
          result_.message = "Ricalcolo di magazzino non eseguito:;impossibile scrivere nella cartella della gestione.";
          return result_;
        }
        written_ = true;
      }
      if (!write(g)) {
        result_.message = "Ricalcolo di magazzino NON completato:;" + failure_ + ";Ripetere il ricalcolo.";
        return result_;
      }
    }
    // Flushed before the mark is removed, so that a failure here still leaves the management
    // marked. The articles are left out for a work table, as nothing was written to them.
    for (xbase::Table* t : {par_, sit_, work ? nullptr : art_})
      if (auto s = t ? t->flush() : xbase::Status::ok(); !s) {
        result_.message = "Ricalcolo di magazzino NON completato:;" + s.message() + ";Ripetere il ricalcolo.";
        return result_;
      }
    std::error_code ec;
    // a work table says nothing of the management's own figures: a mark left by another recalculation stays
    if (!o_.managementFolder.empty() && !work) fs::remove(fs::path(o_.managementFolder) / kRecalculationMark, ec);
    // The steps counted do not add up exactly to the estimate, because records made by the replay
    // count too, so the last report is set to the full total.
    done_ = total_;
    (void)tell("Ricalcolo completato");
    result_.end = RecalcEnd::kCompleted;
    result_.passes = static_cast<int>(groups_);
    result_.message = "Ricalcolo completato";
    if (result_.refused)
      result_.message += ";" + std::to_string(result_.refused) +
                         " righe non conteggiate: valori fuori dai limiti dei campi (vedi Trace.log).";
    return result_;
  }

 private:
  // Empties what belongs to one group. The reasons, the field positions and the counts of rows
  // serve all the passes and stay.
  void clear() {
    situation_.clear();
    party_.clear();
    articles_.clear();
    doubles_.clear();
  }

  // False means the user asked to stop. Without a callback the run cannot be stopped. Callers that
  // are already writing discard the answer.
  bool tell(const std::string& phase) {
    if (!o_.progress) return true;
    return o_.progress(phase, done_, total_);
  }

  // Reads the flags of each reason once for all passes, turning "+" into 1, "-" into -1 and
  // anything else into 0. A flag field the table lacks also leaves 0, so its counter does not
  // move.
  void loadReasons() {
    xbase::Table* t = ws_.table(tables::kReasons);
    std::array<int, kCounters> idx{};
    for (size_t k = 0; k < kCounters; ++k) idx[k] = t->fieldIndex(kFlagFields[k]);
    const int code = t->fieldIndex("CodCaus");
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      if (!t->goTo(r) || t->eof() || t->deleted()) continue;
      Factors f{};
      for (size_t k = 0; k < kCounters; ++k)
        if (idx[k] >= 0) f[k] = factorOf(t->raw(static_cast<size_t>(idx[k])));
      // Trimmed and padded to 4, as post() does with the row's code; the two must stay alike or
      // the reason is not found.
      const std::string c = padRight(std::string(trimBlanks(t->raw(static_cast<size_t>(code)))), 4);
      reasons_.emplace(c, f);  // the first of a code, as the seek finds it
    }
  }

  void loadArticles(uint32_t g) {
    const int codArt = art_->fieldIndex("CodArt"), ultimo = art_->fieldIndex("UltimoAcq");
    for (uint32_t r = 1; r <= art_->recordCount(); ++r) {
      if (!art_->goTo(r) || art_->eof() || art_->deleted()) continue;
      const std::string code = code13(art_->raw(static_cast<size_t>(codArt)));
      // The first record of a code wins. A later one with the same code is not loaded, so write()
      // does not touch its totals.
      if (groupOf(code, groups_) != g || articles_.count(code)) continue;
      Article a;
      a.recNo = r;
      // Becomes the last cost or price of a record the replay has to make for this article.
      a.prezzoAcq = art_->number("PrezzoAcq");
      a.codBar = art_->trimmedText("CodBar");
      if (ultimo >= 0) a.ultimoAcq = art_->date(static_cast<size_t>(ultimo));
      articles_.emplace(code, a);
    }
  }

  // The records of the group as they are: counters from zero, the dates and prices the reset keeps.
  void loadExisting(uint32_t g, xbase::Table* t, size_t width, const char* second,
                    std::unordered_map<Key, Entry, KeyHash>& out, bool partyPrices) {
    // The counters are not read, so they start from zero in the Entry. For a warehouse the last
    // cost and average also start from zero; for a party they are read below.
    const int codArt = t->fieldIndex("CodArt"), serie = t->fieldIndex("Serie"), colore = t->fieldIndex("Colore"),
              other = t->fieldIndex(second), ult = t->fieldIndex("UltData");
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      if (!t->goTo(r) || t->eof() || t->deleted()) continue;
      const std::string code = code13(t->raw(static_cast<size_t>(codArt)));
      if (groupOf(code, groups_) != g) continue;
      const std::string article = code + padRight(std::string(trimBlanks(t->raw(static_cast<size_t>(serie)))), 4) +
                                  padRight(std::string(trimBlanks(t->raw(static_cast<size_t>(colore)))), 4);
      // Built in the same layout as the keys of post(). If the two differed, the replay would make
      // a new record beside the existing one.
      const Key k = makeKey(article, padRight(std::string(trimBlanks(t->raw(static_cast<size_t>(other)))), width), width);
      Entry e;
      e.recNo = r;
      e.f.preced = t->number(partyPrices ? "vPrPreced" : "VPrPreced");
      // The stored date goes on counting in the replay: a row dated before it moves the counters
      // but leaves the last cost or price alone.
      if (ult >= 0) e.f.ultData = t->date(static_cast<size_t>(ult));
      if (partyPrices) {
        // a party's last price and average are kept by the reset
        e.f.ultimo = t->number("vPrUltim");
        e.f.medio = t->number("vPrMedio");
      }
      if (!out.emplace(k, e).second) doubles_[t].push_back(r);  // a second record of one key: reset, never used
    }
  }

  // Finds the record, or makes one starting from the article's average so far and its purchase
  // price. That average depends on the rows already replayed, so document order matters. The
  // reference stays valid when later calls add entries, since unordered_map does not move its
  // elements; post() relies on this.
  Entry& entry(std::unordered_map<Key, Entry, KeyHash>& m, const Key& k, const Article* a, const StockRow& row,
               bool party) {
    auto it = m.find(k);
    if (it != m.end()) return it->second;
    Entry e;
    e.f.medio = a ? stored3(a->cosMedio()) : 0;
    e.f.ultimo = a ? a->prezzoAcq : 0;
    // A party record takes the bar code from the row, a warehouse record from the article, or an
    // empty one when the article is unknown.
    e.codBar = party ? row.codBar : a ? a->codBar : std::string();
    e.kind = row.tipoAnagr;
    return m.emplace(k, e).first->second;
  }

  // Whether the counters can be stored: the first seven are quantities, the others values.
  // `bounded` selects the limits of the situation; a party record is held to 99999999.999 for
  // quantities and 99999999999.999 for values, on either side of zero.
  bool fits(const Figures& f, bool bounded) const {
    for (size_t k = 0; k < kCounters; ++k) {
      const double v = f.c[k];
      if (bounded ? (k < 7 ? v < kQuantityMin || v > kQuantityMax : v < kValueMin || v > kValueMax)
                  : (k < 7 ? std::fabs(v) > 99999999.999 : std::fabs(v) > 99999999999.999))
        return false;
    }
    return true;
  }

  // The rows of the group in document order, up to the date; false when asked to stop.
  bool replay(uint32_t g) {
    if (!rows_->setOrder(1) || !rows_->goTop()) return true;
    const int codArt = rows_->fieldIndex("CodArt"), dataMov = rows_->fieldIndex("DataMov");
    uint64_t n = 0;
    for (; !rows_->eof(); (void)rows_->skip(1)) {
      ++done_;
      // Asks every 4096 rows whether to go on. Rows of other groups count too, so the answer comes
      // at an even pace whatever the size of the group.
      if ((++n & 4095) == 0 && !tell("Ricostruzione situazione di magazzino")) return false;
      const std::string_view code = rows_->raw(static_cast<size_t>(codArt));
      if (trimBlanks(code).empty()) continue;
      const std::string c13 = code13(code);
      if (groupOf(c13, groups_) != g) continue;
      // A row dated on the limit itself is still counted; an empty limit takes every date.
      if (o_.upTo != cal::kEmpty && rows_->date(static_cast<size_t>(dataMov)) > o_.upTo) continue;
      post(readRow(), c13);
    }
    // The last chance to stop before write() starts changing the tables.
    return tell("Ricostruzione situazione di magazzino");
  }

  // The row as the stock update reads it, by field positions found once.
  StockRow readRow() {
    // Found at the first row and kept for the later passes. The numbers used below, 0 to 16, are
    // places in this list: a name inserted in the middle would shift all those after it.
    if (rowFields_.empty())
      for (const char* name : {"CodArt", "Serie", "Colore", "Mag1", "Mag2", "CodCaus", "TipoDoc", "TipoAnagr", "CodAnagr",
                               "CodBar", "Qta", "Importo", "Prezzo", "Sconto", "Sconto2", "Sconto3", "DataMov"})
        rowFields_.push_back(rows_->fieldIndex(name));
    // A field the table lacks reads as empty text, or as 0 in the lambda after this one.
    auto text = [this](size_t k) {
      return rowFields_[k] < 0 ? std::string() : std::string(trimBlanks(rows_->raw(static_cast<size_t>(rowFields_[k]))));
    };
    auto num = [this](size_t k) { return rowFields_[k] < 0 ? 0.0 : rows_->number(static_cast<size_t>(rowFields_[k])); };
    StockRow r;
    r.codArt = text(0);
    r.serie = text(1);
    r.colore = text(2);
    r.mag1 = text(3);
    r.mag2 = text(4);
    r.codCaus = text(5);
    r.tipoDoc = text(6);
    r.tipoAnagr = text(7);
    r.codAnagr = text(8);
    r.codBar = text(9);
    r.qta = num(10);
    r.importo = num(11);
    r.prezzo = num(12);
    r.sconto = num(13);
    r.sconto2 = num(14);
    r.sconto3 = num(15);
    if (rowFields_[16] >= 0) r.dataMov = rows_->date(static_cast<size_t>(rowFields_[16]));
    return r;
  }

  // Posts one row on up to three records: the first warehouse, the party, and the second warehouse
  // of a transfer. An unknown reason gives all-zero factors: the counters stay still, but the last
  // cost and price are still worked out.
  void post(const StockRow& row, const std::string& c13) {
    auto r = reasons_.find(padRight(row.codCaus.substr(0, std::min<size_t>(row.codCaus.size(), 4)), 4));
    const Factors f = r == reasons_.end() ? Factors{} : r->second;
    const std::string article = row.articleKey();
    // Stays null for a row whose code has no article record. The row is posted all the same, but
    // no average cost is kept for it.
    Article* a = nullptr;
    if (auto it = articles_.find(c13); it != articles_.end()) a = &it->second;
    // Rounded to three decimals before posting, as the counters are, so that sums do not carry
    // digits the records cannot hold.
    const double qty = stored3(row.qta), amount = stored3(row.importo), net = netPrice(row);
    const bool partyApplies =
        par_ && (row.tipoAnagr == "C" || row.tipoAnagr == "F") && !trimBlanks(row.codAnagr).empty();
    // worked out on copies first: a row whose figures would not fit is left out whole
    Entry& e1 = entry(situation_, makeKey(article, row.mag1, 4), a, row, false);
    Figures s1 = e1.f;
    // The counters move before the last cost, because the average is taken from the new counters:
    // on an empty record, a "07" row of 4 pieces for 10 that raises QIn and VIn gives 10 / 4 =
    // 2.5.
    moveCounters(s1, f, +1, qty, amount);
    lastCost(s1, row, net);
    Entry* ep = partyApplies ? &entry(party_, makeKey(article, row.codAnagr, 6), a, row, true) : nullptr;
    Figures p = ep ? ep->f : Figures{};
    if (ep) {
      moveCounters(p, f, +1, qty, amount);
      lastPrice(p, row, net);
    }
    Entry* e2 = nullptr;
    Figures s2;
    const bool second = !trimBlanks(row.mag2).empty();
    if (second) {
      e2 = &entry(situation_, makeKey(article, row.mag2, 4), a, row, false);
      // a transfer within one warehouse moves the same record twice
      s2 = e2 == &e1 ? s1 : e2->f;
      // With the factors swapped, a reason that adds 5 to QOut in the first warehouse adds 5 to
      // QIn here.
      moveCounters(s2, secondWarehouse(f), +1, qty, amount);
      lastCost(s2, row, net);
    }
    // All the records are checked before any is stored, so a transfer cannot leave one warehouse
    // without arriving in the other.
    if (!fits(s1, true) || (ep && !fits(p, false)) || (second && !fits(s2, true))) {
      ++result_.refused;
      trace(ws_, "Overflow ricalcolo: riga " + row.tipoDoc + " " + row.codAnagr + " articolo " + row.codArt +
                     " non conteggiata");
      return;
    }
    // Adds to the article what the posting changed in its incoming and initial stock, which feeds
    // the average cost of records made later.
    auto addIn = [a](const Figures& before, const Figures& after) {
      if (!a) return;
      a->qtyIn += (after.c[kQIn] + after.c[kQInizEsis]) - (before.c[kQIn] + before.c[kQInizEsis]);
      a->valueIn += (after.c[kVIn] + after.c[kVInizEsis]) - (before.c[kVIn] + before.c[kVInizEsis]);
    };
    // Called before the entry is overwritten, since it needs the old figures. For a transfer
    // within one warehouse, e1 already holds s1 when the second call compares it with s2, so each
    // step is added once.
    addIn(e1.f, s1);
    e1.f = s1;
    e1.touched = true;
    if (second) {
      addIn(e2->f, s2);
      e2->f = s2;
      e2->touched = true;
    }
    if (ep) {
      ep->f = p;
      ep->touched = true;
    }
    // A row belongs to a single group, so several passes do not count it twice.
    ++result_.rows;
  }

  // Keeps the reason for the message run() builds, and returns false so that callers can return it
  // directly.
  bool fail(const std::string& what, const xbase::Status& s) {
    failure_ = what + ": " + s.message();
    trace(ws_, "Ricalcolo di magazzino: " + failure_);
    return false;
  }

  // The fields a situation or party record gets, by position, with their values.
  struct Layout {
    std::array<int, kCounters> counters{};
    // -1 marks an absent field, which setNumber, holds and put pass over. The fifo and lifo
    // positions stay -1 for a party table.
    int medio = -1, ultimo = -1, preced = -1, fifo = -1, lifo = -1, ultData = -1;
  };
  static Layout layoutOf(const xbase::Table& t, bool party) {
    Layout l;
    for (size_t k = 0; k < kCounters; ++k) l.counters[k] = t.fieldIndex(kCounterFields[k]);
    l.medio = t.fieldIndex(party ? "vPrMedio" : "VPrMedio");
    l.ultimo = t.fieldIndex(party ? "vPrUltim" : "VPrUltim");
    l.preced = t.fieldIndex(party ? "vPrPreced" : "VPrPreced");
    if (!party) {
      l.fifo = t.fieldIndex("VPrFifo");
      l.lifo = t.fieldIndex("VPrLifo");
    }
    l.ultData = t.fieldIndex("UltData");
    return l;
  }
  // Pairs each field position with the value it must get. put() and holds() both work from this
  // list, so the comparison covers the same numbers as the writing.
  static std::vector<std::pair<int, double>> numbersOf(const Layout& l, const Entry& e, bool party) {
    std::vector<std::pair<int, double>> v;
    v.reserve(kCounters + 5);
    for (size_t k = 0; k < kCounters; ++k) v.push_back({l.counters[k], e.f.c[k]});
    if (party) {
      if (!e.touched) return v;  // the reset keeps a party's prices
      v.push_back({l.medio, e.f.medio});
      v.push_back({l.ultimo, e.f.ultimo});
      v.push_back({l.preced, e.f.preced});
      return v;
    }
    // The fifo and lifo costs are zeroed in every case, the average and last cost just where no
    // row was posted; the previous cost is written as the entry has it.
    v.push_back({l.medio, e.touched ? e.f.medio : 0});
    v.push_back({l.ultimo, e.touched ? e.f.ultimo : 0});
    v.push_back({l.fifo, 0});
    v.push_back({l.lifo, 0});
    v.push_back({l.preced, e.f.preced});
    return v;
  }
  // Whether the current record already holds these figures, byte for byte (then it is not written again).
  static bool holds(const xbase::Table& t, const Layout& l, const std::vector<std::pair<int, double>>& numbers,
                    const Entry& e, bool party) {
    // Compares text, not numbers: 2.5 in a field of three decimals must read "2.500". A value that
    // cannot be formatted or is too wide counts as different, so that put() tries to write it and
    // reports the failure. A blank field is accepted for zero.
    for (const auto& [i, v] : numbers) {
      if (i < 0) continue;
      const auto& f = t.field(static_cast<size_t>(i));
      auto text = dec::formatFixed(v, f.decimals);
      if (!text || text->size() > f.width) return false;
      const std::string_view raw = t.raw(static_cast<size_t>(i));
      const std::string_view digits = trimBlanks(raw);
      if (digits != *text && !(digits.empty() && v == 0)) return false;
    }
    // The same condition under which put() writes the date; change both together.
    if (l.ultData >= 0 && (!party || e.touched) && t.date(static_cast<size_t>(l.ultData)) != e.f.ultData) return false;
    return true;
  }
  // Writes the figures of an entry into the current record of a situation (or party) table.
  bool put(xbase::Table* t, const Entry& e, bool party) {
    const Layout& l = party ? partyLayout_ : situationLayout_;
    const auto numbers = numbersOf(l, e, party);
    // A record just appended has recNo 0 and is written without comparing.
    if (e.recNo && holds(*t, l, numbers, e, party)) return true;
    for (const auto& [i, v] : numbers)
      if (!setNumber(*t, i, v)) return false;
    if (l.ultData >= 0 && (!party || e.touched)) return t->setDate(static_cast<size_t>(l.ultData), e.f.ultData).isOk();
    return true;
  }

  // Writes one table's entries for the group: the existing records in place, then the new ones
  // appended, then the duplicates reset.
  bool writeTable(xbase::Table* t, std::unordered_map<Key, Entry, KeyHash>& m, size_t width, const char* second,
                  bool party) {
    // in record order, the made ones last
    std::vector<std::pair<uint32_t, const std::pair<const Key, Entry>*>> order;
    // Points into the map, which must not change until the loop is over. UINT32_MAX sorts the made
    // records after all the existing ones.
    for (const auto& kv : m) order.push_back({kv.second.recNo ? kv.second.recNo : UINT32_MAX, &kv});
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [rec, kv] : order) {
      const Entry& e = kv->second;
      if ((++done_ & 4095) == 0) (void)tell("Scrittura delle situazioni");
      if (e.recNo) {
        if (auto s = t->goTo(e.recNo); !s) return fail(ws_.alias(tables::kStock), s);
        if (!put(t, e, party)) return fail(ws_.alias(party ? tables::kPartyArticles : tables::kStock),
                                           xbase::Status::invalidArgument("valore fuori dai limiti del campo"));
        continue;
      }
      if (auto s = t->append(); !s) return fail("aggiunta record", s);
      // Taken apart as makeKey put it together: code at 0, Serie at 13, Colore at 17, the
      // warehouse or party from 21.
      const std::string key(kv->first.b.data(), kv->first.b.size());
      auto text = [&](const char* name, const std::string& v) {
        const int i = t->fieldIndex(name);
        return i < 0 || t->setText(static_cast<size_t>(i), v, true).isOk();
      };
      bool ok = text("CodArt", key.substr(0, 13)) && text("Serie", key.substr(13, 4)) &&
                text("Colore", key.substr(17, 4)) && text(second, key.substr(kArticleKey, width)) &&
                text("CodBar", e.codBar) && put(t, e, party);
      if (ok && party) ok = text("TipoAnagr", e.kind);
      if (!ok) return fail("nuovo record", xbase::Status::invalidArgument("valore fuori dai limiti del campo"));
    }
    // A duplicate keeps no share of the stock, or the quantities would be counted twice. The empty
    // entry is untouched: a party duplicate loses its counters but keeps its prices, a situation
    // duplicate has its costs and date reset too.
    for (uint32_t r : doubles_[t]) {
      if (!t->goTo(r)) continue;
      Entry zero;
      (void)put(t, zero, party);
    }
    return true;
  }

  // Situations first, then parties, then the article totals, which are summed from the entries in
  // memory. A failure stops at once and leaves what was already written.
  bool write(uint32_t) {
    (void)tell("Scrittura delle situazioni");  // from here on the figures change: too late to stop
    if (!writeTable(sit_, situation_, 4, "CodMag", false) || (par_ && !writeTable(par_, party_, 6, "CodAnagr", true)))
      return false;
    if (o_.workTable > 0) return true;  // a work table: the articles stay as they are
    // the articles' totals, from their situation records
    for (const auto& [k, e] : situation_) {
      auto it = articles_.find(std::string(k.b.data(), 13));
      if (it == articles_.end()) continue;
      Article& a = it->second;
      // Summed over all the warehouses, Serie and Colore of the article: an initial stock of 5, 10
      // in and 3 out add 12.
      a.onHand += e.f.c[kQInizEsis] + e.f.c[kQIn] - e.f.c[kQOut];
      a.ordered += e.f.c[kQOrdi] + e.f.c[kQInizOrdi];
      a.committed += e.f.c[kQImpe] + e.f.c[kQInizImpe];
      a.last = std::max(a.last, e.f.ultData);
    }
    // Goes through every article of the group, so one without situation records has its totals set
    // to zero. The old totals and the initial ones are replaced, not added to.
    for (auto& [code, a] : articles_) {
      if ((++done_ & 4095) == 0) (void)tell("Scrittura dei totali degli articoli");
      if (auto s = art_->goTo(a.recNo); !s) return fail(ws_.alias(tables::kArticles), s);
      struct {
        const char* name;
        double v;
      } sets[] = {{"Esis", a.onHand}, {"Ordi", a.ordered}, {"Impe", a.committed}, {"Esis1", 0},
                  {"Ordi1", 0},      {"Impe1", 0},       {"CosMedio", a.cosMedio()}};
      for (const auto& s : sets)
        if (!setNumber(*art_, art_->fieldIndex(s.name), s.v)) {
          // the total does not fit: the field keeps what it had, and the trace says so
          trace(ws_, "Overflow ricalcolo: articolo " + code + " campo " + s.name);
          ++result_.refused;
        }
      // The purchase date just moves forward: an earlier date from the situations does not replace
      // the stored one.
      if (a.last > a.ultimoAcq) (void)art_->setDate(static_cast<size_t>(art_->fieldIndex("UltimoAcq")), a.last);
    }
    // Steps off the last article written. A failure is reported unless the table has no records,
    // where there is no record 1 to go to.
    if (auto s = art_->goTo(1); !s && art_->recordCount() > 0) return fail(ws_.alias(tables::kArticles), s);
    return true;
  }

  // Without a folder, or for a work table, there is nothing to mark and the run may go on. An
  // existing mark is overwritten.
  bool writeMark() {
    if (o_.managementFolder.empty() || o_.workTable > 0) return true;
    std::ofstream out(fs::path(o_.managementFolder) / kRecalculationMark, std::ios::trunc);
    out << "Ricalcolo di magazzino iniziato il " << cal::toDtos(cal::today()) << " alle " << cal::timeNow()
        << " da " << ws_.host().userId() << "\n";
    // Flushed before the stream is tested, so that a full or read-only disk shows up here, before
    // any figure is changed.
    out.flush();
    return static_cast<bool>(out);
  }

  data::Workspace& ws_;
  const RecalcOptions& o_;
  xbase::Table *sit_ = nullptr, *par_ = nullptr, *art_ = nullptr, *rows_ = nullptr;
  Layout situationLayout_, partyLayout_;
  std::vector<int> rowFields_;
  std::unordered_map<std::string, Factors> reasons_;
  std::unordered_map<std::string, Article> articles_;
  std::unordered_map<Key, Entry, KeyHash> situation_, party_;
  // For each table, the records of the current group whose key was already taken; writeTable
  // resets them.
  std::unordered_map<xbase::Table*, std::vector<uint32_t>> doubles_;
  uint32_t groups_ = 1;
  uint64_t done_ = 0, total_ = 0;
  // Whether writing has begun. It decides which cancellation message is given and keeps the mark
  // from being written again in each pass.
  bool written_ = false;
  std::string failure_;
  RecalcResult result_;
};

}  // namespace

// True while a mark is in the folder, that is, after a run that began writing and did not
// complete. An empty folder name or a failed check gives false and does not throw.
bool recalculationPending(const std::string& folder) {
  std::error_code ec;
  return !folder.empty() && fs::exists(fs::path(folder) / kRecalculationMark, ec);
}

// A new object for each call, so no counts or figures carry over from an earlier run.
RecalcResult RICALCOLO(data::Workspace& ws, const RecalcOptions& options) {
  return Recalculation(ws, options).run();
}

}  // namespace fondaco::warehouse
