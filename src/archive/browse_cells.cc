// A browse's cells beyond showing a value: edited in place, images with their tooltips, their colours.
#include "archive/browse.h"
#include "archive/browse_own.h"
#include "archive/view.h"
#include "base/text.h"
#include "data/workspace.h"
#include "expr/format.h"
#include "expr/picture.h"
#include "xbase/table_env.h"

namespace fondaco::archive {

namespace {

// The typed text as a value of the field's type, through the picture's input side; nullopt when it cannot
// be read or does not fit.
std::optional<expr::Value> readCell(const CEditFld& f, const xbase::FieldDef& d, const std::string& text,
                                    std::string* why) {
  // Character fields never reach the picture mask. Trailing blanks do not count against the width,
  // and the value is padded back to it: with a width of 5, "abc" typed with four blanks after it
  // passes and becomes "abc" plus two blanks.
  if (d.type == 'C') {
    if (trimRight(text).size() > d.width) {
      *why = "Testo troppo lungo: al massimo " + std::to_string(d.width) + " caratteri.";
      return std::nullopt;
    }
    return expr::Value::text(padRight(std::string(trimRight(text)), d.width));
  }
  // Refused here, before a mask is built for a type that cannot be typed in a cell.
  if (d.type != 'N' && d.type != 'D' && d.type != 'L') {
    *why = "Campo non modificabile nella lista.";
    return std::nullopt;
  }
  expr::InputMask mask(expr::Picture::parse(f.cPicture), d.type, static_cast<int>(d.width));
  // The mask is asked first whether it admits the text, and reads it only then; a no from either
  // step leaves v empty and ends in the same message.
  auto v = mask.admits(text) ? mask.read(text) : std::nullopt;
  if (!v) {
    *why = "Valore non valido: " + text;
    return std::nullopt;
  }
  // A number is rebuilt with the field's own width and decimals; dates and logicals go back as the
  // mask read them.
  if (v->isNumber() && d.type == 'N') return expr::Value::number(v->asNumber(), d.width, d.decimals);
  return v;
}

}  // namespace

// The other cell methods lean on this check: after it they index aFields and cast fieldIndex() to
// size_t without testing either again.
bool CBROWSE::editable(int column) {
  if (column < 0 || static_cast<size_t>(column) >= aFields.size() || lSelect) return false;
  const CEditFld& f = *aFields[static_cast<size_t>(column)];
  // an amount shown in a view is typed in that view: edited in its form, not in the list
  return f.lCellEdit && f.fieldIndex() >= 0 && f.nArea == nArea && !f.lEuro && !f.lIva && (!oView || oView->canModify);
}

// The value is read through grid_, which gridAt has just put on the row. An empty string stands
// for a refused column, a missing row and a failed read alike.
std::string CBROWSE::editText(int row, int column) {
  if (!editable(column) || !gridAt(row)) return "";
  CEditFld& f = *aFields[static_cast<size_t>(column)];
  expr::Value v;
  std::string error;
  if (!xbase::readFieldValue(*grid_, static_cast<size_t>(f.fieldIndex()), v, error)) return "";
  // what the picture shows, without the blanks before a number
  if (v.isText()) return std::string(trimRight(v.asText()));
  return std::string(trimBlanks(f.shown(v)));
}

// The text is read and checked before the record is locked, so no lock is held while a refusal is
// on screen. After the lock, every path passes through the unlock.
bool CBROWSE::editCell(int row, int column, const std::string& text) {
  if (!editable(column)) return false;
  Own own(*this);
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  if (!t || !gridAt(row)) return false;
  CEditFld& f = *aFields[static_cast<size_t>(column)];
  const auto field = static_cast<size_t>(f.fieldIndex());
  auto refuse = [this](const std::string& why) {
    host_.port().message({why}, "Input non valido", true, 0);
    return false;
  };
  std::string why;
  const auto value = readCell(f, t->field(field), text, &why);
  if (!value) return refuse(why);
  // The row is known by the grid's cursor, but the check, the lock and the write work on the
  // shared table, so the table is brought to the same record first.
  const uint32_t record = grid_->recNo();
  if (!t->goTo(record) || t->eof()) return false;
  // the column's own check, on the row's record
  if (f.bValid && !f.bValid(*value, this, f)) {
    if (!f.cValidMsg.empty()) return refuse(f.cValidMsg);
    return false;
  }
  // The lock call names no table and the column's check is free to select another area, so the
  // browse's own is selected again.
  ws.select(nArea);
  if (!ws.KV_BLOCCATO()) return false;  // the lock question was asked and given up
  const auto written = xbase::writeFieldValue(*t, field, *value);
  // ok covers both steps, the write and the flush; the change is logged only once the field has
  // taken the value.
  bool ok = written.isOk();
  if (ok) {
    ws.RECLOG("M");
    ok = t->flush().isOk();
  }
  // The refused change is dropped while the record is still locked, and only then is the lock
  // released.
  if (!ok) (void)t->discardChange();
  (void)t->unlockRecord(record);
  if (!ok) {
    host_.trace("Cella non scritta: " + t->path() + " record " + std::to_string(record));
    return refuse("Valore non scritto: " + (written.isOk() ? std::string("errore di scrittura su ") + t->path()
                                                            : written.message()));
  }
  ws.KV_COMMIT();
  // Runs after the commit but before the totals and the repaint, so both see whatever it changes.
  if (f.bAfter) f.bAfter(this, *value, f);
  if (lTotali) Totali();
  Refresh();
  return true;
}

bool CBROWSE::imageColumn(int column) {
  return column >= 0 && static_cast<size_t>(column) < aFields.size() &&
         aFields[static_cast<size_t>(column)]->nType == kind::kImage;
}

// The cell's text without its blanks must equal a name exactly; the first pair that matches gives
// the tip.
std::string CBROWSE::cellTip(int row, int column) {
  if (!imageColumn(column)) return "";
  const CEditFld& f = *aFields[static_cast<size_t>(column)];
  const std::string image(trimBlanks(cell(row, column)));
  for (const auto& [name, tip] : f.aTips)
    if (name == image) return tip;
  return "";
}

ui::GridColours CBROWSE::colours() {
  ui::GridColours c;
  c.editableText = aColors[8];
  c.editableBackground = aColors[9];
  c.currentText = aColors[2];
  c.currentBackground = aColors[3];
  return c;
}

// A picked value is turned into text and sent through editCell, so it meets the same mask, check
// and lock as a typed one.
void CBROWSE::receiveChoice(const expr::Value& value) {
  const int column = static_cast<int>(nCurCol);
  if (editable(column)) {
    const int row = currentRow();
    const CEditFld& f = *aFields[nCurCol];
    const std::string text = value.isText() ? std::string(trimRight(value.asText()))
                             : f.cPicture.empty() ? expr::toText(value)
                                                  : std::string(trimBlanks(f.shown(value)));
    if (row >= 0) (void)editCell(row, column, text);
  }
  Refresh();
}

}  // namespace fondaco::archive
