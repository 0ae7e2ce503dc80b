// talvenor-window-shot WINDOW-ID OUT.png: saves what the X window WINDOW-ID (decimal or 0x
// hexadecimal, as xdotool prints it) shows as a PNG file. scripts/screenshots finds the
// windows of the real programs under Xvfb and hands them to this tool.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fputs("Usage: talvenor-window-shot WINDOW-ID OUT.png\n", stderr);
    return 2;
  }
  bool ok = false;
  const WId id = QString::fromLocal8Bit(argv[1]).toULongLong(&ok, 0);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!ok || !screen) {
    std::fprintf(stderr, "talvenor-window-shot: no window %s on this display\n", argv[1]);
    return 1;
  }
  const QPixmap picture = screen->grabWindow(id);
  if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "talvenor-window-shot: cannot save window %s as %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
