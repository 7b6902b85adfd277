#include "ListChoiceDialog.h"

#include "DataSetTableModel.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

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

  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("grdLista"));
  table_->setAccessibleName(windowTitle());
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->setDefaultSectionSize(20);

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
  connect(all, &QPushButton::clicked, this, [this] { model_->setAllChecked(true); });
  connect(none, &QPushButton::clicked, this, [this] { model_->setAllChecked(false); });
  // Space toggles the row under the cursor, for keyboard-only use.
  connect(table_, &QTableView::activated, this, [this](const QModelIndex& index) {
    const QModelIndex box = model_->index(index.row(), 0);
    const bool on = model_->data(box, Qt::CheckStateRole).toInt() == Qt::Checked;
    model_->setData(box, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  model_->setFilter(QString());
  filter_->setFocus();
}

QStringList ListChoiceDialog::checkedKeys() const { return model_->checkedKeys(); }
