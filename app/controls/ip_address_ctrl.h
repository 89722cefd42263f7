// An IPv4 address control: four octet fields, left to right, in one frame.
// Qt has none; this one behaves as installers know it from other tools:
// digits only, each field 0 to 255, "." or a third digit moves on to the next
// field, Backspace in an empty field goes back.
#pragma once

#include <QFrame>
#include <QLineEdit>
#include <array>
#include <cstdint>

class CIPAddressCtrl : public QFrame {
  Q_OBJECT

 public:
  explicit CIPAddressCtrl(QWidget* parent = nullptr);

  // Every field becomes blank.
  void ClearAddress();
  // True only when all four fields are blank.
  bool IsBlank() const;
  // From a 32-bit address whose most significant byte is the first octet.
  void SetAddress(uint32_t address);
  // The four octets, leftmost first; a blank field reads 0.  Returns the
  // number of fields that are not blank.
  int GetAddress(uint8_t& first, uint8_t& second, uint8_t& third, uint8_t& fourth) const;
  // Gives the keyboard focus to field n (0 is the leftmost) with its text selected.
  void SetFieldFocus(int field);

  QLineEdit* field(int n) const { return fields_[static_cast<size_t>(n)]; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void OnFieldEdited(int n);
  void LayoutFields();
  void UpdateColours();

  std::array<QLineEdit*, 4> fields_{};
  std::array<QWidget*, 3> dots_{};
};
