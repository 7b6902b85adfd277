/*
 * Routes the closed combo's edit part and the lines of its list through drawItem(), so one handler
 * paints both and tells them apart by the state flags. Without a handler the items stay undrawn.
 */
#include "TOwnerDrawComboBox.h"

#include "EventGuard.h"

#include <QAbstractItemView>
#include <QStylePainter>
#include <QStyledItemDelegate>

namespace {
class OwnerDrawDelegate : public QStyledItemDelegate {
 public:
  // The combo is also the parent, so it outlives the delegate's use of the pointer.
  explicit OwnerDrawDelegate(TOwnerDrawComboBox* combo) : QStyledItemDelegate(combo), combo_(combo) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    TOwnerDrawState state = 0;
    if (option.state & QStyle::State_Selected) state |= odSelected;
    if (option.state & QStyle::State_HasFocus) state |= odFocused;
    if (!(option.state & QStyle::State_Enabled)) state |= odDisabled;
    combo_->drawItem(painter, index.row(), option.rect, state);
  }

 private:
  TOwnerDrawComboBox* combo_;
};
}  // namespace

TOwnerDrawComboBox::TOwnerDrawComboBox(QWidget* parent) : QComboBox(parent) {}

void TOwnerDrawComboBox::showPopup() {
  if (!listDelegateInstalled_) {
    setItemDelegate(new OwnerDrawDelegate(this));
    listDelegateInstalled_ = true;
  }
  QComboBox::showPopup();
}

void TOwnerDrawComboBox::drawItem(QPainter* painter, int index, const QRect& rect, TOwnerDrawState state) {
  if (!OnDrawItem) return;
  // Lent to the handler for this one call; the painter belongs to the caller and must not be kept.
  canvas_ = painter;
  EventGuard::run("OnDrawItem", [&] { OnDrawItem(this, index, rect, state); });
  canvas_ = nullptr;
}

void TOwnerDrawComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // With text and icon removed, the style draws the frame and arrow and leaves the content to the
  // handler.
  option.currentText.clear();
  option.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect edit = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  TOwnerDrawState state = odComboBoxEdit;
  // A focused, enabled combo passes 8 + 4 + 1 = 13.
  if (hasFocus()) state |= odFocused | odSelected;
  if (!isEnabled()) state |= odDisabled;
  // The index is -1 when nothing is chosen, so a handler must check it before asking for the
  // item's text.
  drawItem(&painter, currentIndex(), edit, state);
}
