// The link's own CBOR writer against Qt's stream writer, and a large packet, whose columns are
// encoded on several threads, against the same columns encoded one at a time.
#include "CborOutput.h"
#include "PacketCodec.h"

#include <gtest/gtest.h>

#include <QCborStreamWriter>

#include <cmath>
#include <functional>
#include <limits>

namespace {
// Pairs two lambdas that must write the same items, one through each writer, with a label for the
// failure message.
struct WriterCase {
  const char* name;
  std::function<void(CborOutput&)> ours;
  std::function<void(QCborStreamWriter&)> qt;
};

QByteArray repeated(qsizetype n) { return QByteArray(n, 'x'); }
}  // namespace

TEST(CborOutput, WritesByteForByteWhatTheStreamWriterWrites) {
  std::vector<WriterCase> cases;
  // The values sit on both sides of each change in the size of a CBOR head: up to 23 the number
  // fits in the first byte, then it takes one, two, four or eight bytes more. So 255 needs two
  // bytes in all and 256 needs three.
  for (quint64 n : {0ull, 23ull, 24ull, 255ull, 256ull, 65535ull, 65536ull, 4294967295ull, 4294967296ull,
                    std::numeric_limits<quint64>::max()})
    cases.push_back({"unsigned", [n](CborOutput& o) { o.append(n); }, [n](QCborStreamWriter& w) { w.append(n); }});
  // CBOR sends a negative n as -1 - n, so -24 becomes 23 and still fits in the first byte, while
  // -25 becomes 24 and takes one more; -257 and -65537 cross the next two limits in the same way.
  for (qint64 n : {qint64(0), qint64(-1), qint64(-24), qint64(-25), qint64(-256), qint64(-257), qint64(-65537),
                   std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()})
    cases.push_back({"signed", [n](CborOutput& o) { o.append(n); }, [n](QCborStreamWriter& w) { w.append(n); }});
  // The outputs are compared as bytes, which tells -0.0 from 0.0 and lets NaN match; comparing
  // doubles would do neither.
  for (double d : {0.0, -0.0, 1.5, 45292.25, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::denorm_min(), -1e300})
    cases.push_back({"double", [d](CborOutput& o) { o.append(d); }, [d](QCborStreamWriter& w) { w.append(d); }});
  // A high surrogate with no low one after it has no UTF-8 form, so both writers must put the same
  // bytes in its place.
  const QString loneSurrogate = QString(QChar(0xD800)) + u'a';
  for (const QString& t : {QString(), QStringLiteral("GetCurvaQtde"), QStringLiteral("Matéria-prima ção"),
                           QStringLiteral("\uFEFFmarca 😀"), loneSurrogate, QString(300, u'é')})
    cases.push_back({"text", [t](CborOutput& o) { o.append(t); }, [t](QCborStreamWriter& w) { w.append(t); }});
  for (qsizetype n : {0, 23, 24, 255, 256, 70000})
    cases.push_back(
        {"bytes", [n](CborOutput& o) { o.appendBytes(repeated(n)); }, [n](QCborStreamWriter& w) { w.append(repeated(n)); }});
  cases.push_back({"bytes filled in place",
                   [](CborOutput& o) {
                     char* at = o.appendBytes(3);
                     at[0] = 'a', at[1] = 'b', at[2] = 'c';
                   },
                   [](QCborStreamWriter& w) { w.append(QByteArray("abc")); }});
  cases.push_back({"tags and null",
                   [](CborOutput& o) {
                     o.append(QCborTag(70));
                     o.append(QCborTag(86));
                     o.appendNull();
                   },
                   [](QCborStreamWriter& w) {
                     w.append(QCborTag(70));
                     w.append(QCborTag(86));
                     w.append(nullptr);
                   }});
  for (quint64 n : {0ull, 23ull, 24ull, 300ull})
    cases.push_back({"array",
                     [n](CborOutput& o) {
                       o.startArray(n);
                       for (quint64 i = 0; i < n; ++i) o.append(i);
                     },
                     [n](QCborStreamWriter& w) {
                       w.startArray(n);
                       for (quint64 i = 0; i < n; ++i) w.append(i);
                       // Only Qt's writer is told that the array ends; an array of declared length
                       // has no end marker, so this adds no bytes.
                       w.endArray();
                     }});
  for (const WriterCase& c : cases) {
    QByteArray ours, theirs;
    CborOutput out(ours);
    c.ours(out);
    QCborStreamWriter writer(&theirs);
    c.qt(writer);
    EXPECT_EQ(ours.toHex().toStdString(), theirs.toHex().toStdString()) << c.name;
  }
}

TEST(PacketOnThreads, ALargePacketIsTheSameBytesAsItsColumnsEncodedOneAtATime) {
  DataPacket p;
  p.addColumn("CDFILIAL", FieldKind::String, 4);    // a few values: sent as an index
  p.addColumn("NMPRODUTO", FieldKind::String, 60);  // every row its own text
  p.addColumn("QTCONSUMO", FieldKind::Float);       // with nulls
  p.addColumn("DTOPINI", FieldKind::DateTime);
  p.addColumn("NRITENS", FieldKind::Integer);
  constexpr qsizetype kRows = 40000;  // past the size from which the columns go to threads
  // Rows 0 to 4999 get "0001" and the last 5000 get "0008", so the first column has eight distinct
  // texts; the third is null in each row divisible by seven.
  for (qsizetype r = 0; r < kRows; ++r)
    p.appendRow({QStringLiteral("%1").arg(r / 5000 + 1, 4, 10, QChar(u'0')), QStringLiteral("Matéria-prima nº %1 😀").arg(r),
                 r % 7 == 0 ? QVariant() : QVariant(double(r) / 3.0), 45292.0 + double(r % 400), qlonglong(r) - 20000});

  QByteArray expected;
  {
    // The arrays stay open here: their lengths are declared, so the column bytes can be added
    // straight behind these heads and no closing bytes are due.
    QCborStreamWriter heads(&expected);
    heads.startArray(2);
    heads.append(quint64(kRows));
    heads.startArray(quint64(p.columns.size()));
  }
  // A packet of one column is encoded on one thread; its own heads (an array of two, the row
  // count, a list of one column) come off before its column is compared.
  QByteArray packetHeads;
  {
    QCborStreamWriter heads(&packetHeads);
    heads.startArray(2);
    heads.append(quint64(kRows));
    heads.startArray(1);
  }
  for (const PacketColumn& column : p.columns) {
    DataPacket single;
    // The column is pushed in whole, without appendRow, so the row count has to be set by hand to
    // agree with its values.
    single.rowCount = kRows;
    single.columns.push_back(column);
    const QByteArray bytes = PacketCodec::encode(single);
    ASSERT_TRUE(bytes.startsWith(packetHeads));
    expected += bytes.mid(packetHeads.size());
  }
  const QByteArray bytes = PacketCodec::encode(p);
  // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not the whole buffers.
  EXPECT_TRUE(bytes == expected) << bytes.size() << " bytes against " << expected.size();

  QString error;
  const auto decoded = PacketCodec::decode(bytes, &error);
  ASSERT_TRUE(decoded) << error.toStdString();
  EXPECT_TRUE(PacketCodec::encode(*decoded) == bytes);
  EXPECT_EQ(decoded->columns[1].texts.at(kRows - 1), QStringLiteral("Matéria-prima nº %1 😀").arg(kRows - 1));
  EXPECT_TRUE(decoded->columns[2].isNull(7));
}
