// The Qt model of a framework grid: rows and cells asked of the grid source when painted, a few hundred
// rows kept until the next reset.
#pragma once

#include <QAbstractTableModel>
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
  QVariant data(const QModelIndex& index, int role) const override {
    if (index.isValid() && index.row() >= rows_) return {};
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) return {};
    auto& row = cache_[index.row()];
    if (row.empty()) {
      if (cache_.size() > 300) {
        cache_.clear();
        return data(index, role);
      }
      for (int c = 0; c < columns_; ++c) row.push_back(fromCp1252(source_->cell(index.row(), c)));
    }
    return index.column() < static_cast<int>(row.size()) ? row[static_cast<size_t>(index.column())] : QVariant();
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole || o != Qt::Horizontal) return QAbstractTableModel::headerData(section, o, role);
    return fromCp1252(source_->heading(section));
  }
  void reset() {
    beginResetModel();
    rows_ = source_->rowCount();
    columns_ = source_->columnCount();
    cache_.clear();
    endResetModel();
  }

 private:
  GridSource* source_;
  int rows_ = 0, columns_ = 0;
  mutable std::map<int, std::vector<QString>> cache_;
};

}  // namespace fondaco::ui::qt
