// Packet decode into a client data set, in rows per second, against QCborValue::fromCbor
// decoding the same table row by row (each row one CBOR array, the usual row-oriented layout),
// in the same run. Two tables of the curve's twelve fields: the shape of a GetCurvaQtde answer
// (every raw material once per branch, so names repeat across branches), and the worst case for
// the packet, where every product text is distinct.
//   bench-appserver-decode [--rows 100000] [--rounds 15]
#include "AnswerColumns.h"
#include "BenchClock.h"
#include "CurveFields.h"
#include "PacketCodec.h"
#include "TClientDataSet.h"
#include "TField.h"

#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QCoreApplication>

#include <cstdio>

namespace {
// A curve table: the branch changes every branchRows rows; products repeat across branches when
// there are fewer than rows distinct ones.
DataPacket curveTable(qsizetype rows, qsizetype branchRows, qsizetype products) {
  DataPacket p = AnswerColumns::emptyPacket(AnswerColumns::curve);
  const QStringList units{"KG", "UN", "L", "CX", "M"};
  for (qsizetype r = 0; r < rows; ++r) {
    const qsizetype branch = r / branchRows + 1;
    const qsizetype product = r % products;
    p.appendRow({QStringLiteral("%1").arg(branch, 4, 10, QChar(u'0')), QStringLiteral("Filial Região %1").arg(branch),
                 QStringLiteral("Matéria-prima de produção nº %1").arg(product),
                 QStringLiteral("1.%1.%2").arg(product / 1000 % 100, 2, 10, QChar(u'0')).arg(product % 1000, 3, 10, QChar(u'0')),
                 double(r % 977) * 1.25, 125000.5, double(r % 97) / 7.0, 45292.0, 46022.0, units[r % units.size()],
                 double(r % 1013) * 3.5, QString(QChar(u'A' + int(r % 3)))});
  }
  return p;
}

QByteArray rowByRow(const DataPacket& p) {
  QByteArray bytes;
  QCborStreamWriter w(&bytes);
  w.startArray(static_cast<quint64>(p.rowCount));
  for (qsizetype r = 0; r < p.rowCount; ++r) {
    w.startArray(p.columns.size());
    for (const PacketColumn& c : p.columns) {
      if (c.kind == FieldKind::String)
        w.append(c.texts.at(r));
      else
        w.append(c.numbers[static_cast<size_t>(r)]);
    }
    w.endArray();
  }
  w.endArray();
  return bytes;
}

int option(const QStringList& args, const QString& name, int fallback) {
  const qsizetype at = args.indexOf(name);
  return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}
}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const int rows = option(args, QStringLiteral("--rows"), 100000);
  const int rounds = option(args, QStringLiteral("--rounds"), 15);

  std::printf(
      "| table | rows | packet bytes | row-wise bytes | decode + load (ms) | rows/s | QCborValue::fromCbor row by row (ms) | "
      "rows/s | ratio (goal >= 5) |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  struct Shape {
    const char* name;
    qsizetype branchRows, products;
  };
  const qsizetype branches = 12;
  for (const Shape& shape : {Shape{"curve answer: 12 branches, each raw material once per branch",
                                   (rows + branches - 1) / branches, (rows + branches - 1) / branches},
                             Shape{"every product text distinct", 400, rows}}) {
    const DataPacket table = curveTable(rows, shape.branchRows, shape.products);
    const QByteArray columns = PacketCodec::encode(table);
    const QByteArray rowwise = rowByRow(table);

    TClientDataSet cdsCurvaQtde;
    addCurveFields(cdsCurvaQtde);
    std::vector<double> ours, baseline;
    qsizetype check = 0;
    for (int round = 0; round < rounds; ++round) {
      // Interleaved, so both see the same machine.
      ours.push_back(BenchClock::msOf([&] {
        QString error;
        std::optional<DataPacket> packet = PacketCodec::decode(columns, &error);
        if (!packet) qFatal("decode failed: %s", qPrintable(error));
        cdsCurvaQtde.setData(std::move(*packet));
        check += cdsCurvaQtde.RecordCount();
      }));
      baseline.push_back(BenchClock::msOf([&] {
        QCborStreamReader reader(rowwise);
        reader.enterContainer();
        std::vector<QCborValue> decoded;
        decoded.reserve(static_cast<size_t>(rows));
        while (reader.hasNext()) decoded.push_back(QCborValue::fromCbor(reader));
        check += static_cast<qsizetype>(decoded.size());
      }));
    }
    if (check != 2 * qsizetype(rounds) * rows) qFatal("rows went missing");
    const double oursMs = BenchClock::median(ours), baseMs = BenchClock::median(baseline);
    const double oursRate = rows / (oursMs / 1000), baseRate = rows / (baseMs / 1000);
    std::printf("| %s | %d | %lld | %lld | %.2f | %.0f | %.2f | %.0f | %.2f |\n", shape.name, rows,
                static_cast<long long>(columns.size()), static_cast<long long>(rowwise.size()), oursMs, oursRate, baseMs,
                baseRate, oursRate / baseRate);
  }
  return 0;
}
