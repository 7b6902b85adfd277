/*
 * Checks the screen's message lines against the texts the user reads, and the rules of key lookup
 * and placeholder filling. A line is a key, a bar and a text; setLines takes the lines, Lines
 * gives them back in order and Msg finds a text by its key. A change to a text or to the order has
 * to be made in the expected table too.
 */
#include "ScreenMessages.h"
#include "TMessages.h"

#include <gtest/gtest.h>

namespace {

struct KeyText {
  const char* key;
  const char* text;
};

// The screen's table in its order, as the user reads it.
const KeyText kTable[] = {
    {"Arq_Rel_Err", "O arquivo contendo a definição do relatório de código '%s' não foi encontrado no diretório '%s'."},
    {"NovoCaption", "Título do relatório"},
    {"NovoPrompt", "Informe o título do relatório:"},
    {"VD_TRAD", "Validando tradução de relatórios"},
    {"FILIAL", "Filial"},
    {"Prod_NCad", "Produto não cadastrado."},
    {"ProdIni_Deve", "Produto inicial deve ser informado."},
    {"ProdFin_Deve", "Produto final deve ser informado."},
    {"PRODUTO", "Produto"},
    {"DtIni<DtFin", "Data inicial deve ser menor ou igual a data final."},
    {"ProdIni<ProdFin", "Produto inicial deve ser menor ou igual ao produto final."},
    {"Fili_Deve", "Filial deve ser informada."},
    {"DtIni_Deve", "Data inicial deve ser informada."},
    {"DtFin_Deve", "Data final deve ser informada."},
    {"NivInc", "Produto deve ser informado com o nível completo!"},
    {"CurvaQtde", "Curva ABC de Consumo na Produção"},
    {"NrLote_NCad", "Lote não cadastrado para a Filial informada."},
    {"Perda", "Consumo x Perda na Produção"},
    {"Perda2", "Consumo x Perda na Produção (Consolidado)"},
};

TEST(ScreenMessages, EveryKeyResolvesToItsTextInOrder) {
  TMessages messages;
  messages.setLines(producaoGeralMessageLines());
  // Stops here on a difference: the loop would miss a line added at the end, and with a line too
  // few it would index past the list.
  ASSERT_EQ(messages.Lines().size(), static_cast<qsizetype>(std::size(kTable)));
  for (size_t i = 0; i < std::size(kTable); ++i) {
    const QString key = QString::fromUtf8(kTable[i].key);
    // Msg finds a key wherever it stands, so the order needs its own check by position.
    EXPECT_EQ(messages.Lines().at(static_cast<qsizetype>(i)).section(u'|', 0, 0), key) << "line " << i;
    EXPECT_EQ(messages.Msg(key), QString::fromUtf8(kTable[i].text)) << kTable[i].key;
  }
}

TEST(TMessagesLookup, KeyIsEverythingBeforeTheFirstBar) {
  TMessages messages;
  messages.setLines(
      {QStringLiteral("A|um|dois"), QStringLiteral("A<B|menor"), QStringLiteral("vazio|"), QStringLiteral("semBarra")});
  // Only the first bar divides: "A|um|dois" is key "A" with text "um|dois".
  EXPECT_EQ(messages.Msg(QStringLiteral("A")), QStringLiteral("um|dois"));
  EXPECT_EQ(messages.Msg(QStringLiteral("A<B")), QStringLiteral("menor"));
  EXPECT_EQ(messages.Msg(QStringLiteral("vazio")), QString());
  // Msg gives an empty string for an empty text and for an unknown key alike; contains tells the
  // two apart.
  EXPECT_TRUE(messages.contains(QStringLiteral("vazio")));
  // Exact keys: no prefix, no other letter case, a line without a bar holds no key.
  EXPECT_FALSE(messages.contains(QStringLiteral("a")));
  EXPECT_FALSE(messages.contains(QStringLiteral("A<")));
  EXPECT_FALSE(messages.contains(QStringLiteral("semBarra")));
  EXPECT_EQ(messages.Msg(QStringLiteral("Filial_Cad")), QString());
}

TEST(TMessagesLookup, FormatFillsPlaceholdersInTurn) {
  EXPECT_EQ(TMessages::Format(QStringLiteral("código '%s' no diretório '%s'."), {QStringLiteral("MAV714"), QStringLiteral("/r")}),
            QStringLiteral("código 'MAV714' no diretório '/r'."));
  // One argument for two placeholders: the first %s takes it, the second stays as written, and the
  // percent sign of "100% de" is left alone.
  EXPECT_EQ(TMessages::Format(QStringLiteral("100% de '%s' e %s"), {QStringLiteral("x")}), QStringLiteral("100% de 'x' e %s"));
}

}  // namespace
