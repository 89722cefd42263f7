// A report-style list: columns of fixed widths, one row per item, single
// selection shown also without focus, no sorting.  Rows are addressed by
// index as the handlers expect, and a click anywhere in the list, on a row or
// below the rows, is reported, as is a double-click.
#pragma once

#include <QTreeWidget>

// Row state flags.
constexpr unsigned LVIS_SELECTED = 0x0002;
// Extended list style.
constexpr unsigned LVS_EX_FULLROWSELECT = 0x0020;

class CListCtrl : public QTreeWidget {
  Q_OBJECT

 public:
  explicit CListCtrl(QWidget* parent = nullptr);

  void SetExtendedStyle(unsigned style);
  unsigned GetExtendedStyle() const { return extendedStyle_; }
  // Left-aligned column at position, with its heading and width in pixels.
  void InsertColumn(int position, const QString& heading, int width);
  void DeleteAllItems();
  // Inserts an empty row at index (at most the row count); returns its index.
  int InsertItem(int index);
  void SetItemText(int row, int column, const QString& text);
  QString GetItemText(int row, int column) const;
  int GetItemCount() const;
  // The topmost visible row; 0 when the list is empty.
  int GetTopIndex() const;
  // The state flags of row among mask.
  unsigned GetItemState(int row, unsigned mask) const;
  void SetItemState(int row, unsigned state, unsigned mask);
  // The selected row wherever it is, scrolled out of view or not; -1 for none.
  int GetSelectedRow() const;
  // The rectangle of a row in the list's viewport.
  QRect RowRect(int row) const;

 signals:
  void clicked();        // a left click in the list
  void doubleClicked();  // a left double-click in the list

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  unsigned extendedStyle_ = 0;
};
