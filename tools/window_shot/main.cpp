// talvenor-window-shot WINDOW-ID OUT.png [WxH+X+Y]: saves what the X window WINDOW-ID
// (decimal or 0x hexadecimal, as xdotool prints it) shows as a PNG file, or only the given
// part of it; WINDOW-ID "root" is the whole screen. scripts/screenshots finds the windows of
// the real programs under Xvfb and hands them to this tool; a part of the screen catches a
// menu beside its window.

#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 3 && argc != 4) {
    std::fputs("Usage: talvenor-window-shot WINDOW-ID OUT.png [WxH+X+Y]\n", stderr);
    return 2;
  }
  int x = 0, y = 0, w = -1, h = -1;
  if (argc == 4) {
    const auto m = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)$"))
                       .match(QString::fromLocal8Bit(argv[3]));
    if (!m.hasMatch()) {
      std::fprintf(stderr, "talvenor-window-shot: not a part WxH+X+Y: %s\n", argv[3]);
      return 2;
    }
    w = m.captured(1).toInt();
    h = m.captured(2).toInt();
    x = m.captured(3).toInt();
    y = m.captured(4).toInt();
  }
  // "root": the whole screen.
  bool ok = std::strcmp(argv[1], "root") == 0;
  const WId id = ok ? 0 : QString::fromLocal8Bit(argv[1]).toULongLong(&ok, 0);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!ok || !screen) {
    std::fprintf(stderr, "talvenor-window-shot: no window %s on this display\n", argv[1]);
    return 1;
  }
  const QPixmap picture = screen->grabWindow(id, x, y, w, h);
  if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "talvenor-window-shot: cannot save window %s as %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
