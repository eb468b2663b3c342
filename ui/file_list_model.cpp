// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/file_list_model.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyleOptionViewItem>
#include <QToolTip>
#include <QUrl>
#include <algorithm>

namespace quillmere {

void FileListModel::Append(const QString& path) {
  const int row = Count();
  beginInsertRows({}, row, row);
  paths_.push_back(path);
  endInsertRows();
}

void FileListModel::Append(const QStringList& paths) {
  if (paths.isEmpty()) return;
  const int first = Count();
  beginInsertRows({}, first, first + static_cast<int>(paths.size()) - 1);
  paths_.insert(paths_.end(), paths.begin(), paths.end());
  endInsertRows();
}

void FileListModel::RemoveAt(int row) {
  if (row < 0 || row >= Count()) return;
  beginRemoveRows({}, row, row);
  paths_.erase(paths_.begin() + row);
  endRemoveRows();
}

void FileListModel::SetPathAt(int row, const QString& path) {
  paths_[static_cast<size_t>(row)] = path;
  const QModelIndex changed = index(row, 0);
  emit dataChanged(changed, changed, {Qt::DisplayRole});
}

void FileListModel::Clear() {
  if (paths_.empty()) return;
  beginResetModel();
  paths_.clear();
  endResetModel();
}

QStringList FileListModel::Paths() const {
  QStringList paths;
  paths.reserve(Count());
  for (const QString& path : paths_) paths.append(path);
  return paths;
}

void FileListModel::AddColumn(const QString& header) {
  if (has_column_) {
    header_ = header;
    emit headerDataChanged(Qt::Horizontal, 0, 0);
    return;
  }
  beginInsertColumns({}, 0, 0);
  header_ = header;
  has_column_ = true;
  endInsertColumns();
}

int FileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

int FileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || !has_column_ ? 0 : 1;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count()) return {};
  if (role == Qt::DisplayRole) return PathAt(index.row());
  return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole && has_column_) {
    return header_;
  }
  return {};
}

FileListView::FileListView(QWidget* parent) : QTreeView(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The column keeps its own width; dragging the divider to the right widens
  // it so that long paths show in full.
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  // The file name at the end says most about an entry; its folders are
  // shortened first.
  setTextElideMode(Qt::ElideMiddle);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDropIndicatorShown(false);
  setDragEnabled(false);
  viewport()->setMouseTracking(true);
}

QModelIndex FileListView::EntryAt(const QPoint& at) const {
  if (!viewport()->rect().contains(at) || header()->count() == 0) return {};
  // The one column may be narrower than the list, or scrolled to the left:
  // ask at a point that lies inside it.
  const int inside_column = std::max(0, columnViewportPosition(0));
  return indexAt(QPoint(inside_column, at.y()));
}

void FileListView::mousePressEvent(QMouseEvent* event) {
  emit MouseDown();
  QTreeView::mousePressEvent(event);
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
  // With a button held, the view's own handling would move the selection
  // and scroll at the edges: reordering does both its own way.
  if (event->buttons() == Qt::NoButton) QTreeView::mouseMoveEvent(event);
  emit MouseMoved(event->position().toPoint());
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
  QTreeView::mouseReleaseEvent(event);
  emit MouseUp();
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeView::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) emit DoubleClicked();
}

void FileListView::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (modifiers == Qt::AltModifier &&
      (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
    emit MoveKeyPressed(event->key() == Qt::Key_Up ? -1 : 1);
    event->accept();
    return;
  }
  if (modifiers == Qt::NoModifier && event->key() == Qt::Key_Delete) {
    emit DeleteKeyPressed();
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

bool FileListView::ShowsShortened(const QModelIndex& entry) const {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(entry);
  option.text = entry.data(Qt::DisplayRole).toString();
  option.features |= QStyleOptionViewItem::HasDisplay;
  const QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
  // The style keeps a margin on each side of the text.
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, this) + 1;
  return option.fontMetrics.horizontalAdvance(option.text) > text.width() - 2 * margin;
}

bool FileListView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex entry = EntryAt(help->pos());
    if (entry.isValid() && ShowsShortened(entry)) {
      QToolTip::showText(help->globalPos(), entry.data(Qt::DisplayRole).toString(), viewport(),
                         visualRect(entry));
      return true;
    }
  }
  return QTreeView::viewportEvent(event);
}

QStringList DroppedLocalPaths(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  QStringList paths;
  for (const QUrl& url : data->urls()) {
    // A web address dragged along with files cannot be listed; the files can.
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) continue;
    paths.append(url.toLocalFile());
  }
  return paths;
}

bool FileListView::Takes(const QMimeData* mime) const {
  return drops_accepted_ && !DroppedLocalPaths(mime).isEmpty();
}

// The item view's own drag handling would ask the model, which takes no
// drops, and refuse everything: the list decides here instead.
void FileListView::dragEnterEvent(QDragEnterEvent* event) {
  if (Takes(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void FileListView::dragMoveEvent(QDragMoveEvent* event) {
  if (Takes(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void FileListView::dropEvent(QDropEvent* event) {
  if (!Takes(event->mimeData())) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  emit FilesDropped(DroppedLocalPaths(event->mimeData()));
}

}  // namespace quillmere
