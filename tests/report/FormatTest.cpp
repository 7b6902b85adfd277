/*
 * Checks how values turn into the text a reader sees, on pages and in CSV. Numbers and dates are
 * written the Brazilian way, driver values are first converted to cells with a hint about the
 * expected kind, and CSV fields are quoted and kept from being read as formulas. The last group
 * checks the lines that state a report's filters, whose values can come from the run's parameters,
 * from the screen's parameters or from the first row of a data set.
 */
#include "AppliedFilters.h"
#include "CellConv.h"
#include "CellFormat.h"
#include "CsvSink.h"
#include "ReportDefinitionParser.h"

#include <QDate>

#include <gtest/gtest.h>

namespace {

// The same value as written with thousands separators and without; the decimal comma stays in
// both.
struct NumberCase {
  double value;
  int decimals;
  const char* grouped;
  const char* plain;
};

class BrazilianNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(BrazilianNumbers, GroupThousandsOnPagesNotInCsv) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(BrazilianNumber::fixed(c.value, c.decimals).toStdString(), c.grouped);
  EXPECT_EQ(BrazilianNumber::fixed(c.value, c.decimals, BrazilianNumber::Grouping::Plain).toStdString(), c.plain);
}

// The double nearest to 1.005 lies slightly below it, so rounding the binary value would give 1,00
// where 1,01 is expected. A value that rounds to zero loses its sign: -0.001 gives 0,00. Rounding
// comes before grouping, as 999999.995 carries into a new group and becomes 1.000.000,00.
INSTANTIATE_TEST_SUITE_P(
    Values, BrazilianNumbers,
    ::testing::Values(NumberCase{1234.56, 2, "1.234,56", "1234,56"},
                      NumberCase{-1234567.891, 3, "-1.234.567,891", "-1234567,891"}, NumberCase{0.125, 2, "0,13", "0,13"},
                      NumberCase{-0.001, 2, "0,00", "0,00"}, NumberCase{999.995, 0, "1.000", "1000"},
                      // Half away from zero on the decimal value, not on the double
                      // just below it; a sum's binary noise does not tip it.
                      NumberCase{2665.975, 2, "2.665,98", "2665,98"}, NumberCase{-2665.975, 2, "-2.665,98", "-2665,98"},
                      NumberCase{1.005, 2, "1,01", "1,01"}, NumberCase{0.1 + 0.2 + 2665.675, 2, "2.665,98", "2665,98"},
                      NumberCase{2665.97499, 2, "2.665,97", "2665,97"}, NumberCase{999999.995, 2, "1.000.000,00", "1000000,00"},
                      NumberCase{0.0, 3, "0,000", "0,000"}));

TEST(CellFormat, CellsUnderTheirColumnsFormat) {
  const TDateTime march = DateTimeConv::fromDate(QDate(2026, 3, 2));
  EXPECT_EQ(CellFormat::cell(Cell::ofDate(march), ColumnFormat::Date, 0), QStringLiteral("02/03/2026"));
  // SQLite hands dates over as ISO text.
  EXPECT_EQ(CellFormat::cell(Cell::ofText(QStringLiteral("2026-03-02")), ColumnFormat::Date, 0), QStringLiteral("02/03/2026"));
  EXPECT_EQ(CellFormat::natural(Cell::ofText(QStringLiteral("2026-03-02"))), QStringLiteral("02/03/2026"));
  // Integer columns get no thousands separator: 1001 stays 1001 and does not become 1.001.
  EXPECT_EQ(CellFormat::cell(Cell::ofNumber(1001), ColumnFormat::Integer, 0), QStringLiteral("1001"));
  EXPECT_EQ(CellFormat::cell(Cell::ofNumber(2.5), ColumnFormat::Number, 3), QStringLiteral("2,500"));
  // A null cell prints as nothing, so it stays distinct from a zero, which would read 0,00.
  EXPECT_EQ(CellFormat::cell(Cell::null(), ColumnFormat::Number, 2), QString());
  // With no column format to go by, the number keeps the decimals it has.
  EXPECT_EQ(CellFormat::natural(Cell::ofNumber(7.25)), QStringLiteral("7,25"));
}

