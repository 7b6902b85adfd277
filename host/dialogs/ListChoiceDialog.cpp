/*
 * Lets the user check any number of rows of a data set and hands back the keys of the checked
 * ones. The table model holds the filter, the rows read and the checks; the dialog wires the
 * filter line and the two mark buttons to it and asks it for the result. The private table class
 * adds the keyboard work: toggling the current row and a type-ahead search that can make the model
 * read further rows. Both the dialog and the table supply a first current row when focus reaches
 * the list without one.
 */
#include "ListChoiceDialog.h"

#include "DataSetTableModel.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The list of the dialog, worked from the keyboard: Space checks or unchecks the current row,
// typing the start of any column's text goes to the next row that shows it, and Enter is left
// to the dialog, which confirms the rows checked as they stand.
class ChoiceTable : public QTableView {
 public:
  using QTableView::QTableView;

  // Acts on column 0 whichever column is current, because the check boxes stand there. Without a
  // current row it does nothing.
  void toggleCurrentRow() {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return;
    const QModelIndex box = model()->index(current.row(), 0);
    const bool on = model()->data(box, Qt::CheckStateRole).toInt() == Qt::Checked;
    model()->setData(box, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  }

  // Starts near the current row, wraps round at the end of the list and has the model read on
  // while no loaded row matches. When nothing matches, the current row stays where it was.
  void keyboardSearch(const QString& search) override {
    if (search.isEmpty()) return;
    const bool goingOn = typingGoesOn();
    // With "fi" typed and "l" following in time the search is for "fil"; after a pause it is for
    // "l" alone.
    typed_ = goingOn ? typed_ + search : search;
    typing_.start();
    const int start = currentIndex().isValid() ? currentIndex().row() : 0;
    // A new first letter looks from the next row on, so pressing it again walks its rows.
    const int from = goingOn || !currentIndex().isValid() ? start : start + 1;
    // The row count is asked again at every turn because fetchMore can change it. The loop has no
    // bound of its own: it ends on a match or when the model has nothing more to fetch.
    for (int step = 0;; ++step) {
      const int rows = model()->rowCount();
      if (step >= rows) {
        if (!model()->canFetchMore({})) return;
        model()->fetchMore({});
        continue;
      }
      // With 10 rows loaded and from at 7, steps 0 to 9 visit rows 7, 8, 9 and then 0 to 6. The
      // remainder also brings from back to row 0 when the current row is the last one.
      const int row = (from + step) % rows;
      if (!rowStartsWith(row, typed_)) continue;
      // Staying in the current column keeps the list from jumping sideways on a match.
      const QModelIndex found = model()->index(row, currentIndex().isValid() ? currentIndex().column() : 0);
      selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      scrollTo(found);
      return;
    }
  }

 protected:
  // The order of the tests matters: a space is first offered to a running search, and only
  // otherwise toggles the row.
  void keyPressEvent(QKeyEvent* event) override {
    const bool space = event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier;
    // A blank typed in the middle of a name ("filial r") goes on with the search.
    if (space && typingGoesOn()) {
      keyboardSearch(event->text());
      return;
    }
    // The event is accepted and not passed on, so the base view does not act on the same key.
    if (space || (event->key() == Qt::Key_Select && event->modifiers() == Qt::NoModifier)) {
      toggleCurrentRow();
      event->accept();
      return;
    }
    if (event->text().isEmpty() || !event->text().at(0).isPrint()) typing_.invalidate();  // arrows end a search
    // The base view moves the current row and hands printable keys to keyboardSearch, which is why
    // those leave the timer running.
    QTableView::keyPressEvent(event);
  }

  void focusInEvent(QFocusEvent* event) override {
    QTableView::focusInEvent(event);
    // Arriving by keyboard on a list without a current row: the first row is current and shown so.
    if (!currentIndex().isValid() && model()->rowCount() > 0)
      selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

 private:
  // isValid() is tested first because elapsed() has no meaning on a timer that was never started
  // or was invalidated.
  bool typingGoesOn() const { return typing_.isValid() && typing_.elapsed() < QApplication::keyboardInputInterval(); }

  // Letter case is ignored but accents count: "sao" does not find "São Paulo".
  bool rowStartsWith(int row, const QString& text) const {
    for (int column = 0; column < model()->columnCount(); ++column)
      if (model()->index(row, column).data().toString().startsWith(text, Qt::CaseInsensitive)) return true;
    return false;
  }

  QString typed_;
  QElapsedTimer typing_;
};

}  // namespace

ListChoiceDialog::ListChoiceDialog(TDataSet* dataSet, const QString& keyField, const QString& title, const QString& subtitle,
                                   const QStringList& checked, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("dlgPesquisaLista"));
  setWindowTitle(title.isEmpty() ? QStringLiteral("Seleção") : title);
  resize(480, 420);

  model_ = new DataSetTableModel(dataSet, true, this);
  model_->setCheckable(keyField, checked);

  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(subtitle.isEmpty() ? QStringLiteral("Marque os itens desejados:") : subtitle, this);
  heading->setObjectName(QStringLiteral("lblSubtitulo"));
  filter_ = new QLineEdit(this);
  filter_->setObjectName(QStringLiteral("edtFiltro"));
  filter_->setAccessibleName(QStringLiteral("Procurar"));
  filter_->setPlaceholderText(QStringLiteral("Procurar"));

  table_ = new ChoiceTable(this);
  table_->setObjectName(QStringLiteral("grdLista"));
  table_->setAccessibleName(windowTitle());
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->setDefaultSectionSize(20);
  // Tab leaves the table instead of walking its cells, so the buttons can be reached from the
  // keyboard.
  table_->setTabKeyNavigation(false);

  auto* all = new QPushButton(QStringLiteral("Marcar &todos"), this);
  all->setObjectName(QStringLiteral("btnTodos"));
  auto* none = new QPushButton(QStringLiteral("&Desmarcar todos"), this);
  none->setObjectName(QStringLiteral("btnNenhum"));
  auto* marks = new QHBoxLayout;
  marks->addWidget(all);
  marks->addWidget(none);
  marks->addStretch();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
  layout->addWidget(heading);
  layout->addWidget(filter_);
  layout->addWidget(table_);
  layout->addLayout(marks);
  layout->addWidget(buttons);

  connect(filter_, &QLineEdit::textChanged, model_, &DataSetTableModel::setFilter);
  // Both buttons act on the rows the filter keeps, not on the whole data set, and read it to its
  // end to do so.
  connect(all, &QPushButton::clicked, this, [this] { model_->setAllChecked(true); });
  connect(none, &QPushButton::clicked, this, [this] { model_->setAllChecked(false); });
  filter_->installEventFilter(this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // An untouched filter line emits no textChanged, so the model gets its first, empty filter
  // directly.
  model_->setFilter(QString());
  filter_->setFocus();
}

// Not a plain getter: the model may first read more rows to place checked keys it has not met yet.
QStringList ListChoiceDialog::checkedKeys() const { return model_->checkedKeys(); }

// Down in the filter line goes on into the list, where Space checks.
bool ListChoiceDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filter_ && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down) {
    table_->setFocus(Qt::TabFocusReason);
    if (!table_->currentIndex().isValid() && model_->rowCount() > 0)
      table_->selectionModel()->setCurrentIndex(model_->index(0, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Returning true keeps the key from the line edit, which has lost the focus by now.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
