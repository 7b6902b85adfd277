// Writes the seed corpora of the wire targets with the codecs themselves, so the seeds are the
// frames and packets the client and the server really exchange: fuzz_seeds <corpus folder>.
// The seeds of the text targets (reports, masks, branch lists) are plain files kept as written.
#include "DataPacket.h"
#include "Frame.h"
#include "PacketCodec.h"
#include "TDateTime.h"
#include "WireMessage.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {
// Creates the folder with its parents (mkpath also succeeds when it already exists) and replaces a
// seed of the same name. Truncating matters when the new seed is shorter, since the tail of the
// old one would otherwise stay. A write that takes fewer bytes than given counts as a failure.
bool write(const QString& folder, const QString& name, const QByteArray& bytes) {
  if (!QDir().mkpath(folder)) return false;
  QFile file(folder + u'/' + name);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The second row leaves NRSUBLOTE without a value, so the seeds hold a missing string beside a
// present one in the same column.
DataPacket lots() {
  DataPacket p;
  p.addColumn(QStringLiteral("NRLOTEESTQ"), FieldKind::String, 20);
  p.addColumn(QStringLiteral("NRSUBLOTE"), FieldKind::String, 4);
  p.addColumn(QStringLiteral("CDFILIAL"), FieldKind::String, 4);
  p.appendRow({QStringLiteral("L2024-001"), QStringLiteral("01"), QStringLiteral("0001")});
  p.appendRow({QStringLiteral("L2024-002"), QVariant(), QStringLiteral("0003")});
  return p;
}

// Enough repeated branch codes for the encoder to send them as an index.
DataPacket curve() {
  DataPacket p;
  p.addColumn(QStringLiteral("CDFILIAL"), FieldKind::String, 4);
  p.addColumn(QStringLiteral("NMPRODUTO"), FieldKind::String, 50);
  p.addColumn(QStringLiteral("TOTAL"), FieldKind::Float);
  p.addColumn(QStringLiteral("DTOPINI"), FieldKind::DateTime);
  p.addColumn(QStringLiteral("QTITENS"), FieldKind::Integer);
  // Dates are day counts, so start + r below gives consecutive days: row 0 is 2 January 2024 and
  // row 9 is 11 January.
  const double start = DateTimeConv::fromDate(QDate(2024, 1, 2));
  // Rows 0 to 5 share one branch and rows 6 to 9 the other. TOTAL runs from -3 to 109.5 with row 4
  // empty, and QTITENS from -2 to 8998, so both numeric columns hold negative and positive values.
  for (int r = 0; r < 10; ++r)
    p.appendRow({r < 6 ? QStringLiteral("0001") : QStringLiteral("0003"), QStringLiteral("Açúcar cristal %1").arg(r),
                 r == 4 ? QVariant() : QVariant(12.5 * r - 3), start + r, r * 1000 - 2});
  return p;
}

// Wire::decode takes the payload without the frame header, so the header bytes are cut off before
// the seed is written.
QByteArray payloadOf(const Wire::Message& message) { return Wire::frame(message).mid(Frame::kHeaderBytes); }

// The frame reader's input: one byte choosing the bound, four choosing the splits, the stream.
QByteArray readerInput(char bound, const QByteArray& splits, const QByteArray& stream) {
  // Nothing here checks the length of splits: each caller must pass exactly four bytes, or the
  // stream would start at the wrong offset.
  return QByteArray(1, bound) + splits + stream;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);

  const Wire::Hello hello{Wire::kProtocolVersion, QStringLiteral("MAV71400.rdmProducaoGeral")};
  const Wire::Welcome welcome{Wire::kProtocolVersion, QStringLiteral("MAV71400.rdmProducaoGeral")};
  // The number 7 comes back in lotReply and in fault, and the 8 of getCurva in curveReply, so the
  // seeds form matching exchanges. The replies' byRef entries name arguments by zero-based
  // position: 0 here, 4 and 5 in getCurva, each of them marked true in its call.
  const Wire::Call getLote{7,
                           QStringLiteral("GetLote"),
                           {{OleVariant(QStringLiteral("0001,0003")), true},
                            {OleVariant(QStringLiteral("L2024-001")), false},
                            {OleVariant(QString()), false}}};
  // The arguments mix kinds of value on purpose: an ordinary date, a zero date, texts, a
  // default-constructed variant, an explicit null, a negative integer and a fraction.
  const Wire::Call getCurva{8,
                            QStringLiteral("GetCurvaQtde"),
                            {{OleVariant::date(DateTimeConv::fromDate(QDate(2024, 1, 1))), false},
                             {OleVariant::date(0.0), false},
                             {OleVariant(QStringLiteral("1.01.001")), false},
                             {OleVariant(), false},
                             {OleVariant(QStringLiteral("T")), true},
                             {OleVariant::null(), true},
                             {OleVariant(qint64(-42)), true},
                             {OleVariant(2.5), false}}};
  Wire::Reply lotReply{7, OleVariant(lots()), {{0, OleVariant(QStringLiteral("0001,0003"))}}};
  Wire::Reply curveReply{8, OleVariant(curve()), {{4, OleVariant(QStringLiteral("T"))}, {5, OleVariant::null()}}};
  const Wire::Fault fault{7, QStringLiteral("Lote \"L9\" não encontrado nas filiais 0001,0003.")};
  // Texts that begin with a byte order mark, which a decoder must not take for one.
  const QString marked = QString(QChar(0xFEFF)) + QStringLiteral("Açúcar");
  const Wire::Fault markedFault{9, marked};
  // One text with the mark and one without it share a column, so a decoder that drops the mark
  // changes only the first row.
  DataPacket markedTexts;
  markedTexts.addColumn(QStringLiteral("NMPRODUTO"), FieldKind::String, 50);
  markedTexts.appendRow({marked});
  markedTexts.appendRow({QStringLiteral("Sal")});

  const std::vector<std::pair<QString, Wire::Message>> messages{
      {QStringLiteral("hello"), hello},          {QStringLiteral("welcome"), welcome},
      {QStringLiteral("call-getlote"), getLote}, {QStringLiteral("call-getcurvaqtde"), getCurva},
      {QStringLiteral("reply-lots"), lotReply},  {QStringLiteral("reply-curve"), curveReply},
      {QStringLiteral("fault"), fault},          {QStringLiteral("fault-byte-order-mark"), markedFault},
  };
  // Each step below calls write before it looks at ok. With the operands swapped, the first
  // failure would short-circuit the rest and leave the later seeds unwritten.
  bool ok = true;
  for (const auto& [name, message] : messages)
    ok = write(root + QStringLiteral("/fuzz_wire_message"), name, payloadOf(message)) && ok;

  ok = write(root + QStringLiteral("/fuzz_data_packet"), QStringLiteral("lots"), PacketCodec::encode(lots())) && ok;
  ok = write(root + QStringLiteral("/fuzz_data_packet"), QStringLiteral("curve"), PacketCodec::encode(curve())) && ok;
  // A packet with no columns and no rows, the smallest one the encoder can be given.
  ok = write(root + QStringLiteral("/fuzz_data_packet"), QStringLiteral("empty"), PacketCodec::encode(DataPacket{})) && ok;
  ok = write(root + QStringLiteral("/fuzz_data_packet"), QStringLiteral("texts-byte-order-mark"),
             PacketCodec::encode(markedTexts)) &&
       ok;

  const QString reader = root + QStringLiteral("/fuzz_frame_reader");
  // Three frames back to back, so the reader has to find where each one ends. The next two seeds
  // use this same stream and differ only in their split bytes.
  const QByteArray session = Wire::frame(hello) + Wire::frame(getLote) + Wire::frame(fault);
  ok = write(reader, QStringLiteral("session-whole"), readerInput(6, QByteArray("\x3f\x3f\x3f\x3f", 4), session)) && ok;
  ok = write(reader, QStringLiteral("session-bytewise"), readerInput(6, QByteArray("\x01\x01\x01\x01", 4), session)) && ok;
  // The explicit length is needed because the second split byte is zero: taken as a C string, the
  // literal would end after its first byte.
  ok = write(reader, QStringLiteral("reply-split"), readerInput(5, QByteArray("\x03\x00\x11\x07", 4), Wire::frame(lotReply))) &&
       ok;
  ok = write(reader, QStringLiteral("over-the-bound"), readerInput(2, QByteArray("\x02\x05\x01\x09", 4), Wire::frame(welcome))) &&
       ok;
  // Reported once, after every seed was tried. The exit code 1 for a failed write differs from the
  // 2 for wrong usage.
  if (!ok) std::fprintf(stderr, "fuzz_seeds: could not write every seed under %s\n", argv[1]);
  return ok ? 0 : 1;
}
