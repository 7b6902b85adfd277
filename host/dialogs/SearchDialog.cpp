/*
 * Lets the user pick one row of a data set by filtering, sorting and moving through a list. Filter
 * text goes to the model at once when rows are matched in memory, or through a single-shot timer
 * when the data set does the searching. Sorting, choosing and the movement keys first flush a
 * filter still waiting in that timer, so they work on the list for the text as typed. Each filter
 * or sort ends in showOutcome(), which picks the first row and updates the message line.
 */
#include "SearchDialog.h"

#include "DataSetTableModel.h"
#include "RefinedStatement.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Gives "Nome (crescente)" for the label "Nome" in ascending order. Both values go into one arg()
// call, so a label that itself holds "%2" is not filled in again.
QString orderText(const QString& label, Qt::SortOrder order) {
  return QStringLiteral("%1 (%2)").arg(label,
                                       order == Qt::AscendingOrder ? QStringLiteral("crescente") : QStringLiteral("decrescente"));
}

}  // namespace

SearchDialog::SearchDialog(TDataSet* dataSet, const QString& title, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dlgPesquisa"));
  const QString caption = title.isEmpty() ? QStringLiteral("Pesquisa") : title;
  setWindowTitle(caption);
  setAccessibleName(caption);
  resize(560, 440);

  auto* layout = new QVBoxLayout(this);
  auto* filterLabel = new QLabel(QStringLiteral("&Procurar:"), this);
  filter_ = new QLineEdit(this);
  filter_->setObjectName(QStringLiteral("edtFiltro"));
  filter_->setAccessibleName(QStringLiteral("Procurar"));
  filter_->setAccessibleDescription(
      QStringLiteral("Parte do código ou do nome, sem distinguir maiúsculas nem acentos. Setas movem na lista, "
                     "Enter escolhe, Esc cancela."));
  filter_->setPlaceholderText(QStringLiteral("Digite parte do código ou do nome"));
  filter_->setMaxLength(RefinedStatement::kMaxTextLength);
  filterLabel->setBuddy(filter_);
  filter_->installEventFilter(this);

  auto* orderLabel = new QLabel(QStringLiteral("&Ordenar por:"), this);
  order_ = new QComboBox(this);
  order_->setObjectName(QStringLiteral("cmbOrdem"));
  order_->setAccessibleName(QStringLiteral("Ordenar por"));
  orderLabel->setBuddy(order_);

  model_ = new DataSetTableModel(dataSet, true, this);
  // Comes before canSort() and refinesAtSource() are asked further down, since their answers
  // depend on it.
  model_->setRefineAtSource(true);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("grdPesquisa"));
  table_->setAccessibleName(caption);
  table_->setAccessibleDescription(
      QStringLiteral("Clique no título de uma coluna para ordenar por ela, ou escolha em Ordenar por (Alt+O)."));
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->setDefaultSectionSize(20);
  table_->setTabKeyNavigation(false);

  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("lblMensagem"));
  message_->setWordWrap(true);
  // Lets the user select the text of a failure with the mouse and copy it.
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
  buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancelar"));
  auto* orderRow = new QHBoxLayout;
  orderRow->addWidget(orderLabel);
  orderRow->addWidget(order_, 1);
  layout->addWidget(filterLabel);
  layout->addWidget(filter_);
  layout->addLayout(orderRow);
  layout->addWidget(table_);
  layout->addWidget(message_);
  layout->addWidget(buttons);

  filterDelay_ = new QTimer(this);
  filterDelay_->setSingleShot(true);
  filterDelay_->setInterval(kFilterDelayMs);
  connect(filterDelay_, &QTimer::timeout, this, &SearchDialog::applyFilter);
  // Rows in memory are matched at once; a search in the database waits for the pause.
  connect(filter_, &QLineEdit::textChanged, this, [this] {
    // Starting a running timer restarts it: with the pause of 250 ms, keys at 0, 100 and 200 ms
    // lead to one search at 450 ms.
    if (model_->refinesAtSource())
      filterDelay_->start();
    else
      applyFilter();
  });
  connect(table_, &QTableView::doubleClicked, this, &SearchDialog::choose);
  // OK goes to choose() and not straight to accept(), so the row is stored before the dialog
  // closes; without a current row the dialog stays open.
  connect(buttons, &QDialogButtonBox::accepted, this, &SearchDialog::choose);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // The sort is offered where it can be made without reading every row: by the database, or
  // over rows that are all in memory.
  QHeaderView* header = table_->horizontalHeader();
  const bool sortable = model_->canSort();
  header->setSectionsClickable(sortable);
  header->setSortIndicatorShown(sortable);
  // Section -1 shows no arrow, which stands for the data set's own order. The signal is connected
  // only further down, so this call starts no sort.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  order_->setEnabled(sortable);
  // This entry carries no column and order pair, so picking it ends in sortBy(-1). It must stay at
  // index 0, which sortBy() falls back to.
  order_->addItem(QStringLiteral("Ordem da pesquisa"), QVariant());
  if (sortable) {
    // Each column adds two entries after the first one: column 2 descending stands at index 1 + 2
    // * 2 + 1 = 6.
    for (int column = 0; column < model_->columnCount(); ++column) {
      const QString label = model_->headerData(column, Qt::Horizontal).toString();
      for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder})
        order_->addItem(orderText(label, order), QVariantList{column, static_cast<int>(order)});
    }
    connect(header, &QHeaderView::sortIndicatorChanged, this, &SearchDialog::sortBy);
    // activated is emitted for a choice by the user only, so sortBy() can set the current index
    // without being called again.
    connect(order_, &QComboBox::activated, this, [this](int index) {
      const QVariantList choice = order_->itemData(index).toList();
      if (choice.size() == 2)
        sortBy(choice.at(0).toInt(), static_cast<Qt::SortOrder>(choice.at(1).toInt()));
      else
        sortBy(-1, Qt::AscendingOrder);
    });
  }

  model_->fillFirstScreen();
  showOutcome();
  filter_->setFocus();
}

