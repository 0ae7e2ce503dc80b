#include "client/shell/deploy_window.h"

#include "client/icons/images.h"

namespace talvenor::client {

TfrmDeploy::TfrmDeploy(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfrmDeploy"));
  setWindowTitle(QStringLiteral("Разворачивание информационной базы"));
  setWindowIcon(TDMPic::Picture(TPicture::App));
  const QFontMetrics fm(font());
  resize(fm.averageCharWidth() * 70, fm.height() * 16);
}

}  // namespace talvenor::client
