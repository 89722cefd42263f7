#include "app/login_dlg.h"

#include <QLineEdit>
#include <cstring>

#include "app/message_box.h"
#include "protocol/protocol.h"

namespace {

QLineEdit* Edit(CDialog* dialog, int id) { return qobject_cast<QLineEdit*>(dialog->GetDlgItem(id)); }

// Credentials go on the wire as the bytes of their UTF-8 text.
void StoreText(char* field, size_t fieldSize, const QByteArray& bytes) {
  std::memset(field, 0, fieldSize);
  std::memcpy(field, bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

CLoginDlg::CLoginDlg(QWidget* parent) : CDialog(res::LoginDialogTemplate(), parent) {}

CLoginDlg::~CLoginDlg() = default;

void CLoginDlg::DoDataExchange() {
  // Members to controls when the dialog opens: both start empty.  The user
  // name takes at most 16 characters, typed or pasted alike.  The password
  // edit takes one character more than a login can carry, so that a longer
  // paste is refused on OK rather than cut to a length that would be sent.
  Edit(this, res::kIdPassword)->setText(m_strPassword);
  Edit(this, res::kIdUserName)->setText(m_strUserName);
  Edit(this, res::kIdUserName)->setMaxLength(kUserNameMax);
  Edit(this, res::kIdPassword)->setMaxLength(kPasswordMax + 1);
}

bool CLoginDlg::UpdateData() {
  const QString password = Edit(this, res::kIdPassword)->text();
  const QString userName = Edit(this, res::kIdUserName)->text();
  if (userName.toUtf8().size() > kUserNameMax) {
    ShowMessage(this, QString("A user name can have at most %1 bytes.").arg(kUserNameMax),
                "Login", MessageIcon::kExclamation);
    Edit(this, res::kIdUserName)->setFocus();
    return false;
  }
  if (password.toUtf8().size() > kPasswordMax) {
    ShowMessage(this,
                QString("A password can have at most %1 characters: a login cannot carry more.")
                    .arg(kPasswordMax),
                "Login", MessageIcon::kExclamation);
    Edit(this, res::kIdPassword)->setFocus();
    return false;
  }
  m_strPassword = password;
  m_strUserName = userName;
  return true;
}

void CLoginDlg::OnOK() {
  // What a login cannot carry keeps the dialog open with both texts as typed.
  if (!UpdateData()) return;
  StoreText(g_targetSettings.userName, sizeof g_targetSettings.userName,
            m_strUserName.toUtf8());
  StoreText(g_targetSettings.password, sizeof g_targetSettings.password,
            m_strPassword.toUtf8());
  // Ends as Cancel does: the caller does not look at the result.
  done(QDialog::Rejected);
}