void SearchDialog::applyPendingFilter() {
  // An idle timer means that no typed text is waiting, so the list is not searched a second time.
  if (!filterDelay_->isActive()) return;
  filterDelay_->stop();
  applyFilter();
}

void SearchDialog::applyFilter() {
  model_->setFilter(filter_->text());
  showOutcome();
}

// Serves header clicks and the order list alike. The waiting filter runs first, and then both
// controls are set from what the model reports, not from the arguments, so they show the order in
// force.
void SearchDialog::sortBy(int column, Qt::SortOrder order) {
  applyPendingFilter();
  model_->sort(column, order);
  {
    // setSortIndicator emits sortIndicatorChanged, which is connected to this method; without the
    // blocker a change made here would sort again.
    const QSignalBlocker blockHeader(table_->horizontalHeader());
    table_->horizontalHeader()->setSortIndicator(model_->sortColumn(), model_->sortOrder());
  }
  // Column -1 is in no entry, so the search gives -1 and the first entry, the data set's own
  // order, is shown.
  const int index = order_->findData(QVariantList{model_->sortColumn(), static_cast<int>(model_->sortOrder())});
  order_->setCurrentIndex(index < 0 ? 0 : index);
  showOutcome();
}

// After every search: the first row current, and a word when nothing was found or the search
// failed.
void SearchDialog::showOutcome() {
  if (model_->rowCount() > 0) table_->selectRow(0);
  // The failure is tested first, or a failed search that left no rows would read as nothing found.
  // An empty list without a filter gets no message.
  if (!model_->lastError().isEmpty())
    message_->setText(QStringLiteral("Não foi possível pesquisar: %1").arg(model_->lastError()));
  else if (model_->rowCount() == 0 && !model_->filter().isEmpty())
    message_->setText(QStringLiteral("Nenhum registro contém \"%1\".").arg(model_->filter()));
  else
    message_->clear();
  // The accessible name follows the text, so a screen reader finds the current message.
  message_->setAccessibleName(message_->text());
}

void SearchDialog::choose() {
  applyPendingFilter();
  const QModelIndex current = table_->currentIndex();
  if (!current.isValid()) return;
  // A list row is not a data set row once a filter is on: if the model keeps rows 4, 9 and 12,
  // list row 1 gives 9.
  chosen_ = model_->sourceRow(current.row());
  accept();
}

// Arrow and page keys typed in the filter line move through the list, so the keyboard alone
// both filters and picks; they act on the list of the text as typed, even when typed faster than
// the list follows.
bool SearchDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filter_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
      applyPendingFilter();
      // The table gets the event directly while the focus stays in the filter line, so typing can
      // go on between moves.
      QCoreApplication::sendEvent(table_, event);
      return true;
    }
    // Enter is consumed here, so the dialog's default button does not act on it as well.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      choose();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
