// A dialog built from a template of res/: its controls are made from the
// template's data and placed by converting dialog units with the dialog
// font's metrics, so the window looks the way the template says.  It plays
// the part of the class library's dialog: data exchange, initialisation, the
// OK and Cancel commands, and the application-wide dialog colours.
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QSize>
#include <map>

#include "res/dialog_templates.h"

// The colours every dialog made after this call is drawn in: its background,
// its texts, labels and group boxes.
void SetDialogBkColor(const QColor& background, const QColor& text);
QColor DialogBackgroundColour();
QColor DialogTextColour();

// Recorder texts are 8-bit characters; each byte is shown as the character of
// the same number, so a text goes into a control and back out unchanged.
QString FromBytes(const char* text);
QByteArray ToBytes(const QString& text);

class CDialog : public QDialog {
  Q_OBJECT

 public:
  CDialog(const res::DialogTemplate& dialogTemplate, QWidget* parent);

  // Initialises the dialog and runs it modally until it ends.
  int DoModal();
  // Initialises the dialog and shows it without a modal loop (for pictures of
  // it and for tests that drive it).
  void CreateModeless();

  QWidget* GetDlgItem(int id) const;
  void SetDlgItemText(int id, const QString& text);
  QString GetDlgItemText(int id) const;
  const res::DialogTemplate& dialogTemplate() const { return template_; }

  // A rectangle in dialog units as pixels of this dialog.
  QRect MapDialogRect(int x, int y, int width, int height) const;
  // The font a template names, 8 points at 96 dots per inch being 11 pixels.
  static QFont DialogFont(const res::DialogTemplate& dialogTemplate);
  // Horizontal and vertical base units of a font: its average character width
  // (from the 52 letters) and its height.
  static QSize BaseUnits(const QFont& font);

  void reject() override;

 protected:
  virtual void DoDataExchange() {}
  // Runs the template's initialisation data, then the data exchange.
  virtual bool OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  void Centre();
  void FocusFirstTabStop();

  const res::DialogTemplate& template_;
  std::map<int, QWidget*> items_;
  QSize baseUnits_;
  bool initialised_ = false;
};
