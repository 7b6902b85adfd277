#pragma once

#include <QComboBox>

#include <functional>

class QPainter;

enum TOwnerDrawStateFlag : int { odSelected = 1, odDisabled = 2, odFocused = 4, odComboBoxEdit = 8 };
using TOwnerDrawState = int;

// A combo box whose owner draws every item: the edit part and each line of the drop-down list,
// on every repaint. The drawing handler paints on Canvas().
class TOwnerDrawComboBox : public QComboBox {
  Q_OBJECT

 public:
  using DrawItemHandler = std::function<void(TOwnerDrawComboBox* control, int index, const QRect& rect, TOwnerDrawState state)>;

  explicit TOwnerDrawComboBox(QWidget* parent = nullptr);

  DrawItemHandler OnDrawItem;

  QString Text() const { return currentText(); }
  // The painter of the item being drawn; nullptr outside a drawing handler.
  QPainter* Canvas() const { return canvas_; }

  // Runs the drawing handler for one item on the given painter (the list's delegate and
  // paintEvent come through here).
  void drawItem(QPainter* painter, int index, const QRect& rect, TOwnerDrawState state);

  // The drop-down list gets its drawing delegate when it first opens: installing it earlier would
  // build the list and its popup with the screen, which the first paint does not show.
  void showPopup() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPainter* canvas_ = nullptr;
  bool listDelegateInstalled_ = false;
};
