// The module listings on the report engine.
#include "reporting/listing_report.h"

#include <cstdio>

#include "base/text.h"
#include "data/recordset.h"
#include "reporting/xlsx_report.h"
#include "xbase/table.h"

namespace fondaco::reporting {

using expr::Value;

namespace {

// The listing's table in its order, from the range's first record to its last.
class AreaSource : public ReportSource {
 public:
  // Only references are kept, so the table and the listing must outlive the source.
  AreaSource(xbase::Table& t, const archive::Listing& l) : t_(t), l_(l) {}
  bool first() override {
    // A negative order leaves the table in the order it already has. The order is set before the
    // range is read, because the range belongs to the order.
    if (l_.order >= 0) (void)t_.setOrder(l_.order);
    if (l_.byKeys) {
      // the order's own range (a list's filter) comes back when the listing ends
      t_.scope(&keptTop_, &keptBottom_);
      (void)t_.setScope(l_.lowKey, l_.highKey);
      scoped_ = true;
    }
    // With a key range the start is the top of that range and `firstRow` is ignored; otherwise a
    // `firstRow` of 0 also means the top.
    const bool at = !l_.byKeys && l_.firstRow ? static_cast<bool>(t_.goTo(l_.firstRow)) : static_cast<bool>(t_.goTop());
    if (!at) return false;
    while (!t_.eof()) {
      if (!l_.rowCondition || l_.rowCondition()) return true;
      // The last row is tested against the condition before this stop, so it can still be the one
      // row printed.
      if (atLast() || !t_.skip(1)) return false;
    }
    return false;
  }
  bool next() override {
    while (true) {
      if (atLast() || !t_.skip(1) || t_.eof()) return false;
      // Rows the condition rejects are counted too, because progress is measured against all the
      // keys: 3 moves out of 10 keys give 0.3 however many rows were printed.
      ++done_;
      if (!l_.rowCondition || l_.rowCondition()) return true;
    }
  }
  double progress() override {
    // The count is asked for when progress is first wanted and then kept; with no count the
    // progress stays 0, which avoids a division by zero.
    if (!count_) count_ = t_.keyCount() ? *t_.keyCount() : 0;
    return count_ ? std::min(1.0, static_cast<double>(done_) / static_cast<double>(count_)) : 0;
  }
  // Puts back the range the order had before the listing.
  void unscope() {
    // Does nothing unless `first` set a range, and a second call is harmless because the flag is
    // cleared below.
    if (!scoped_) return;
    // Two nil bounds mean that the order had no range before, so it is cleared rather than set.
    if (keptTop_.isNil() && keptBottom_.isNil()) t_.clearScope();
    else (void)t_.setScope(keptTop_, keptBottom_);
    scoped_ = false;
  }

