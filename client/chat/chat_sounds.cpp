#include "client/chat/chat_sounds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace talvenor::chat {

namespace {

QString ResourceOf(TChatSound sound) {
  return QStringLiteral(":/chat-sounds/%1.wav").arg(QString::fromLatin1(SoundName(sound)));
}

}  // namespace

const char* SoundName(TChatSound sound) {
  switch (sound) {
    case TChatSound::MsgIn: return "MSG_IN";
    case TChatSound::MsgSend: return "MSG_SEND";
  }
  return "";
}

QByteArray SoundWav(TChatSound sound) {
  QFile f(ResourceOf(sound));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString TSystemSounds::SoundFile(TChatSound sound) {
  QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (base.isEmpty()) base = QDir::tempPath();
  const QString dir = base + QStringLiteral("/talvenor-sounds");
  const QString path =
      dir + QLatin1Char('/') + QString::fromLatin1(SoundName(sound)) + QStringLiteral(".wav");
  const QByteArray wav = SoundWav(sound);
  if (wav.isEmpty()) return {};
  // Written again when it differs in size: another version of the program left its own.
  if (QFileInfo(path).size() == wav.size()) return path;
  if (!QDir().mkpath(dir)) return {};
  QFile::setPermissions(dir,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(wav) != wav.size() || !out.commit()) return {};
  return path;
}

void TSystemSounds::Play(TChatSound sound) {
  if (!looked_up_) {
    looked_up_ = true;
    for (const char* name : {"pw-play", "paplay", "aplay"}) {
      player_ = QStandardPaths::findExecutable(QString::fromLatin1(name));
      if (!player_.isEmpty()) break;
    }
  }
  if (player_.isEmpty()) return;
  const QString file = SoundFile(sound);
  if (file.isEmpty()) return;
  QStringList args;
  if (QFileInfo(player_).fileName() == QStringLiteral("aplay")) args << QStringLiteral("-q");
  args << file;
  QProcess p;
  p.setProgram(player_);
  p.setArguments(args);
  p.setStandardInputFile(QProcess::nullDevice());
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.startDetached();
}

}  // namespace talvenor::chat
