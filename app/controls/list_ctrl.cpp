/*
 * Gives a QTreeWidget the row-and-column interface of a classic list view. Rows are top-level
 * items addressed by index, and the selection lives in the items themselves, so the state methods
 * read and write it there. The mouse handlers pass each event to the base class before they report
 * a left click or double-click, so a connected handler finds the selection already updated.
 */
#include "app/controls/list_ctrl.h"

#include <QHeaderView>
#include <QMouseEvent>

CListCtrl::CListCtrl(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(0);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSortingEnabled(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setAllColumnsShowFocus(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  header()->setSectionsClickable(false);
  header()->setSectionsMovable(false);
  header()->setStretchLastSection(false);
  header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setHeaderLabels({});
}

void CListCtrl::SetExtendedStyle(unsigned style) {
  extendedStyle_ = style;
  const bool fullRow = (style & LVS_EX_FULLROWSELECT) != 0;
  setSelectionBehavior(fullRow ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  setAllColumnsShowFocus(fullRow);
}

// Only the headings are shifted; the texts of existing rows keep their column index. Columns
// therefore go in before the rows. A position past the end appends.
void CListCtrl::InsertColumn(int position, const QString& heading, int width) {
  QStringList labels;
  for (int c = 0; c < columnCount(); ++c) labels << headerItem()->text(c);
  if (position > labels.size()) position = static_cast<int>(labels.size());
  labels.insert(position, heading);
  setColumnCount(static_cast<int>(labels.size()));
  setHeaderLabels(labels);
  for (int c = 0; c < columnCount(); ++c) headerItem()->setTextAlignment(c, Qt::AlignLeft);
  setColumnWidth(position, width);
}

void CListCtrl::DeleteAllItems() { clear(); }

int CListCtrl::InsertItem(int index) {
  // Any index outside the list appends, so the caller should use the returned index and not the
  // one it passed.
  if (index < 0 || index > topLevelItemCount()) index = topLevelItemCount();
  auto* item = new QTreeWidgetItem();
  // Leaves out the editable, drag and drop flags a new item has by default.
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  insertTopLevelItem(index, item);
  return index;
}

void CListCtrl::SetItemText(int row, int column, const QString& text) {
  if (QTreeWidgetItem* item = topLevelItem(row)) item->setText(column, text);
}

QString CListCtrl::GetItemText(int row, int column) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item ? item->text(column) : QString();
}

int CListCtrl::GetItemCount() const { return topLevelItemCount(); }

int CListCtrl::GetTopIndex() const {
  // Asks which item lies just inside the viewport's top left corner; a row scrolled partly out
  // still counts as the top one.
  const QModelIndex top = indexAt(QPoint(1, 1));
  return top.isValid() ? top.row() : 0;
}

unsigned CListCtrl::GetItemState(int row, unsigned mask) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  unsigned state = (item && item->isSelected()) ? LVIS_SELECTED : 0;
  return state & mask;
}

// As in a list view, mask names the flags to change and state gives their new values; without
// LVIS_SELECTED in mask nothing happens. Selecting also makes the row current, while deselecting
// leaves the current item where it is.
void CListCtrl::SetItemState(int row, unsigned state, unsigned mask) {
  QTreeWidgetItem* item = topLevelItem(row);
  if (!item || !(mask & LVIS_SELECTED)) return;
  if (state & LVIS_SELECTED) {
    setCurrentItem(item);
    item->setSelected(true);
  } else {
    item->setSelected(false);
  }
}

int CListCtrl::GetSelectedRow() const {
  for (int row = 0; row < topLevelItemCount(); ++row) {
    if (topLevelItem(row)->isSelected()) return row;
  }
  return -1;
}

QRect CListCtrl::RowRect(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  if (!item) return {};
  // The item's own rectangle need not span the list, so it is widened to the viewport. QRect's
  // right edge is inclusive, hence the - 1.
  QRect rect = visualItemRect(item);
  rect.setLeft(0);
  rect.setRight(viewport()->width() - 1);
  return rect;
}

void CListCtrl::mousePressEvent(QMouseEvent* event) {
  // A press below the rows takes the selection away, as a list view does.
  if (event->button() == Qt::LeftButton && !indexAt(event->position().toPoint()).isValid()) {
    clearSelection();
  }
  QTreeWidget::mousePressEvent(event);
}

void CListCtrl::mouseReleaseEvent(QMouseEvent* event) {
  QTreeWidget::mouseReleaseEvent(event);
  // No row is looked up here, so a click below the rows is reported as well.
  if (event->button() == Qt::LeftButton) emit clicked();
}

// Qt delivers press, release, double-click, release, so the handlers of clicked() normally run
// both before and after doubleClicked().
void CListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidget::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) emit doubleClicked();
}
