#pragma once
// The chat's two short sounds: "MSG_IN" when a message arrives while its conversation is not
// in front, "MSG_SEND" when the user sends one. Playing never waits and never fails loudly:
// without a player program or a sound device the chat is simply silent. UI thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace talvenor::chat {

enum class TChatSound { MsgIn, MsgSend };

// "MSG_IN", "MSG_SEND".
const char* SoundName(TChatSound sound);
// The sound as WAV data (16-bit mono), from the program's resources.
QByteArray SoundWav(TChatSound sound);

class IChatSounds {
 public:
  virtual ~IChatSounds() = default;
  virtual void Play(TChatSound sound) = 0;
};

// Plays through the desktop's sound service: the first of pw-play (PipeWire), paplay
// (PulseAudio) and aplay (ALSA) found on PATH, started detached on the sound's WAV file,
// which is written once into the user's runtime folder. The player is looked up at the first
// sound; a failed start or a player that finds no device is ignored.
class TSystemSounds : public IChatSounds {
 public:
  void Play(TChatSound sound) override;

 private:
  // The WAV file of `sound`, written when missing; empty when it cannot be written.
  QString SoundFile(TChatSound sound);

  bool looked_up_ = false;
  QString player_;  // empty: no player, silent
};

}  // namespace talvenor::chat
