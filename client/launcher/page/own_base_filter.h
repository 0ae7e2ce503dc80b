#pragma once
// The search of the IB page over the tree model: an IB stays when its caption holds the
// text (letter case ignored); a folder stays while it holds an IB that stays. An empty text
// shows everything, empty folders too. GUI thread.

#include <QSortFilterProxyModel>

#include <string>

namespace talvenor::client {

class TOwnBaseFilter : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit TOwnBaseFilter(QObject* parent = nullptr);
  void SetText(const QString& text);
  const std::string& Text() const { return text_; }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

 private:
  std::string text_;
};

}  // namespace talvenor::client
