#pragma once
// The smile picker: a small popup grid of the smile pictures under the smile button of a
// conversation. A click on a picture reports its smile and closes the popup; Esc or a click
// anywhere else closes it without a choice. The popup deletes itself when it closes. UI
// thread.

#include <QWidget>

class QToolButton;

namespace talvenor::chat {

class TfrmSmiles : public QWidget {
  Q_OBJECT

 public:
  // Opens the picker with its top left corner at the bottom left corner of `anchor`, moved
  // left or up as far as needed to stay on the anchor's screen.
  static TfrmSmiles* Open(QWidget* anchor);

  explicit TfrmSmiles(QWidget* parent = nullptr);

  // The grid's side: the whole square root of the number of smiles, rounded (6 for 36).
  static int Side();
  // The button of smile `index` ("img" + index), or null.
  QToolButton* Button(int index) const;

  // Where a picker of `size` opens under a point, on a screen of `screen`: moved to end at
  // the screen's right or bottom edge where it would reach or pass it.
  static QPoint Placement(QPoint below_left, QSize size, const QRect& screen);

 signals:
  void smileChosen(int index);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

}  // namespace talvenor::chat
