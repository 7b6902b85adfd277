/*
 * Loads hand-built answers into a client data set in memory and checks what its fields return. The
 * fields are either declared first, in which case setData matches the answer's columns to them by
 * name and kind, or left out, in which case setData creates them from the answer. All fields of a
 * data set read through its one cursor, which setData leaves on the first row. A field pointer
 * taken before the load therefore shows whichever row the cursor has reached. Refused answers are
 * checked both for the error and for the state they leave behind.
 */
#include "EDatabaseError.h"
#include "QtPrinters.h"
#include "TClientDataSet.h"

#include <gtest/gtest.h>

namespace {

// The lot answer's field list, as the lot filter declares it.
struct LotDataSet {
  // The data set takes over the fields through their unique_ptr, so the three pointers below are
  // usable only while cds lives.
  TClientDataSet cds;
  TStringField* lot;
  TStringField* subLot;
  TStringField* branch;
  LotDataSet() {
    // The object name becomes the start of the error texts, as in "cdsLote: campo 'NRLOTE' não
    // encontrado."
    cds.setObjectName(QStringLiteral("cdsLote"));
    lot = cds.addField(std::make_unique<TStringField>(QStringLiteral("NRLOTEESTQ"), 20));
    lot->setDisplayLabel(QStringLiteral("Lote"));
    subLot = cds.addField(std::make_unique<TStringField>(QStringLiteral("NRSUBLOTE"), 4));
    subLot->setDisplayLabel(QStringLiteral("SubLote"));
    branch = cds.addField(std::make_unique<TStringField>(QStringLiteral("CDFILIAL"), 4));
    branch->setVisible(false);
  }
};

// The columns come in another order than LotDataSet declares its fields, and one name is in lower
// case. A load by position or by exact case would therefore fail. Rows are given as branch, lot,
// sub-lot.
DataPacket lotAnswer(const QList<QStringList>& rows, bool withSubLot = true) {
  DataPacket p;
  p.addColumn(QStringLiteral("CDFILIAL"), FieldKind::String, 4);
  p.addColumn(QStringLiteral("NRLOTEESTQ"), FieldKind::String, 20);
  if (withSubLot) p.addColumn(QStringLiteral("nrsublote"), FieldKind::String, 4);
  for (const QStringList& r : rows) {
    // value() gives an empty text past the end of the list, so a row such as {"0002", "L2"} may
    // leave out its sub-lot.
    QVariantList values{r.value(0), r.value(1)};
    if (withSubLot) values << r.value(2);
    p.appendRow(values);
  }
  return p;
}

TEST(ClientDataSet, LoadsAnAnswerByFieldNameWhateverTheColumnOrder) {
  LotDataSet d;
  EXPECT_TRUE(d.cds.IsEmpty());
  d.cds.setData(lotAnswer({{"0001", "L231-000004", "01"}, {"0002", "L231-000004", "02"}}));
  ASSERT_TRUE(d.cds.Active());
  EXPECT_EQ(d.cds.RecordCount(), 2);
  EXPECT_EQ(d.lot->AsString(), u"L231-000004");
  EXPECT_EQ(d.cds.FieldByName(QStringLiteral("nrsublote")).AsString(), u"01");
  d.cds.Next();
  EXPECT_EQ(d.branch->AsString(), u"0002");
  // Reaching the last row is not yet the end. With two rows, the first Next lands on row two with
  // Eof false, and the second finds no further row and sets Eof.
  EXPECT_FALSE(d.cds.Eof());
  d.cds.Next();
  EXPECT_TRUE(d.cds.Eof());
  EXPECT_EQ(d.subLot->AsString(), u"02") << "the cursor stays on the last row at the end";
  d.cds.First();
  EXPECT_EQ(d.branch->AsString(), u"0001");
}

TEST(ClientDataSet, AnswerWithoutRowsOpensEmpty) {
  LotDataSet d;
  d.cds.setData(lotAnswer({}));
  // A data set that was never loaded is empty too, so Active is what tells an answer without rows
  // from no answer at all.
  EXPECT_TRUE(d.cds.Active());
  EXPECT_TRUE(d.cds.IsEmpty());
  EXPECT_TRUE(d.cds.Eof());
  EXPECT_TRUE(d.lot->IsNull());
}

TEST(ClientDataSet, AnswerMissingAFieldIsRefusedAndThePreviousRowsStay) {
  LotDataSet d;
  d.cds.setData(lotAnswer({{"0001", "L1", "01"}}));
  try {
    // The declared fields include NRSUBLOTE and this answer lacks it. The check has to finish
    // before the old rows are dropped, or the reads after the catch would not find L1.
    d.cds.setData(lotAnswer({{"0002", "L2"}}, false));
    FAIL() << "an answer without NRSUBLOTE must be refused";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.userText(), QStringLiteral("cdsLote: campo 'NRSUBLOTE' não encontrado."));
  }
  EXPECT_TRUE(d.cds.Active());
  EXPECT_EQ(d.lot->AsString(), u"L1");
  EXPECT_EQ(d.cds.RecordCount(), 1);
}

