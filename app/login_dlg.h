// The login dialog: asks for a user name and a password when a recorder has
// refused the default credentials.  It only collects the two texts.
#pragma once

#include <QString>

#include "app/template_dialog.h"

class CLoginDlg : public CDialog {
  Q_OBJECT

 public:
  explicit CLoginDlg(QWidget* parent = nullptr);
  ~CLoginDlg() override;

  QString m_strPassword;
  QString m_strUserName;

 protected:
  void DoDataExchange() override;
  void OnOK() override;

 private:
  // Controls to members; false (with the reason shown) when a text cannot be
  // carried by a login.
  bool UpdateData();
};
