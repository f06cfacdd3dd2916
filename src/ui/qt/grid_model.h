// The Qt model of a framework grid: rows and cells asked of the grid source when painted, a few hundred
// rows kept until the next reset. Records marked deleted are drawn in swapped colours, selected rows
// highlighted, headings of sortable columns in red.
#pragma once

#include <QAbstractTableModel>
#include <QApplication>
#include <QFile>
#include <QBrush>
#include <QGuiApplication>
#include <QIcon>
#include <QStyle>
#include <QPalette>
#include <QString>
#include <map>
#include <vector>

#include "ui/qt/qt_toolkit.h"
#include "ui/windows.h"

namespace fondaco::ui::qt {

class GridModel : public QAbstractTableModel {
 public:
  explicit GridModel(GridSource* source, QObject* parent) : QAbstractTableModel(parent), source_(source) { reset(); }
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : columns_; }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && source_->editable(index.column())) f |= Qt::ItemIsEditable;
    return f;
  }
  // A cell edited in place: the source reads, checks and writes what was typed (a refusal keeps the value).
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || role != Qt::EditRole || !source_->editable(index.column())) return false;
    const bool ok = source_->editCell(index.row(), index.column(), toCp1252(value.toString()));
    cache_.erase(index.row());
    emit dataChanged(index, index);
    return ok;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rows_ || index.column() >= columns_) return {};
    if (role == Qt::EditRole) return fromCp1252(source_->editText(index.row(), index.column()));
    const bool image = source_->imageColumn(index.column());
    if (image && (role == Qt::DecorationRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)) {
      // an image with its tooltip; a screen reader reads the tooltip
      if (role != Qt::DecorationRole) return fromCp1252(source_->cellTip(index.row(), index.column()));
      const Row& row = cached(index.row());
      return index.column() < static_cast<int>(row.cells.size()) ? imageFor(row.cells[static_cast<size_t>(index.column())])
                                                                 : QVariant();
    }
    if (image && role == Qt::DisplayRole) return {};
    const bool check = source_->checkColumn(index.column());
    if (role == Qt::CheckStateRole && check) {
      const Row& row = cached(index.row());
      const bool ticked = index.column() < static_cast<int>(row.cells.size()) &&
                          row.cells[static_cast<size_t>(index.column())].trimmed() == QStringLiteral("S");
      return ticked ? Qt::Checked : Qt::Unchecked;
    }
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::BackgroundRole &&
        role != Qt::ForegroundRole)
      return {};
    if (check && role == Qt::DisplayRole) return {};  // the box says it
    const Row& row = cached(index.row());
    if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
      const QPalette p = QGuiApplication::palette();
      const bool background = role == Qt::BackgroundRole;
      if (row.marks.selected) return QBrush(p.color(background ? QPalette::Highlight : QPalette::HighlightedText));
      auto colour = [](int bgr, const QColor& otherwise) {
        return bgr ? QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF) : otherwise;
      };
      const QColor text = colour(row.marks.text, p.color(QPalette::Text));
      const QColor base = colour(row.marks.background, p.color(QPalette::Base));
      // a record marked deleted: the row's two colours swapped
      if (row.marks.deleted) return QBrush(background ? text : base);
      if (source_->editable(index.column())) {
        // an editable cell stands out from the others, in the window's own colours when it has them
        const GridColours c = source_->colours();
        return QBrush(background ? colour(c.editableBackground, QColor(255, 252, 220)) : colour(c.editableText, text));
      }
      if (!row.marks.text && !row.marks.background) return {};
      return QBrush(background ? base : text);
    }
    return index.column() < static_cast<int>(row.cells.size()) ? row.cells[static_cast<size_t>(index.column())] : QVariant();
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || section < 0 || section >= columns_) return QAbstractTableModel::headerData(section, o, role);
    if (role == Qt::ForegroundRole && source_->sortable(section)) return QBrush(Qt::red);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return QAbstractTableModel::headerData(section, o, role);
    return fromCp1252(source_->heading(section));
  }
  void reset() {
    beginResetModel();
    rows_ = source_->rowCount();
    columns_ = source_->columnCount();
    cache_.clear();
    endResetModel();
  }
  // A row drawn again (its selection changed).
  void rowChanged(int row) {
    cache_.erase(row);
    if (row >= 0 && row < rows_ && columns_ > 0) emit dataChanged(index(row, 0), index(row, columns_ - 1));
  }

 private:
  struct Row {
    std::vector<QString> cells;
    RowMarks marks;
  };
  // "ok" and "no" are the program's own images; any other name, an image file of the installation's "bmp"
  // folder (png or bmp).
  static QVariant imageFor(const QString& name) {
    const QString n = name.trimmed();
    if (n.isEmpty()) return {};
    QStyle* style = QApplication::style();
    if (n.compare(QStringLiteral("ok"), Qt::CaseInsensitive) == 0) return style->standardIcon(QStyle::SP_DialogApplyButton);
    if (n.compare(QStringLiteral("no"), Qt::CaseInsensitive) == 0) return style->standardIcon(QStyle::SP_DialogCancelButton);
    for (const char* ext : {".png", ".bmp", ".PNG", ".BMP"}) {
      const QString file = QStringLiteral("bmp/") + n + QLatin1String(ext);
      if (QFile::exists(file)) return QIcon(file);
    }
    return {};
  }
  const Row& cached(int r) const {
    auto it = cache_.find(r);
    if (it != cache_.end()) return it->second;
    if (cache_.size() > 300) cache_.clear();  // only the rows on screen, and a few around them, are kept
    Row& row = cache_[r];
    for (int c = 0; c < columns_; ++c) row.cells.push_back(fromCp1252(source_->cell(r, c)));
    row.marks = source_->marks(r);
    return row;
  }
  GridSource* source_;
  int rows_ = 0, columns_ = 0;
  mutable std::map<int, Row> cache_;
};

}  // namespace fondaco::ui::qt