 private:
  // Applies only to listings bounded by record: a `lastRow` of 0 sets no bound, and a key range
  // ends by itself at end of file.
  bool atLast() const { return !l_.byKeys && l_.lastRow && t_.recNo() == l_.lastRow; }
  xbase::Table& t_;
  const archive::Listing& l_;
  bool scoped_ = false;
  Value keptTop_, keptBottom_;
  uint64_t done_ = 0, count_ = 0;
};


}  // namespace

bool printListing(const archive::Listing& l, CLSSTAMP& job, data::Workspace& ws) {
  xbase::Table* t = ws.table(l.table);
  if (!t) return false;
  const auto saved = ws.KV_TOTALAMB();
  // Declared before the report, which is given its address, so that it is destroyed after it.
  AreaSource source(*t, l);
  std::unique_ptr<CREPORT> r = job.makeReport(&source);
  for (const auto& col : l.columns) {
    auto value = col.value;
    // A column without a value function prints nil, and one without a field name uses its heading
    // instead.
    CREPCOLUMN c(col.heading, [value](bool) { return value ? value() : Value(); }, true, col.width, col.picture, false,
                 col.field.empty() ? col.heading : col.field);
    c.lShowTotal = col.total;
    r->AddColumn(std::move(c));
  }
  r->cTitle = l.title;
  r->lXls = true;
  r->lGrid = l.gridLines;
  r->lCenterReport = l.centredLayout;
  r->lUndTitles = true;
  // Only the Excel report has a sheet name; for other kinds the cast gives null and the step is
  // skipped.
  if (auto* x = dynamic_cast<CREPEXCEL*>(r.get())) x->cFoglio = l.sheet.empty() ? l.title : l.sheet;
  // the listing's header lines: the date, the company and the page; the title; the browse's information lines
  const std::vector<archive::HeaderLine> header = l.header;
  r->bHeader = [header](CREPORT& rep) {
    rep.EmptyLine();
    for (const auto& line : header) {
      // Three texts make the line with the page number. At width 80, with "Pag. " and page 1, the
      // right part "Pag. 001" takes 8 characters: the left text is padded to 10, the middle
      // centred in 60, the whole padded to 72, and the right part ends at 80.
      if (line.texts.size() >= 3) {
        char page[16];
        std::snprintf(page, sizeof page, "%03d", rep.nPageNo);
        const std::string right = line.texts[2] + page;
        std::string text =
            padRight(line.texts[0], 10) + centred(std::string(trimBlanks(line.texts[1])), std::max(0, rep.nWidth - 20));
        text = padRight(text, static_cast<size_t>(std::max(0, rep.nWidth - static_cast<int>(right.size()))));
        rep.cRigaStamp = text + right;
      } else {
        std::string text;
        for (const auto& piece : line.texts) text += piece;
        rep.cRigaStamp = line.left ? text : centred(std::string(trimBlanks(text)), rep.nWidth);
      }
      (void)rep.IncRow(true);
    }
  };
  if (!l.footer.empty()) {
    const std::vector<archive::HeaderLine> footer = l.footer;
    // The lines are captured by value, as for the header; here the pieces of a line are simply
    // joined, whatever their number.
    r->bRepFooter = [footer](CREPORT& rep) {
      for (const auto& line : footer) {
        std::string text;
        for (const auto& piece : line.texts) text += piece;
        rep.cRigaStamp = line.left ? text : centred(std::string(trimBlanks(text)), rep.nWidth);
        (void)rep.IncRow(true);
      }
    };
  }
  const bool printed = job.run(*r);
  // The range goes back first, while the table is still as the listing left it; restoring the
  // workspace earlier could put another order in its place.
  source.unscope();
  ws.KV_RIPRIAMB(saved);
  return printed;
}

CLSSTAMP report(data::CRECORDSET& set, ui::UserPort& port, PrintSettings settings, int destination, bool load,
                std::string title) {
  // The first name that is not blank wins: the title given, the recordset's heading, then the
  // fixed word.
  const std::string name = !trimBlanks(title).empty() ? title : !trimBlanks(set.cTesta).empty() ? set.cTesta : "Fondaco";
  data::Workspace& ws = set.workspace();
  // Copied before `settings` is moved into the job, since the header line still needs it.
  const std::string company = settings.company;
  CLSSTAMP job(port, std::move(settings),
               [&](CLSSTAMP& j) {
                 if (!set.Open()) return false;
                 if (load) set.toArray();
                 xbase::Table* t = ws.table(set.nArea);
                 if (!t) return false;
                 archive::Listing l;
                 l.title = name;
                 l.table = set.nArea;
                 l.order = set.nOrder;
                 // Equal bounds limit the listing to the rows of that one key; an empty key lists
                 // the table without a range.
                 if (!set.cKeyDoc.empty()) {
                   l.byKeys = true;
                   l.lowKey = l.highKey = Value::text(set.cKeyDoc);
                 }
                 const auto ymd = cal::toYmd(cal::today());
                 char date[16];
                 std::snprintf(date, sizeof date, "%02d-%02d-%04d", ymd.day, ymd.month, ymd.year);
                 // Three texts select the page-numbered layout in `printListing`, and the
                 // dd-mm-yyyy date fills exactly the 10 characters kept for it on the left.
                 l.header.push_back({{date, company, "Pag. "}, false});
                 l.header.push_back({{name}, false});
                 for (size_t i = 0; i < t->fieldCount(); ++i) {
                   archive::ListingColumn c;
                   c.field = c.heading = t->field(i).name;
                   c.value = archive::fieldValue(ws, set.nArea, c.field);
                   l.columns.push_back(std::move(c));
                 }
                 return printListing(l, j, ws);
               },
               destination, "", name);
  (void)job.Exec();
  // The block above captures locals by reference, so the job is run here, while they still exist.
  return job;
}

}  // namespace fondaco::reporting