TEST(ClientDataSet, AnswerWithAFieldOfAnotherKindIsRefused) {
  TClientDataSet cds;
  cds.setObjectName(QStringLiteral("cdsCurvaQtde"));
  cds.addField(std::make_unique<TFloatField>(QStringLiteral("TOTAL")));
  DataPacket p;
  p.addColumn(QStringLiteral("TOTAL"), FieldKind::String, 10);
  // The text 12 could be read as a number, but the refusal depends on the column's declared kind
  // and not on the value.
  p.appendRow({QStringLiteral("12")});
  EXPECT_THROW(cds.setData(p), EDatabaseError);
  EXPECT_FALSE(cds.Active());
}

TEST(ClientDataSet, FloatAndDateFieldsReadTheirKinds) {
  TClientDataSet cds;
  auto* total = cds.addField(std::make_unique<TFloatField>(QStringLiteral("TOTAL")));
  auto* start = cds.addField(std::make_unique<TDateTimeField>(QStringLiteral("DTOPINI")));
  DataPacket p;
  p.addColumn(QStringLiteral("TOTAL"), FieldKind::Float);
  p.addColumn(QStringLiteral("DTOPINI"), FieldKind::DateTime);
  // A date travels as the number fromDate returns, which is why AsDateTime below is compared as a
  // double.
  p.appendRow({1234.5, DateTimeConv::fromDate(QDate(2024, 2, 29))});
  p.appendRow({QVariant(), QVariant()});
  cds.setData(p);
  EXPECT_DOUBLE_EQ(total->AsFloat(), 1234.5);
  // The display text has a decimal comma and no thousands separator: 1234.5 becomes 1234,5.
  EXPECT_EQ(total->DisplayText(), u"1234,5");
  EXPECT_EQ(start->AsString(), u"29/02/2024");
  EXPECT_DOUBLE_EQ(start->AsDateTime(), DateTimeConv::fromDate(QDate(2024, 2, 29)));
  cds.Next();
  EXPECT_TRUE(total->IsNull());
  EXPECT_EQ(total->AsString(), QString());
  // A null reads as 0.0, so only IsNull tells it from a real zero.
  EXPECT_DOUBLE_EQ(total->AsFloat(), 0.0);
}

TEST(ClientDataSet, UnknownFieldAndClosedReadsAreNamedErrors) {
  LotDataSet d;
  try {
    // NRLOTE is the beginning of the declared NRLOTEESTQ, so the look-up has to compare whole
    // names.
    d.cds.FieldByName(QStringLiteral("NRLOTE"));
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.userText(), QStringLiteral("cdsLote: campo 'NRLOTE' não encontrado."));
  }
  EXPECT_THROW(d.lot->AsString(), EDatabaseError) << "reading a closed data set";
  EXPECT_THROW(d.cds.addField(std::make_unique<TStringField>(QStringLiteral("nrloteestq"))), EDatabaseError)
      << "field names are unique regardless of case";
}

TEST(ClientDataSet, WithoutPersistentFieldsTakesTheAnswersFields) {
  TClientDataSet cds;
  cds.setData(lotAnswer({{"0001", "L1", "01"}}));
  ASSERT_EQ(cds.Fields().size(), 3u);
  // The answer calls this column nrsublote; the field made from it has its name in upper case.
  EXPECT_EQ(cds.Fields()[2]->FieldName(), u"NRSUBLOTE");
  DataPacket other;
  other.addColumn(QStringLiteral("X"), FieldKind::Integer);
  other.appendRow({7});
  // Fields taken from an answer last until the next one: the three of the first load give way to
  // the single X.
  cds.setData(other);
  ASSERT_EQ(cds.Fields().size(), 1u);
  EXPECT_EQ(cds.FieldByName(QStringLiteral("X")).AsString(), u"7");
}

TEST(StringField, DisplayTextFollowsTheEditMask) {
  TClientDataSet cds;
  auto* tree = cds.addField(std::make_unique<TStringField>(QStringLiteral("CDARVPROD")));
  tree->setEditMask(QStringLiteral("9.99.999;1;_"));
  DataPacket p;
  p.addColumn(QStringLiteral("CDARVPROD"), FieldKind::String);
  // The same code with its dots and without them must both display as 1.01.001. The empty code
  // must display as nothing, not as a mask full of blanks.
  for (const char* code : {"1.01.001", "101001", ""}) p.appendRow({QString::fromLatin1(code)});
  cds.setData(p);
  EXPECT_EQ(tree->DisplayText(), u"1.01.001");
  EXPECT_EQ(tree->AsString(), u"1.01.001");
  cds.Next();
  EXPECT_EQ(tree->DisplayText(), u"1.01.001");
  EXPECT_EQ(tree->AsString(), u"101001") << "the value itself is not changed by the mask";
  cds.Next();
  EXPECT_EQ(tree->DisplayText(), QString());
}

}  // namespace
