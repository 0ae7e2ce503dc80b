#include "client/remote/ui/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "client/remote/desktop/clipboard_data.h"

namespace talvenor::remote {

void TQtClipboard::Read(std::function<void(std::string data)> done) {
  ui_([done = std::move(done)] {
    std::vector<TClipFormat> formats;
    size_t total = 0;
    if (const QMimeData* md = QGuiApplication::clipboard()->mimeData()) {
      for (const QString& name : md->formats()) {
        // Qt's own bookkeeping formats mean nothing to the peer.
        if (name.startsWith(QLatin1String("application/x-qt"))) continue;
        const QByteArray data = md->data(name);
        if (formats.size() >= kMaxClipboardFormats || total + data.size() > kMaxClipboardBytes)
          break;
        total += data.size();
        formats.push_back({name.toStdString(), 0, data.toStdString()});
      }
    }
    done(formats.empty() ? std::string() : EncodeClipboard(formats));
  });
}

void TQtClipboard::Write(std::string data) {
  ui_([data = std::move(data)] {
    QClipboard* cb = QGuiApplication::clipboard();
    bool ok = false;
    const std::vector<TClipFormat> formats = DecodeClipboard(data, ok);
    if (!ok || formats.empty()) {
      cb->clear();
      return;
    }
    auto* md = new QMimeData;
    for (const TClipFormat& f : formats)
      if (!f.Name.empty())
        md->setData(QString::fromStdString(f.Name), QByteArray::fromStdString(f.Data));
    cb->setMimeData(md);
  });
}

}  // namespace talvenor::remote
