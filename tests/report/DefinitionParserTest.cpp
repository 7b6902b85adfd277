/*
 * Covers the parsing of report definitions and the handling of :NAME parameters in their SQL. One
 * long text runs through the sections and is checked field by field, while a table of broken texts
 * checks that parse returns a ReportLoadError with the right file, line and exact message. A
 * second table states which colons in an SQL text count as parameters, and the last test turns
 * such names into placeholders with a matching list of values. No disk or database is touched: the
 * file names passed in serve only as labels in the messages.
 */
#include "ReportDefinitionParser.h"
#include "SqlParameters.h"

#include <gtest/gtest.h>

namespace {

// Unwraps a result that should be a definition. On an error it records a non-fatal failure with
// the message and returns an empty definition, so callers must assert a list's size before they
// index into it.
ReportDefinition parsed(const QByteArray& text) {
  auto result = ReportDefinitionParser::parse(text, QStringLiteral("x.rpt"), QStringLiteral("MAV714"));
  if (auto* error = std::get_if<ReportLoadError>(&result)) ADD_FAILURE() << error->toString().toStdString();
  return std::get_if<ReportDefinition>(&result) ? std::get<ReportDefinition>(result) : ReportDefinition{};
}

TEST(ReportDefinitionParser, ReadsEverySection) {
  // The first line carries a UTF-8 byte order mark and a CRLF ending. If the mark were not
  // dropped, the line would not start with # and would be refused as text outside a section.
  const ReportDefinition d = parsed(
      "\xEF\xBB\xBF# a comment\r\n"
      "[Report]\n"
      "Title = Consumo x Perda na Produção\n"
      "Orientation = Landscape\n"
      "\n"
      "[Parameters]\n"
      "P_TCDFILIAL = Text\n"
      "P_CDFILIAL = List\n"
      "P_DTINIOP = Date\n"
      "P_QT = Number\n"
      "P_NR = Integer\n"
      "[Filters]\n"
      "Filial = AllOrList P_TCDFILIAL P_CDFILIAL\n"
      "Início da OP = Range P_DTINIOP P_DTINIOP\n"
      "[SQL]\n"
      "SELECT A, B, C FROM T\n"
      "# the file's comment, not SQL\n"
      "WHERE X IN (:P_CDFILIAL) AND :P_TCDFILIAL = 'T' AND Y > :P_QT AND Z = :P_NR AND D >= :P_DTINIOP\n"
      "\n"
      "[SQL postgresql]\n"
      "SELECT A, B, C FROM T WHERE a[1] = 2\n"
      "[Computed]\n"
      "PC = Percent B C\n"
      "[Columns]\n"
      "# Field | Caption | Width | Format | Total\n"
      "A  | Código | 8  | Text\n"
      "B  | Qtde   | 12 | Number 3 | Sum\n"
      "C  | Valor  | 12 | Number   | Sum\n"
      "PC | %      | 6  | Number 1 | Ratio\n"
      "[Group Filial]\n"
      "Key = A, B\n"
      "Header = Filial {A}\n"
      "Footer = Total {A}\n"
      "Totals = C\n"
      "Breakdown = A\n"
      "BreakdownLabel = Classe {A}: {count}\n"
      "[Summary]\n"
      "Label = Total geral\n"
      "[Chart]\n"
      "Kind = Pareto\n"
      "Group = Filial\n"
      "Value = C\n"
      "Class = A\n"
      "Title = Curva {A}\n");

  EXPECT_EQ(d.title, QStringLiteral("Consumo x Perda na Produção"));
  EXPECT_EQ(d.code, QStringLiteral("MAV714"));
  EXPECT_EQ(d.layout.orientation, ReportOrientation::Landscape);
  ASSERT_EQ(d.params.size(), 5);
  EXPECT_EQ(d.params[1].name, QStringLiteral("P_CDFILIAL"));
  // List is no type of its own in the result: it sets a flag on the parameter, while Date and
  // Number below map to DateTime and Float.
  EXPECT_TRUE(d.params[1].isList);
  EXPECT_EQ(d.params[2].type, ReportParamType::DateTime);
  EXPECT_EQ(d.params[3].type, ReportParamType::Float);
  EXPECT_EQ(d.params[4].type, ReportParamType::Integer);
  ASSERT_EQ(d.layout.filters.size(), 2);
  EXPECT_EQ(d.layout.filters[1].label, QStringLiteral("Início da OP"));
  EXPECT_EQ(d.layout.filters[0].kind, ReportFilter::Kind::AllOrList);
  // The text has no Source key, so SQL is the default; a data set has to be named explicitly.
  EXPECT_EQ(d.source.kind, ReportSource::Kind::Sql);
  // The comment line stays as an empty line; trailing blank lines go.
  EXPECT_EQ(d.source.sql, QStringLiteral("SELECT A, B, C FROM T\n\nWHERE X IN (:P_CDFILIAL) AND :P_TCDFILIAL = 'T' AND Y > "
                                         ":P_QT AND Z = :P_NR AND D >= :P_DTINIOP"));
  // The header says postgresql, but the block is stored under the canonical spelling PostgreSQL,
  // the key to use for lookups. Its text also shows that a bracket inside a line, as in a[1], does
  // not start a section.
  EXPECT_EQ(d.source.sqlByDialect.value(QStringLiteral("PostgreSQL")), QStringLiteral("SELECT A, B, C FROM T WHERE a[1] = 2"));
  ASSERT_EQ(d.layout.columns.size(), 4);
  EXPECT_EQ(d.layout.columns[1].format, ColumnFormat::Number);
  EXPECT_EQ(d.layout.columns[1].decimals, 3);
  // A bare Number means two decimals; Number 3 in the column before asks for three.
  EXPECT_EQ(d.layout.columns[2].decimals, 2);
  // Ratio is accepted here because PC is defined under [Computed]; on a plain field it is an
  // error, as the RatioNotComputed case shows.
  EXPECT_EQ(d.layout.columns[3].total, ColumnTotal::Ratio);
  ASSERT_EQ(d.layout.groups.size(), 1);
  // The key list is split at commas and the blanks around each name are dropped.
  EXPECT_EQ(d.layout.groups[0].keys, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
  EXPECT_EQ(d.layout.groups[0].totals, QStringList{QStringLiteral("C")});
  EXPECT_EQ(d.layout.groups[0].breakdown.field, QStringLiteral("A"));
  EXPECT_TRUE(d.layout.summary.present);
  EXPECT_TRUE(d.layout.chart.present);
  EXPECT_EQ(d.layout.chart.group, QStringLiteral("Filial"));
}

// One faulty text with the error it must give. The line counts from 1 in the whole text; 0 means
// that the fault belongs to no line, as when a required section is absent altogether.
struct BrokenCase {
  // Becomes part of the test's name, so GoogleTest needs it to be unique and made of letters and
  // digits.
  const char* name;
  // Raw bytes and not a QString, so that a case can hold text that is not valid UTF-8.
  QByteArray text;
  int line;
  const char* message;
};

const QByteArray kSql = "[SQL]\nSELECT A FROM T\n";
const QByteArray kColumns = "[Columns]\nA | A | 10 | Text\n";

class BrokenDefinition : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenDefinition, NamesLineAndFault) {
  const BrokenCase& c = GetParam();
  const auto result = ReportDefinitionParser::parse(c.text, QStringLiteral("/r/MAV714/x.rpt"), QStringLiteral("MAV714"));
  // Must be fatal: std::get on the next line would throw if the text had parsed after all.
  ASSERT_TRUE(std::holds_alternative<ReportLoadError>(result));
  const ReportLoadError& error = std::get<ReportLoadError>(result);
  EXPECT_EQ(error.file, QStringLiteral("/r/MAV714/x.rpt"));
  EXPECT_EQ(error.line, c.line);
  // Compares the whole message, so rewording one in the parser means changing its case here too.
  EXPECT_EQ(error.message.toStdString(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BrokenDefinition,
    ::testing::Values(
        BrokenCase{"NoReport", kSql + kColumns, 0, "falta a seção [Report]"},
        BrokenCase{"NoTitle", "[Report]\nOrientation = Portrait\n" + kSql + kColumns, 1, "falta a chave Title na seção [Report]"},
        BrokenCase{"UnknownSection", "[Report]\nTitle = T\n[Relatorio]\n", 3, "seção desconhecida [Relatorio]"},
        BrokenCase{"ArgumentOnPlainSection", "[Report extra]\n", 1, "seção desconhecida [Report extra]"},
        BrokenCase{"TextOutsideSection", "Title = T\n", 1, "texto fora de uma seção"},
        BrokenCase{"NoEquals", "[Report]\nTitle T\n", 2, "esperado \"chave = valor\""},
        BrokenCase{"UnknownKey", "[Report]\nTitle = T\nAutor = eu\n", 3, "chave desconhecida \"Autor\" na seção [Report]"},
        BrokenCase{"RepeatedKey", "[Report]\nTitle = T\ntitle = U\n", 3, "chave \"title\" repetida na seção [Report]"},
        BrokenCase{"RepeatedSection", "[Report]\nTitle = T\n[Report]\n", 3, "seção [Report] repetida"},
        BrokenCase{"BadOrientation", "[Report]\nTitle = T\nOrientation = Paisagem\n", 3,
                   "orientação desconhecida \"Paisagem\"; use Portrait ou Landscape"},
        BrokenCase{"BadSource", "[Report]\nTitle = T\nSource = Servidor\n", 3,
                   "origem desconhecida \"Servidor\"; use SQL ou DataSet <nome>"},
        BrokenCase{"BadParameterType", "[Report]\nTitle = T\n[Parameters]\nP_X = Texto\n", 4,
                   "tipo de parâmetro desconhecido \"Texto\"; use Text, List, Date, Number ou Integer"},
        BrokenCase{"BadParameterName", "[Report]\nTitle = T\n[Parameters]\nP X = Text\n", 4,
                   "nome de parâmetro inválido \"P X\""},
        BrokenCase{"UndeclaredSqlParameter",
                   "[Report]\nTitle = T\n[Parameters]\nP_A = Text\n[SQL]\nSELECT A\nFROM T\n-- :P_B in a comment\n"
                   "WHERE A = ':P_C' AND B = :P_A\n  AND C = :P_B\n" +
                       kColumns,
                   10, "o SQL usa o parâmetro :P_B, que não está declarado em [Parameters]"},
        BrokenCase{"EmptySql", "[Report]\nTitle = T\n[SQL]\n\n# nothing\n" + kColumns, 3, "bloco SQL vazio"},
        BrokenCase{"UnknownDialect", "[Report]\nTitle = T\n[SQL Oracle]\nSELECT 1\n", 3,
                   "dialeto desconhecido \"Oracle\"; use SQLite, InterBase ou PostgreSQL"},
        BrokenCase{"NoSql", "[Report]\nTitle = T\n" + kColumns, 1, "o relatório lê do SQL mas não tem bloco [SQL]"},
        BrokenCase{"DataSetWithSql", "[Report]\nTitle = T\nSource = DataSet dtsX\n" + kSql + kColumns, 4,
                   "um relatório de DataSet não tem bloco SQL"},
        BrokenCase{"NoColumns", "[Report]\nTitle = T\n" + kSql, 0, "falta a seção [Columns]"},
        BrokenCase{"EmptyColumns", "[Report]\nTitle = T\n" + kSql + "[Columns]\n# none\n", 5,
                   "a seção [Columns] não tem colunas"},
        BrokenCase{"ColumnCells", "[Report]\nTitle = T\n" + kSql + "[Columns]\nA | A | 10\n", 6,
                   "coluna com 3 campo(s); esperado Campo | Título | Largura | Formato | Total"},
        BrokenCase{"ColumnWidth", "[Report]\nTitle = T\n" + kSql + "[Columns]\nA | A | largo | Text\n", 6,
                   "largura inválida \"largo\"; use um inteiro de 1 a 200"},
        BrokenCase{"ColumnFormat", "[Report]\nTitle = T\n" + kSql + "[Columns]\nA | A | 10 | Moeda\n", 6,
                   "formato desconhecido \"Moeda\"; use Text, Integer, Date ou Number <casas>"},
        BrokenCase{"ColumnTotal", "[Report]\nTitle = T\n" + kSql + "[Columns]\nA | A | 10 | Number | Media\n", 6,
                   "total desconhecido \"Media\"; use Sum, Count ou Ratio"},
        BrokenCase{"SumOfText", "[Report]\nTitle = T\n" + kSql + "[Columns]\nA | A | 10 | Text | Sum\n", 6,
                   "o total Sum pede uma coluna numérica"},
        BrokenCase{"RepeatedColumn", "[Report]\nTitle = T\n" + kSql + "[Columns]\nA | A | 10 | Text\na | B | 10 | Text\n", 7,
                   "coluna a repetida"},
        BrokenCase{"RatioNotComputed",
                   "[Report]\nTitle = T\n" + kSql + "[Columns]\nA | A | 10 | Text\nB | B | 5 | Number | Ratio\n", 7,
                   "o total Ratio só vale para um campo de [Computed]"},
        BrokenCase{"BadFormula", "[Report]\nTitle = T\n" + kSql + "[Computed]\nPC = A / B\n" + kColumns, 6,
                   "fórmula desconhecida \"A / B\"; use Percent <numerador> <denominador>"},
        BrokenCase{"GroupWithoutKey", "[Report]\nTitle = T\n" + kSql + kColumns + "[Group G]\nHeader = x\n[Summary]\n", 7,
                   "falta a chave Key no grupo G"},
        BrokenCase{"UnclosedTemplate", "[Report]\nTitle = T\n" + kSql + kColumns + "[Group G]\nKey = A\nHeader = Filial {A\n", 9,
                   "modelo com \"{\" sem \"}\": Filial {A"},
        BrokenCase{"TotalsNotATotal", "[Report]\nTitle = T\n" + kSql + kColumns + "[Summary]\nTotals = A\n", 8,
                   "Totals cita A, que não é uma coluna com total"},
        BrokenCase{"ChartOfMissingGroup",
                   "[Report]\nTitle = T\n" + kSql + kColumns + "[Chart]\nGroup = Filial\nValue = A\nClass = A\n", 8,
                   "o gráfico usa o grupo \"Filial\", que não existe"},
        BrokenCase{"ChartWithoutValue", "[Report]\nTitle = T\n" + kSql + kColumns + "[Chart]\nClass = A\n", 7,
                   "falta a chave Value na seção [Chart]"},
        BrokenCase{"FilterOfUndeclared", "[Report]\nTitle = T\n[Filters]\nLote = Value P_LOTE\n" + kSql + kColumns, 4,
                   "o filtro \"Lote\" usa P_LOTE, que não está declarado em [Parameters]"},
        BrokenCase{"FilterOperands", "[Report]\nTitle = T\n[Filters]\nData = Range P_A\n", 4,
                   "o filtro Range precisa de 2 operando(s)"},
        BrokenCase{"NotUtf8", "[Report]\nTitle = T\nTitle2 = Produ\xE7\xE3o\n", 3, "o texto não está em UTF-8 válido"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

TEST(ReportLoadError, FormatsFileLineAndMessage) {
  EXPECT_EQ((ReportLoadError{QStringLiteral("a.rpt"), 7, QStringLiteral("bloco SQL vazio")}).toString(),
            QStringLiteral("a.rpt:7: bloco SQL vazio"));
  EXPECT_EQ((ReportLoadError{QStringLiteral("a.rpt"), 0, QStringLiteral("falta a seção [Report]")}).toString(),
            QStringLiteral("a.rpt: falta a seção [Report]"));
}

// The names are expected in order of appearance and with repeats kept, since each occurrence needs
// its own value when it is bound.
struct ParameterScanCase {
  const char* sql;
  std::vector<std::string> names;
};

class SqlParameterScan : public ::testing::TestWithParam<ParameterScanCase> {};

TEST_P(SqlParameterScan, FindsOnlyRealParameters) {
  std::vector<std::string> found;
  for (const auto& ref : SqlParameters::find(QString::fromUtf8(GetParam().sql))) found.push_back(ref.name.toStdString());
  EXPECT_EQ(found, GetParam().names);
}

// A colon starts a parameter only when a name follows directly, so :1 and ": P_A" are none, and
// the double colon of a cast is skipped. Quoted literals, quoted identifiers and both kinds of
// comment are passed over. A doubled quote does not end a literal: in 'it''s :P_B' the name is
// still inside. A literal that is never closed swallows the rest of the text.
INSTANTIATE_TEST_SUITE_P(Texts, SqlParameterScan,
                         ::testing::Values(ParameterScanCase{"A = :P_A AND B = :P_A", {"P_A", "P_A"}},
                                           ParameterScanCase{"A = ':P_A' AND B = 'it''s :P_B' AND C = :P_C", {"P_C"}},
                                           ParameterScanCase{"\"COL:P_X\" = :P_Y", {"P_Y"}},
                                           ParameterScanCase{"A::text = :P_A -- :P_B\n/* :P_C */ AND :P_D", {"P_A", "P_D"}},
                                           ParameterScanCase{"A = :1 OR B = : P_A", {}},
                                           ParameterScanCase{"A = 'unterminated :P_A", {}}));

// The one binder: each parameter becomes as many placeholders as it binds values, in order,
// and text that is no parameter stays as it was.
TEST(SqlParameterBinding, TurnsNamesIntoPlaceholdersInOrder) {
  // Stands in for the caller's parameter values: P_LIST yields three, any other name yields itself
  // in lower case. A value bound in the wrong place is thus visible in the list.
  const auto valuesOf = [](const SqlParameterRef& ref) -> QVariantList {
    if (ref.name == QLatin1String("P_LIST")) return {QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003")};
    return {ref.name.toLower()};
  };
  // Pairs an SQL text and a placeholder style with the rewritten text and the values in
  // placeholder order. A list must widen both alike: P_LIST gives three placeholders and three
  // values, so in the numbered style P_G after it becomes $4 and not $2. A name used twice is
  // bound twice.
  struct Case {
    const char* sql;
    SqlParameters::Placeholder style;
    const char* text;
    QVariantList values;
  } cases[] = {
      {"A = :P_A AND B = :P_A", SqlParameters::Placeholder::QuestionMark, "A = ? AND B = ?", {"p_a", "p_a"}},
      {"F IN (:P_LIST) AND G = :P_G",
       SqlParameters::Placeholder::QuestionMark,
       "F IN (?, ?, ?) AND G = ?",
       {"0001", "0002", "0003", "p_g"}},
      {"F IN (:P_LIST) AND G = :P_G",
       SqlParameters::Placeholder::Numbered,
       "F IN ($1, $2, $3) AND G = $4",
       {"0001", "0002", "0003", "p_g"}},
      {"A = ':P_A' AND B::text = :P_B -- :P_C",
       SqlParameters::Placeholder::QuestionMark,
       "A = ':P_A' AND B::text = ? -- :P_C",
       {"p_b"}},
      {"SELECT 1", SqlParameters::Placeholder::QuestionMark, "SELECT 1", {}},
  };
  for (const Case& c : cases) {
    const PositionalSql bound = SqlParameters::toPositional(QString::fromUtf8(c.sql), valuesOf, c.style);
    // The SQL is added to the failure message because the loop gives the cases no names of their
    // own.
    EXPECT_EQ(bound.text.toStdString(), c.text) << c.sql;
    EXPECT_EQ(bound.values, c.values) << c.sql;
  }
  // A parameter with no values would leave "A = " with nothing after it, so the binder throws
  // instead of building such SQL. A caller with an empty list has to supply at least one value.
  EXPECT_THROW(SqlParameters::toPositional(QStringLiteral("A = :P_A"), [](const SqlParameterRef&) { return QVariantList(); }),
               std::logic_error);
}

}  // namespace
