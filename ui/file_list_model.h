// SPDX-License-Identifier: GPL-3.0-or-later
// The file list: one full path per row, in the order added. It is the list of
// files the next run works through; it keeps nothing else per entry and is
// never saved. Window thread only.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <vector>

class QMimeData;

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
  // Gives the row a new text; the row stays where it is. Row must be valid.
  void SetPathAt(int row, const QString& path);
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

// The local paths that drag data carries, in the drag source's order: the
// local files and folders of its list of URLs (text/uri-list). Anything else
// in the list (a web address) is left out, since it could not be listed.
// Empty for data without such a list, or with no local file in it.
QStringList DroppedLocalPaths(const QMimeData* data);

// The list control: a flat, one-column report view that tells its owner about
// every double-click on its rows area, on an entry or not, about files and
// folders dropped on it, about presses, moves and releases of the mouse for
// reordering by dragging, and about the keys that reorder and remove from
// the keyboard. Moving a pressed entry never starts a drag-and-drop of its
// own and never scrolls by itself: the owner decides. A path too long for
// the column is shortened in the middle, so that its file name shows.
class FileListView : public QTreeView {
  Q_OBJECT

 public:
  explicit FileListView(QWidget* parent = nullptr);

  // While off, every drop is refused with the no-drop pointer. While on, a
  // drop is taken when it carries at least one local file or folder.
  void SetDropsAccepted(bool accepted) { drops_accepted_ = accepted; }

  // The entry whose row lies under `at` (rows-area coordinates), wherever
  // along the row; invalid outside the rows area and below the last entry.
  QModelIndex EntryAt(const QPoint& at) const;

 signals:
  // Any button pressed on the rows area, before the press selects anything.
  void MouseDown();
  // The pointer moved over the rows area (or, while a button is held, anywhere),
  // in the rows area's coordinates.
  void MouseMoved(const QPoint& at);
  void MouseUp();
  void DoubleClicked();
  // Alt+Up (-1) or Alt+Down (+1): the selected entry is to move one place.
  void MoveKeyPressed(int step);
  // Delete: the selected entry is to go.
  void DeleteKeyPressed();
  // Local files and folders dropped on the list, in the drag source's order.
  void FilesDropped(const QStringList& local_paths);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Over an entry too long for its column, the hint gives way to the entry's
  // full path.
  bool viewportEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool Takes(const QMimeData* mime) const;
  // True when the entry's text does not fit its row and shows shortened.
  bool ShowsShortened(const QModelIndex& entry) const;

  bool drops_accepted_ = true;
};

}  // namespace quillmere
