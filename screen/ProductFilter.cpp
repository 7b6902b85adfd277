// The product range: two codes of the product tree under its picture's mask, each validated
// against the database with its name shown beside it.
#include "Consiste.h"
#include "EAbort.h"
#include "Pesquisa.h"
#include "TDBPicture.h"
#include "Tabvalid.h"
#include "TfrmProducaoGeral.h"

#include <exception>

namespace {

QString levelCount() { return QString::number(Norvane::DBPictObj(ptProduto)->GetTtNiveis()); }

// Ordinal comparison: character codes, unsigned, case-sensitive, independent of the locale; a
// prefix is the smaller.
bool greaterByCharacterCodes(const QString& a, const QString& b) {
  return QStringView(a).compare(QStringView(b), Qt::CaseSensitive) > 0;
}

}  // namespace

void TfrmProducaoGeral::medProdIniChange(QObject*) { edtProdIni->Clear(); }

void TfrmProducaoGeral::medProdFinChange(QObject*) { edtProdFin->Clear(); }

void TfrmProducaoGeral::medProdIniExit(QObject*) { edtProdIni->setText(Vd_CdProduto(medProdIni)); }

void TfrmProducaoGeral::medProdFinExit(QObject*) { edtProdFin->setText(Vd_CdProduto(medProdFin)); }

QString TfrmProducaoGeral::Vd_CdProduto(TMaskEdit* editor) {
  // Whatever fails below, the focus goes back to the editor and the failure passes on unchanged.
  try {
    if (Consiste::EmptyString(editor->Text())) return QString();
    QString code = editor->Text();
    const TValidOptions options = rbtProdPrinc->isChecked() ? TValidOptions{} : TValidOptions{voZerosEsquerda};
    Tabvalid::ValidEx(nullptr, ptProduto, code, options, QString(), true);
    qryValidProd->Close();
    qryValidProd->ParamByName(QStringLiteral("P_CDARVPROD")).setAsString(code);
    qryValidProd->ParamByName(QStringLiteral("CDNVPRODUTO")).setAsString(levelCount());
    qryValidProd->Open();
    if (qryValidProd->IsEmpty()) reportAt(editor, "Prod_NCad");
    return qryValidProdNMPRODUTO->AsString();
  } catch (...) {
    editor->setFocus(Qt::OtherFocusReason);
    throw;
  }
}

void TfrmProducaoGeral::Vd_filtro_produto() {
  const bool initialEmpty = Consiste::EmptyString(medProdIni->Text());
  const bool finalEmpty = Consiste::EmptyString(medProdFin->Text());
  if (initialEmpty && !finalEmpty) reportAt(medProdIni, "ProdIni_Deve");
  if (finalEmpty && !initialEmpty) reportAt(medProdFin, "ProdFin_Deve");
  if (initialEmpty) reportAt(medProdIni, "ProdIni_Deve");
  Vd_CdProduto(medProdIni);
  Vd_CdProduto(medProdFin);
  if (greaterByCharacterCodes(medProdIni->Text(), medProdFin->Text())) reportAt(medProdIni, "ProdIni<ProdFin");
}

void TfrmProducaoGeral::btnProdIniClick(QObject*) { searchProduct(medProdIni, edtProdIni); }

void TfrmProducaoGeral::btnProdFinClick(QObject*) { searchProduct(medProdFin, edtProdFin); }

void TfrmProducaoGeral::searchProduct(TMaskEdit* code, TEdit* name) {
  qryPesqProd->Close();
  qryPesqProd->ParamByName(QStringLiteral("P_CDNVPRODUTO")).setAsString(levelCount());
  qryPesqProd->Open();
  showChosenProduct(code, name);
}

void TfrmProducaoGeral::showChosenProduct(TMaskEdit* code, TEdit* name) {
  const QString title = msgPadrao.Msg(QStringLiteral("PRODUTO"));
  if (!Pesquisa::Pesquisar_Plus(dtsPesqProd, title, false, true)) return;
  TDataSet* chosen = dtsPesqProd->DataSet();
  code->setText(chosen->FieldByName(QStringLiteral("CDARVPROD")).AsString());  // clears the name through OnChange
  name->setText(chosen->FieldByName(QStringLiteral("NMPRODUTO")).AsString());
}

// Bound to no event by the form; kept with the search button's event shapes.
void TfrmProducaoGeral::btnProdIniBeforePesq(QObject*, bool&) {
  qryPesqProd->Close();
  qryPesqProd->Open();
}

void TfrmProducaoGeral::btnProdIniAfterPesq(QObject*) { showChosenProduct(medProdIni, edtProdIni); }
