// The file list: one full path per row, in the order added. It is the list of
// files the next run works through; it keeps nothing else per entry and is
// never saved. Window thread only.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <vector>

namespace quillmere {

class FileListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  // Appends one row holding the path exactly as given; no check of any kind.
  void Append(const QString& path);
  // Appends many rows in one insertion, so that a large batch costs one view
  // update instead of one per row.
  void Append(const QStringList& paths);
  void RemoveAt(int row);
  void Clear();

  int Count() const { return static_cast<int>(paths_.size()); }
  // Row is 0-based and must be valid.
  const QString& PathAt(int row) const { return paths_[static_cast<size_t>(row)]; }
  QStringList Paths() const;

  // The one column; until it is added the list shows no column at all.
  void AddColumn(const QString& header);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<QString> paths_;
  QString header_;
  bool has_column_ = false;
};

// The list control: a flat, one-column report view that tells its owner about
// every double-click on its rows area, on an entry or not.
class FileListView : public QTreeView {
  Q_OBJECT

 public:
  explicit FileListView(QWidget* parent = nullptr);

 signals:
  void DoubleClicked();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace quillmere
