/*
 * Supplies the texts that applyInheritedSettings loads into msgPadrao, where the screen finds them
 * by key for errors, dialog titles and report names.
 */
#include "ScreenMessages.h"

// Each line is a key, a bar and the text; a key may itself contain a sign, as in DtIni<DtFin. The
// texts of CurvaQtde, Perda and Perda2 must equal the combo's entries exactly, or
// cbbReportNamesDrawItem falls through to applyConfigurationC.
QStringList producaoGeralMessageLines() {
  return {
      QStringLiteral(
          "Arq_Rel_Err|O arquivo contendo a definição do relatório de código '%s' não foi encontrado no diretório '%s'."),
      QStringLiteral("NovoCaption|Título do relatório"),
      QStringLiteral("NovoPrompt|Informe o título do relatório:"),
      QStringLiteral("VD_TRAD|Validando tradução de relatórios"),
      QStringLiteral("FILIAL|Filial"),
      QStringLiteral("Prod_NCad|Produto não cadastrado."),
      QStringLiteral("ProdIni_Deve|Produto inicial deve ser informado."),
      QStringLiteral("ProdFin_Deve|Produto final deve ser informado."),
      QStringLiteral("PRODUTO|Produto"),
      QStringLiteral("DtIni<DtFin|Data inicial deve ser menor ou igual a data final."),
      QStringLiteral("ProdIni<ProdFin|Produto inicial deve ser menor ou igual ao produto final."),
      QStringLiteral("Fili_Deve|Filial deve ser informada."),
      QStringLiteral("DtIni_Deve|Data inicial deve ser informada."),
      QStringLiteral("DtFin_Deve|Data final deve ser informada."),
      QStringLiteral("NivInc|Produto deve ser informado com o nível completo!"),
      QStringLiteral("CurvaQtde|Curva ABC de Consumo na Produção"),
      QStringLiteral("NrLote_NCad|Lote não cadastrado para a Filial informada."),
      QStringLiteral("Perda|Consumo x Perda na Produção"),
      QStringLiteral("Perda2|Consumo x Perda na Produção (Consolidado)"),
  };
}