TEST(CellConv, DriverValuesBecomeWhatTheLayoutExpects) {
  EXPECT_EQ(CellConv::fromVariant(QVariant(QStringLiteral("2026-03-02")), FieldHint::Date),
            Cell::ofDate(DateTimeConv::fromDate(QDate(2026, 3, 2))));
  EXPECT_EQ(CellConv::fromVariant(QVariant(QStringLiteral("12.5")), FieldHint::Number), Cell::ofNumber(12.5));
  // The hint is a wish, not a demand: text that is no number is kept as text, so nothing is lost
  // and no error is raised.
  EXPECT_EQ(CellConv::fromVariant(QVariant(QStringLiteral("abc")), FieldHint::Number), Cell::ofText(QStringLiteral("abc")));
  EXPECT_EQ(CellConv::fromVariant(QVariant(qlonglong(7)), FieldHint::Any), Cell::ofNumber(7));
  // A value that already has a type keeps it; the Text hint does not turn a real date into a
  // string.
  EXPECT_EQ(CellConv::fromVariant(QVariant(QDate(2026, 1, 1)), FieldHint::Text),
            Cell::ofDate(DateTimeConv::fromDate(QDate(2026, 1, 1))));
  // A typed but null variant must become a null cell; reading it as a double would give 0.
  EXPECT_TRUE(CellConv::fromVariant(QVariant(QMetaType(QMetaType::Double)), FieldHint::Number).isNull());
}

// fromData marks text that comes from the data. Only such text gets an apostrophe before a leading
// =, +, - or @; with the flag off, -perda is written unchanged.
struct CsvCase {
  const char* text;
  bool fromData;
  const char* written;
};

class CsvFields : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvFields, QuoteWhatNeedsItAndDefuseFormulas) {
  EXPECT_EQ(CsvSink::field(QString::fromUtf8(GetParam().text), GetParam().fromData).toStdString(), GetParam().written);
}

// The apostrophe goes in first and the quoting follows: =HYPERLINK("x") gets its apostrophe, then
// its inner quotes are doubled and the whole is wrapped. An apostrophe alone calls for no quotes,
// as '+55 41 shows, while semicolons, quotes, line breaks and blanks at the edges do.
INSTANTIATE_TEST_SUITE_P(Texts, CsvFields,
                         ::testing::Values(CsvCase{"Farinha", true, "Farinha"}, CsvCase{"a;b", true, "\"a;b\""},
                                           CsvCase{"diz \"oi\"", true, "\"diz \"\"oi\"\"\""},
                                           CsvCase{"linha\nduas", true, "\"linha\nduas\""},
                                           CsvCase{" borda ", true, "\" borda \""},
                                           CsvCase{"=HYPERLINK(\"x\")", true, "\"'=HYPERLINK(\"\"x\"\")\""},
                                           CsvCase{"+55 41", true, "'+55 41"}, CsvCase{"-perda", true, "'-perda"},
                                           CsvCase{"@soma", true, "'@soma"}, CsvCase{"-perda", false, "-perda"}));

// The filters as every output states them.
class AppliedFiltersTest : public ::testing::Test {
 protected:
  AppliedFiltersTest() {
    // DTINI and DTFIM are not declared as parameters. That is accepted here because the source is
    // a data set, whose fields a filter may name; in an SQL report the same would be a load error.
    auto result = ReportDefinitionParser::parse(
        "[Report]\nTitle = T\nSource = DataSet dtsX\n[Parameters]\nP_T = Text\nP_L = List\nP_A = Date\nP_B = Date\nP_LOTE = "
        "Text\n"
        "[Filters]\nFilial = AllOrList P_T P_L\nConclusão = Range P_A P_B\nLote = Value P_LOTE\nPeríodo = Range DTINI DTFIM\n"
        "[Columns]\nA | A | 10 | Text\n",
        QStringLiteral("t.rpt"), QStringLiteral("T"));
    definition_ = std::get<ReportDefinition>(result);
  }

