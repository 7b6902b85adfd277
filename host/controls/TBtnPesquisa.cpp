/*
 * Draws the folder button and turns a click into a search. The look-up key is caught by an event
 * filter on the associated control and sent through click(), so key and mouse both reach Click()
 * inside EventGuard::run. There OnClick, when set, replaces the standard search with its before
 * and after events. The hint texts are rebuilt from the associated control and the choice summary
 * whenever either is set.
 */
#include "TBtnPesquisa.h"

#include "Consiste.h"
#include "EventGuard.h"
#include "LookupKey.h"
#include "Pesquisa.h"
#include "TDataSource.h"

#include <QKeyEvent>
#include <QPainter>

namespace {

// The glyph: two 16 × 16 images side by side, an open folder and its disabled look.
QPixmap folderGlyph() {
  QPixmap strip(32, 16);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  auto folder = [&p](int x, QColor paper, QColor edge) {
    p.setPen(edge);
    p.setBrush(paper.darker(115));
    p.drawRect(x + 1, 3, 12, 10);
    p.drawRect(x + 1, 2, 5, 2);
    p.setBrush(paper);
    // The flap reaches x + 15, the last column of a 16-pixel cell: 15 for the first folder and 31
    // for the second, so neither spills into the other's half when searchIcon cuts the strip.
    const QPoint flap[] = {{x + 3, 6}, {x + 15, 6}, {x + 13, 13}, {x + 1, 13}};
    p.drawPolygon(flap, 4);
  };
  folder(0, QColor(250, 215, 90), QColor(120, 90, 20));
  folder(16, QColor(215, 215, 215), QColor(150, 150, 150));
  return strip;
}

QIcon searchIcon() {
  const QPixmap strip = folderGlyph();
  QIcon icon;
  icon.addPixmap(strip.copy(0, 0, 16, 16), QIcon::Normal);
  icon.addPixmap(strip.copy(16, 0, 16, 16), QIcon::Disabled);
  return icon;
}

}  // namespace

TBtnPesquisa::TBtnPesquisa(QWidget* parent) : QToolButton(parent) {
  // Built once, with the first button, and shared by all later ones; a pixmap needs the
  // application object, so it cannot be a namespace constant.
  static const QIcon icon = searchIcon();
  setIcon(icon);
  setIconSize(QSize(16, 16));
  setFocusPolicy(Qt::NoFocus);
  setAutoRaise(false);
  refreshHint();
  connect(this, &QToolButton::clicked, this, [this] { EventGuard::run("TBtnPesquisa.Click", [this] { Click(); }); });
}

void TBtnPesquisa::setAssociate(QWidget* control) {
  if (associate_) associate_->removeEventFilter(this);
  associate_ = control;
  if (associate_) {
    associate_->installEventFilter(this);
    // Said where the key works too: a screen reader on the control hears it there.
    if (associate_->accessibleDescription().isEmpty())
      associate_->setAccessibleDescription(QStringLiteral("Tecla %1 abre a pesquisa.").arg(LookupKey::name()));
  }
  refreshHint();
}

void TBtnPesquisa::setChoiceSummary(const QString& summary) {
  choiceSummary_ = summary;
  refreshHint();
}

void TBtnPesquisa::refreshHint() {
  const QString key = LookupKey::name();
  QString hint = QStringLiteral("Pesquisar (%1)").arg(key);
  // The control's accessible name is read now, so a name given after setAssociate shows up only at
  // the next refresh.
  QString description = associate_ && !associate_->accessibleName().isEmpty()
                            ? QStringLiteral("Tecla %1 em %2 abre a pesquisa.").arg(key, associate_->accessibleName())
                            : QStringLiteral("Tecla %1 abre a pesquisa.").arg(key);
  if (!choiceSummary_.isEmpty()) {
    hint += u'\n' + choiceSummary_;
    description += u' ' + choiceSummary_;
  }
  setToolTip(hint);
  setAccessibleDescription(description);
}

// The button is skipped by Tab, so its key in the associated control is the keyboard's way in.
// A disabled button (the branch list under "Todos") leaves the key alone.
bool TBtnPesquisa::eventFilter(QObject* watched, QEvent* event) {
  if (watched == associate_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == LookupKey::key && key->modifiers() == Qt::NoModifier && isEnabled()) {
      click();
      // True keeps the key from the control itself.
      return true;
    }
  }
  return QToolButton::eventFilter(watched, event);
}

void TBtnPesquisa::Click() {
  if (OnClick) {
    OnClick(this);
    return;
  }
  runSearch();
}

void TBtnPesquisa::runSearch() {
  bool goOn = true;
  if (OnBeforePesq) OnBeforePesq(this, goOn);
  if (!goOn || !DataSource) return;
  // Read after OnBeforePesq, so the handler can still open or replace the data.
  TDataSet* data = DataSource->DataSet();
  if (!data || !data->Active() || data->IsEmpty()) {
    if (associate_) associate_->setFocus(Qt::OtherFocusReason);
    Consiste::MensErro(EmptyError, true);
  }
  // A false result skips OnAfterPesq, which therefore runs only after a completed search.
  if (!Pesquisa::Pesquisar_Plus(DataSource, Title, false, true)) return;
  if (OnAfterPesq) OnAfterPesq(this);
}
