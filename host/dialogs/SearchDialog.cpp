#include "SearchDialog.h"

#include "DataSetTableModel.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

SearchDialog::SearchDialog(TDataSet* dataSet, const QString& title, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dlgPesquisa"));
  setWindowTitle(title.isEmpty() ? QStringLiteral("Pesquisa") : title);
  resize(520, 420);

  auto* layout = new QVBoxLayout(this);
  auto* filterLabel = new QLabel(QStringLiteral("&Procurar:"), this);
  filter_ = new QLineEdit(this);
  filter_->setObjectName(QStringLiteral("edtFiltro"));
  filter_->setAccessibleName(QStringLiteral("Procurar"));
  filter_->setPlaceholderText(QStringLiteral("Digite parte do código ou do nome"));
  filterLabel->setBuddy(filter_);
  filter_->installEventFilter(this);

  model_ = new DataSetTableModel(dataSet, true, this);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("grdPesquisa"));
  table_->setAccessibleName(title);
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->setDefaultSectionSize(20);
  table_->setTabKeyNavigation(false);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
  layout->addWidget(filterLabel);
  layout->addWidget(filter_);
  layout->addWidget(table_);
  layout->addWidget(buttons);

  connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    model_->setFilter(text);
    if (model_->rowCount() > 0) table_->selectRow(0);
  });
  connect(table_, &QTableView::doubleClicked, this, &SearchDialog::choose);
  connect(buttons, &QDialogButtonBox::accepted, this, &SearchDialog::choose);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  model_->setFilter(QString());
  if (model_->rowCount() > 0) table_->selectRow(0);
  filter_->setFocus();
}

void SearchDialog::choose() {
  const QModelIndex current = table_->currentIndex();
  if (!current.isValid()) return;
  chosen_ = model_->sourceRow(current.row());
  accept();
}

// Arrow and page keys typed in the filter line move through the list, so the keyboard alone
// both filters and picks.
bool SearchDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filter_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
      QCoreApplication::sendEvent(table_, event);
      return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      choose();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
