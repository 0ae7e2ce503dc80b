#pragma once
// The window of "-file": "Разворачивание информационной базы", shown instead of signing in.
// The program ends when it closes.

#include <QDialog>

namespace talvenor::client {

class TfrmDeploy : public QDialog {
 public:
  explicit TfrmDeploy(QWidget* parent = nullptr);
};

}  // namespace talvenor::client