  // Flattens each label and value to label=value for easy comparison. The schema spells dtfim in
  // lower case while the filter says DTFIM, so the field must be found regardless of case. Without
  // a first row the period has no values to show.
  QStringList describe(const TReportParams& params, const Row* first = nullptr) const {
    const RowSchema schema({QStringLiteral("DTINI"), QStringLiteral("dtfim")});
    QStringList lines;
    for (const auto& [label, value] : AppliedFilters::describe(definition_, params, schema, first)) lines << label + u'=' + value;
    return lines;
  }

  ReportDefinition definition_;
};

TEST_F(AppliedFiltersTest, NothingChosenReadsAsNoRestriction) {
  TReportParams params(definition_.params);
  // With neither the all-flag nor a list, the branch filter reads Nenhuma: nothing was chosen,
  // which differs from having no restriction.
  EXPECT_EQ(describe(params), (QStringList{QStringLiteral("Filial=Nenhuma"), QStringLiteral("Conclusão=Sem restrição"),
                                           QStringLiteral("Lote=Sem restrição"), QStringLiteral("Período=Sem restrição")}));
}

TEST_F(AppliedFiltersTest, ValuesAsTheUserGaveThem) {
  TReportParams params(definition_.params);
  params.ParamByName(QStringLiteral("P_T")).setAsString(QStringLiteral("T"));
  params.ParamByName(QStringLiteral("P_A")).setAsDateTime(DateTimeConv::fromDate(QDate(2026, 3, 1)));
  // An empty text leaves the upper bound open, so the range reads "a partir de" and not as two
  // dates.
  params.ParamByName(QStringLiteral("P_B")).setAsString(QString());
  params.ParamByName(QStringLiteral("P_LOTE")).setAsString(QStringLiteral("LT-0101"));
  // The data set's period: day zero is what an empty date editor gives.
  const Row first{Cell::ofDate(0), Cell::ofDate(DateTimeConv::fromDate(QDate(2026, 3, 31)))};
  EXPECT_EQ(describe(params, &first),
            (QStringList{QStringLiteral("Filial=Todas"), QStringLiteral("Conclusão=a partir de 01/03/2026"),
                         QStringLiteral("Lote=LT-0101"), QStringLiteral("Período=até 31/03/2026")}));
  // The all-flag has to be cleared, or the filter would go on reading Todas whatever the list
  // holds.
  params.ParamByName(QStringLiteral("P_T")).setAsString(QString());
  params.ParamByName(QStringLiteral("P_L")).setAsString(QStringLiteral("0003, 0001,0003"));  // a branch named twice, once
  params.ParamByName(QStringLiteral("P_B")).setAsDateTime(DateTimeConv::fromDate(QDate(2026, 3, 31)));
  EXPECT_EQ(describe(params, &first).mid(0, 2),
            (QStringList{QStringLiteral("Filial=0003, 0001"), QStringLiteral("Conclusão=01/03/2026 a 31/03/2026")}));
}

// A report read from a data set: the screen left its parameters unset, the heading takes the
// screen's values; a parameter the run did set wins.
TEST_F(AppliedFiltersTest, UnsetParametersTakeTheScreensValues) {
  TReportParams params(definition_.params);
  params.ParamByName(QStringLiteral("P_LOTE")).setAsString(QStringLiteral("LT-0101"));
  TReportParams shown(definition_.params);
  shown.ParamByName(QStringLiteral("P_T")).setAsString(QString());
  shown.ParamByName(QStringLiteral("P_L")).setAsString(QStringLiteral("0002"));
  // Must not appear in the result: P_LOTE is also set in the run's own parameters, and those win.
  shown.ParamByName(QStringLiteral("P_LOTE")).setAsString(QStringLiteral("outro"));
  const RowSchema schema({QStringLiteral("DTINI"), QStringLiteral("dtfim")});
  QStringList lines;
  for (const auto& [label, value] : AppliedFilters::describe(definition_, params, schema, nullptr, &shown))
    lines << label + u'=' + value;
  // P_A and P_B are unset on both sides, and with no first row the period has no dates either, so
  // both ranges read as unrestricted.
  EXPECT_EQ(lines, (QStringList{QStringLiteral("Filial=0002"), QStringLiteral("Conclusão=Sem restrição"),
                                QStringLiteral("Lote=LT-0101"), QStringLiteral("Período=Sem restrição")}));
}

}  // namespace
