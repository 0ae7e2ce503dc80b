#include "client/launcher/page/own_base_filter.h"

#include "client/launcher/own_base_tree.h"
#include "client/launcher/page/own_base_model.h"

namespace talvenor::client {

TOwnBaseFilter::TOwnBaseFilter(QObject* parent) : QSortFilterProxyModel(parent) {
  // A folder is kept by the IBs below it, never by its own caption.
  setRecursiveFilteringEnabled(true);
}

void TOwnBaseFilter::SetText(const QString& text) {
  const std::string t = text.toStdString();
  if (t == text_) return;
  text_ = t;
  invalidateFilter();
}

bool TOwnBaseFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
  if (text_.empty()) return true;
  const QModelIndex i = sourceModel()->index(row, 0, parent);
  if (i.data(TOwnBaseModel::FolderRole).toBool()) return false;
  return launcher::CaptionMatches(i.data(Qt::DisplayRole).toString().toStdString(), text_);
}

}  // namespace talvenor::client
