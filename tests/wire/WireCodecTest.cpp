/*
 * Sends messages and data packets through encoder and decoder, checks that they come back equal,
 * and checks that damaged or hand-written bytes are refused with a reason. A message is framed,
 * its header is cut off, and the payload goes to Wire::decode, which yields one of the message
 * types or nothing plus an error text. Packets travel inside a variant or go straight through
 * PacketCodec. Some tests search encoded packets for exact byte patterns and so depend on how
 * offsets and indexes are laid out.
 */
#include "Frame.h"
#include "PacketCodec.h"
#include "WireMessage.h"

#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QRandomGenerator>

namespace {
// Wire::decode takes the payload alone, so the length header that Wire::frame puts in front is
// dropped.
QByteArray payloadOf(const Wire::Message& m) { return Wire::frame(m).mid(Frame::kHeaderBytes); }

// Puts a null in each of the first three columns, in rows 1 and 2, next to real values. The last
// integer is 2^53 - 1, which a double still holds exactly; this matters because a packet keeps its
// numbers as doubles.
DataPacket samplePacket() {
  DataPacket p;
  p.addColumn("CDFILIAL", FieldKind::String, 4);
  p.addColumn("TOTAL", FieldKind::Float);
  p.addColumn("DTOPINI", FieldKind::DateTime);
  p.addColumn("QTD", FieldKind::Integer);
  p.appendRow({"0001", 12.5, 45292.0, 7});
  p.appendRow({"Matéria Prima ção", QVariant(), 45293.25, -3});
  p.appendRow({QVariant(), -0.125, QVariant(), 9007199254740991LL});
  return p;
}

void expectSamePacket(const DataPacket& a, const DataPacket& b) {
  ASSERT_EQ(a.rowCount, b.rowCount);
  ASSERT_EQ(a.columns.size(), b.columns.size());
  for (size_t c = 0; c < a.columns.size(); ++c) {
    const PacketColumn& x = a.columns[c];
    const PacketColumn& y = b.columns[c];
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.kind, y.kind);
    EXPECT_EQ(x.size, y.size);
    for (qsizetype r = 0; r < a.rowCount; ++r) EXPECT_EQ(x.value(r), y.value(r)) << x.name.toStdString() << " row " << r;
  }
}

Wire::Call callWith(const OleVariant& v, bool byRef = false) { return Wire::Call{42, "GetLote", {{v, byRef}}}; }

std::optional<Wire::Message> decodeBytes(const QByteArray& payload, QString* error) { return Wire::decode(payload, error); }

// A call whose only argument is written by hand, for values the encoder would never produce.
QByteArray callWithRawArgument(const std::function<void(QCborStreamWriter&)>& writeVariant) {
  QByteArray bytes;
  QCborStreamWriter w(&bytes);
  // The message is an array of four: kind, id, method name and argument list. The list holds one
  // pair, a number and then the variant.
  w.startArray(4);
  w.append(quint64(Wire::MessageKind::Call));
  w.append(quint64(1));
  w.append(QStringLiteral("GetLote"));
  w.startArray(1);
  w.startArray(2);
  w.append(quint64(0));
  writeVariant(w);
  w.endArray();
  w.endArray();
  w.endArray();
  return bytes;
}
}  // namespace

TEST(WireCodec, EveryVariantKindSurvivesACallAndItsByReferenceFlag) {
  // The two ends of qint64 would not both survive a detour through double, which rounds the
  // highest to 2^63. An empty text must also stay apart from null.
  const std::vector<OleVariant> values{OleVariant(),
                                       OleVariant::null(),
                                       OleVariant(qint64(0)),
                                       OleVariant(std::numeric_limits<qint64>::min()),
                                       OleVariant(std::numeric_limits<qint64>::max()),
                                       OleVariant(-2.75),
                                       OleVariant::date(45306.5),
                                       OleVariant(QString()),
                                       OleVariant(QStringLiteral("Lote não cadastrado ✓ 𝄞"))};
  for (const OleVariant& v : values) {
    for (const bool byRef : {false, true}) {
      QString error;
      const auto decoded = Wire::decode(payloadOf(callWith(v, byRef)), &error);
      ASSERT_TRUE(decoded) << error.toStdString();
      const auto& call = std::get<Wire::Call>(*decoded);
      EXPECT_EQ(call.id, 42u);
      EXPECT_EQ(call.method, QStringLiteral("GetLote"));
      ASSERT_EQ(call.arguments.size(), 1u);
      EXPECT_EQ(call.arguments[0].value, v) << v.typeName().toStdString();
      // Checked apart from the value, so the result does not rest on how == treats variants of
      // different types.
      EXPECT_EQ(call.arguments[0].value.type(), v.type());
      EXPECT_EQ(call.arguments[0].byRef, byRef);
    }
  }
}

TEST(WireCodec, ADateTravelsAsTypeSevenHoldingTheDayCount) {
  const QCborValue message = QCborValue::fromCbor(payloadOf(callWith(OleVariant::date(45306.5))));
  // Item 3 of the message is the argument list, item 0 of it the first argument, and item 1 of
  // that the variant, which is itself an array of type and value.
  const QCborArray variant = message.toArray().at(3).toArray().at(0).toArray().at(1).toArray();
  ASSERT_EQ(variant.size(), 2);
  // The literal 7 pins the number on the wire; the enumerator would follow if its value changed
  // and hide the difference.
  EXPECT_EQ(variant.at(0).toInteger(), 7);
  EXPECT_DOUBLE_EQ(variant.at(1).toDouble(), 45306.5);
}

TEST(WireCodec, AReplyCarriesItsResultPacketAndTheByReferenceValues) {
  // The by-reference values belong to arguments 0 and 2, so each has to bring its index along; its
  // place in the list would not tell.
  Wire::Reply reply{
      7, OleVariant(samplePacket()), {{0, OleVariant(QStringLiteral("0001,0003"))}, {2, OleVariant(QStringLiteral("T"))}}};
  QString error;
  const auto decoded = Wire::decode(payloadOf(reply), &error);
  ASSERT_TRUE(decoded) << error.toStdString();
  const auto& r = std::get<Wire::Reply>(*decoded);
  EXPECT_EQ(r.id, 7u);
  ASSERT_TRUE(r.result.isPacket());
  expectSamePacket(r.result.toPacket(), samplePacket());
  ASSERT_EQ(r.byRef.size(), 2u);
  EXPECT_EQ(r.byRef[0].index, 0u);
  EXPECT_EQ(r.byRef[0].value.toText(), QStringLiteral("0001,0003"));
  EXPECT_EQ(r.byRef[1].index, 2u);
}

TEST(WireCodec, PacketsKeepKindsSizesNullsAndEmptyTables) {
  QString error;
  const auto sample = PacketCodec::decode(PacketCodec::encode(samplePacket()), &error);
  ASSERT_TRUE(sample) << error.toStdString();
  expectSamePacket(*sample, samplePacket());
  EXPECT_TRUE(sample->columns[0].isNull(2));
  EXPECT_FALSE(sample->columns[0].isNull(1));
  EXPECT_TRUE(sample->columns[1].isNull(1));

  DataPacket empty = samplePacket();
  // Emptied along with the row count below, so that the columns and the count agree; only the
  // column definitions are left to travel.
  for (auto& c : empty.columns) {
    c.texts.clear();
    c.numbers.clear();
    c.nulls.clear();
  }
  empty.rowCount = 0;
  const auto decodedEmpty = PacketCodec::decode(PacketCodec::encode(empty), &error);
  ASSERT_TRUE(decodedEmpty) << error.toStdString();
  EXPECT_EQ(decodedEmpty->rowCount, 0);
  EXPECT_EQ(decodedEmpty->columns.size(), 4u);
}

TEST(WireCodec, MalformedMessagesAreRefusedWithTheirReason) {
  struct Case {
    const char* name;
    QByteArray payload;
    const char* reason;  // part of the error text
  };
  // 0xC3 opens a two-byte UTF-8 character, but 0x28 cannot be its second byte.
  const QByteArray badUtf8("\xC3\x28", 2);
  // In the array case, 0x9b announces a count in the next eight bytes, here 0xffffffffff or about
  // 1.1 trillion items, with nothing behind it. The decoder has to weigh the count against the
  // bytes left before it relies on it.
  const std::vector<Case> cases{
      {"text variant not UTF-8", callWithRawArgument([&](QCborStreamWriter& w) {
         w.startArray(2);
         w.append(quint64(8));
         w.appendTextString(badUtf8.constData(), badUtf8.size());
         w.endArray();
       }),
       "UTF-8"},
      {"unknown variant type", callWithRawArgument([](QCborStreamWriter& w) {
         w.startArray(2);
         w.append(quint64(10));
         w.append(QStringLiteral("erro"));
         w.endArray();
       }),
       "unknown variant type 10"},
      {"date without value", callWithRawArgument([](QCborStreamWriter& w) {
         w.startArray(1);
         w.append(quint64(7));
         w.endArray();
       }),
       "needs a value"},
      {"text given for a date", callWithRawArgument([](QCborStreamWriter& w) {
         w.startArray(2);
         w.append(quint64(7));
         w.append(QStringLiteral("2024-01-01"));
         w.endArray();
       }),
       "expected a double"},
      {"indefinite-length variant", callWithRawArgument([](QCborStreamWriter& w) {
         w.startArray();
         w.append(quint64(0));
         w.endArray();
       }),
       "declare their length"},
      {"unknown message kind", QCborValue(QCborArray{99, 1}).toCbor(), "unknown message kind 99"},
      {"trailing bytes", payloadOf(Wire::Fault{1, "x"}) + QByteArray(1, '\0'), "follow the end"},
      {"unknown refusal reason", QCborValue(QCborArray{5, 1, QStringLiteral("x"), 9}).toCbor(), "unknown refusal reason 9"},
      {"refusal reason zero", QCborValue(QCborArray{5, 1, QStringLiteral("x"), 0}).toCbor(), "unknown refusal reason 0"},
      {"array longer than the message", QByteArray("\x9b\x00\x00\x00\xff\xff\xff\xff\xff", 9),
       "items, more than the message holds"},
      {"not CBOR at all", QByteArray("\xff\xff\xff", 3), ""},
  };
  for (const Case& c : cases) {
    QString error;
    EXPECT_FALSE(decodeBytes(c.payload, &error)) << c.name;
    EXPECT_NE(error.indexOf(QLatin1StringView(c.reason)), -1) << c.name << ": " << error.toStdString();
    EXPECT_FALSE(error.isEmpty()) << c.name;
  }
}

TEST(WireCodec, RepeatedTextsTravelOnceAndComeBackInEveryRow) {
  DataPacket p;
  p.addColumn("NMCURVA", FieldKind::String, 50);
  p.addColumn("NMPRODUTO", FieldKind::String, 50);
  QStringList classes;
  // Each name goes in twice, which makes twelve rows: six of class A, four of B and two of C. The
  // null row added below is therefore row 12.
  for (const char* c : {"Classe A", "Classe A", "Classe A", "Classe B", "Classe B", "Classe C"}) classes << c << c;
  for (qsizetype r = 0; r < classes.size(); ++r) p.appendRow({classes[r], QStringLiteral("Açúcar 𝄞 %1").arg(r)});
  p.appendRow({QVariant(), QStringLiteral("sem curva")});
  const QByteArray bytes = PacketCodec::encode(p);
  EXPECT_EQ(bytes.count("Classe C"), 1) << "the repeated class is sent once";
  QString error;
  const auto decoded = PacketCodec::decode(bytes, &error);
  ASSERT_TRUE(decoded) << error.toStdString();
  expectSamePacket(*decoded, p);
  EXPECT_TRUE(decoded->columns[0].isNull(12));

  // An index past the distinct values is refused: the last row's index (3, the null class after
  // the three classes) is made to name value 9.
  QByteArray damaged = bytes;
  // The index 3 is stored as four little-endian bytes. Searching from the end finds the last row's
  // index and not an equal sequence earlier in the packet.
  const qsizetype at = damaged.lastIndexOf(QByteArray("\x03\x00\x00\x00", 4));
  ASSERT_NE(at, -1);
  // Same length as before, so the CBOR lengths around it still hold and the index itself is what
  // gets refused.
  damaged.replace(at, 4, QByteArray("\x09\x00\x00\x00", 4));
  EXPECT_FALSE(PacketCodec::decode(damaged, &error));
  EXPECT_NE(error.indexOf(u"names value 9"), -1) << error.toStdString();
}

TEST(WireCodec, BrokenPacketsAreRefused) {
  // A valid packet whose text offsets are then made to run backwards, and one whose text bytes are
  // not UTF-8.
  DataPacket p;
  p.addColumn("A", FieldKind::String, 4);
  p.appendRow({"ab"});
  p.appendRow({"cd"});
  QByteArray bytes = PacketCodec::encode(p);
  // End offsets of the two texts as 32-bit little-endian numbers: "ab" ends at byte 2 and "cd" at
  // byte 4.
  const QByteArray ends = QByteArray("\x02\x00\x00\x00\x04\x00\x00\x00", 8);
  const qsizetype at = bytes.indexOf(ends);
  ASSERT_NE(at, -1);
  QByteArray backwards = bytes;
  // The ends become 3 and 1, so the second text would finish before it starts.
  backwards.replace(at, 8, QByteArray("\x03\x00\x00\x00\x01\x00\x00\x00", 8));
  QString error;
  EXPECT_FALSE(PacketCodec::decode(backwards, &error));
  EXPECT_NE(error.indexOf(u"out of order"), -1) << error.toStdString();

  QByteArray cutChar;
  {
    DataPacket accented;
    accented.addColumn("A", FieldKind::String, 4);
    accented.appendRow({QStringLiteral("é")});
    accented.appendRow({QStringLiteral("x")});
    cutChar = PacketCodec::encode(accented);
    // End offsets 2 and 3 become 1 and 3: the first text would end inside "é".
    const qsizetype offsets = cutChar.indexOf(QByteArray("\x02\x00\x00\x00\x03\x00\x00\x00", 8));
    ASSERT_NE(offsets, -1);
    cutChar[offsets] = '\x01';
  }
  EXPECT_FALSE(PacketCodec::decode(cutChar, &error));
  EXPECT_NE(error.indexOf(u"cuts a character"), -1) << error.toStdString();

  QByteArray notUtf8 = bytes;
  // The texts lie end to end as "abcd". Replacing them with four other bytes leaves both offsets
  // valid, so the check of the text itself has to catch it.
  notUtf8.replace(notUtf8.indexOf("abcd"), 4, QByteArray("ab\xC3\x28", 4));
  EXPECT_FALSE(PacketCodec::decode(notUtf8, &error));
  EXPECT_NE(error.indexOf(u"UTF-8"), -1) << error.toStdString();

  DataPacket ragged = p;
  // The column now has one text while rowCount is still 2. Encoding reports such a mistake of the
  // caller by an exception, not through an error text.
  ragged.columns[0].texts.removeLast();
  EXPECT_THROW(Wire::frame(Wire::Reply{1, OleVariant(ragged), {}}), std::invalid_argument);
  EXPECT_THROW(Wire::frame(callWith(OleVariant::error("x"))), std::invalid_argument);
}

TEST(WireCodec, EveryTruncationAndRandomDamageFailsCleanly) {
  const QByteArray payload = payloadOf(Wire::Reply{3, OleVariant(samplePacket()), {{1, OleVariant(QStringLiteral("0001"))}}});
  // Starts with the empty payload and stops one byte short of the whole, since the full payload is
  // valid.
  for (qsizetype n = 0; n < payload.size(); ++n) {
    QString error;
    EXPECT_FALSE(Wire::decode(payload.left(n), &error)) << "prefix " << n;
    EXPECT_FALSE(error.isEmpty()) << "prefix " << n;
  }
  // The fixed seed gives the same damage on each run, so a failing round can be repeated.
  QRandomGenerator random(714);
  for (int round = 0; round < 3000; ++round) {
    QByteArray damaged = payload;
    // Overwrites one to three bytes. A new byte can equal the old one or change just a value, so
    // some rounds may still decode.
    for (int flips = 1 + int(random.bounded(3)); flips > 0; --flips)
      damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
    QString error;
    const auto decoded = Wire::decode(damaged, &error);
    // Either it still reads as a message or it is refused with a reason; it never crashes.
    EXPECT_TRUE(decoded || !error.isEmpty());
  }
}

// Values the fuzz targets found wrong (fuzz/corpus holds their inputs), with their neighbours.
TEST(WireCodec, IntegerColumnsKeepTheWholeRangeOfQint64) {
  // 2^63, one more than the highest qint64. It is exact as a double, whereas 2^63 - 1 is not and
  // rounds up to it, so values clamped to the top are compared with this number.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  struct Case {
    const char* name;
    double sent;
    double received;
  };
  // The fraction is cut toward zero: -2.75 gives -2, where rounding down would give -3.
  const std::vector<Case> cases{
      {"a value past 9.2e18, once sent as 0 (fuzz_data_packet)", -9223372018462304256.0, -9223372018462304256.0},
      {"the lowest qint64, once sent as 0 (fuzz_data_packet)", -kTwoTo63, -kTwoTo63},
      {"the highest qint64, which a double rounds up to 2^63", double(std::numeric_limits<qint64>::max()), kTwoTo63},
      {"beyond qint64 clamps to its highest", 1e19, kTwoTo63},
      {"beyond qint64 below clamps to its lowest", -1e19, -kTwoTo63},
      {"not a number is 0", std::numeric_limits<double>::quiet_NaN(), 0.0},
      {"a fraction keeps its integer part", -2.75, -2.0},
  };
  for (const Case& c : cases) {
    DataPacket p;
    p.addColumn("QTD", FieldKind::Integer);
    p.appendRow({c.sent});
    QString error;
    const auto decoded = PacketCodec::decode(PacketCodec::encode(p), &error);
    ASSERT_TRUE(decoded) << c.name << ": " << error.toStdString();
    EXPECT_EQ(decoded->columns[0].numbers.at(0), c.received) << c.name;
  }
}

TEST(WireCodec, ADayCountThatIsNoDateReadsAsAnInvalidDate) {
  struct Case {
    const char* name;
    TDateTime days;
    QDate date;
  };
  // The whole part counts days from 1899-12-30 and the fraction is the time of day, also for
  // negative values: -1.25 is 06:00 on day -1, 1899-12-29, and not a day earlier as rounding down
  // would make it.
  const std::vector<Case> cases{
      {"a date argument of 6.07e158 days, once an undefined conversion (fuzz_wire_message)", 6.07266e158, QDate()},
      {"minus a huge count", -1e300, QDate()},
      {"2^53 days", 9007199254740992.0, QDate()},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), QDate()},
      {"infinity", std::numeric_limits<double>::infinity(), QDate()},
      {"the epoch", 0.0, QDate(1899, 12, 30)},
      {"a time of day before the epoch keeps its day", -1.25, QDate(1899, 12, 29)},
      {"a time of day", 45292.75, QDate(2024, 1, 1)},
      {"the last day of year 9999", 2958465.0, QDate(9999, 12, 31)},
  };
  for (const Case& c : cases) EXPECT_EQ(DateTimeConv::toDate(c.days), c.date) << c.name;

  // The call the fuzzer sent decodes, and the server's reading of its date gives no date.
  const auto call = decodeBytes(callWithRawArgument([](QCborStreamWriter& w) {
                                  w.startArray(2);
                                  w.append(quint64(OleVariant::Type::Date));
                                  w.append(6.07266e158);
                                  w.endArray();
                                }),
                                nullptr);
  // The decoder lets this day count through; it is the conversion to a QDate that reports it as no
  // date.
  ASSERT_TRUE(call);
  EXPECT_FALSE(DateTimeConv::toDate(std::get<Wire::Call>(*call).arguments.at(0).value.toDate()).isValid());
}

// A text that begins with U+FEFF, the byte order mark, once lost it on the way (found in review
// of the round trips the fuzz targets check): the packet's first row even took the second's text.
TEST(WireCodec, TextsKeepALeadingByteOrderMark) {
  // UTF-8 decoders commonly drop a leading U+FEFF as a marker of the encoding, but here it is part
  // of the text. It is three bytes long and one character, so losing it also upsets offsets into
  // the text.
  const QString marked = QString(QChar(0xFEFF)) + QStringLiteral("Açúcar");
  QString error;
  const auto fault = Wire::decode(payloadOf(Wire::Fault{3, marked}), &error);
  ASSERT_TRUE(fault) << error.toStdString();
  EXPECT_EQ(std::get<Wire::Fault>(*fault).message, marked);

  struct Case {
    const char* name;
    QStringList texts;
  };
  const std::vector<Case> cases{
      {"first of two texts", {marked, QStringLiteral("y")}},
      {"only text", {marked}},
      {"repeated values sent as an index", QStringList(10, marked) << QStringLiteral("y")},
  };
  for (const Case& c : cases) {
    DataPacket p;
    p.addColumn("NMPRODUTO", FieldKind::String, 50);
    for (const QString& t : c.texts) p.appendRow({t});
    const auto decoded = PacketCodec::decode(PacketCodec::encode(p), &error);
    ASSERT_TRUE(decoded) << c.name << ": " << error.toStdString();
    EXPECT_EQ(decoded->columns[0].texts, c.texts) << c.name;
  }
}

TEST(WireCodec, AHelloCarriesItsCredentialOrNoneAndItsKindIsReadWithoutDecoding) {
  QString error;
  const QString module = QStringLiteral("MAV71400.rdmProducaoGeral");
  // The second credential contains a zero byte and 0xff, so its length is passed explicitly and it
  // has to travel as raw bytes, not as text.
  for (const QByteArray& credential : {QByteArray(), QByteArray("s3cr3t\x00\xff", 8)}) {
    const QByteArray payload = payloadOf(Wire::Hello{Wire::kProtocolVersion, module, credential});
    const auto decoded = Wire::decode(payload, &error);
    ASSERT_TRUE(decoded) << error.toStdString();
    const auto& hello = std::get<Wire::Hello>(*decoded);
    EXPECT_EQ(hello.serverName, module);
    EXPECT_EQ(hello.credential, credential);
    EXPECT_EQ(Wire::peekKind(payload), quint64(Wire::MessageKind::Hello));
  }
  // Without a credential the Hello keeps its three items, as a client without a secret sends it.
  EXPECT_EQ(static_cast<quint8>(payloadOf(Wire::Hello{Wire::kProtocolVersion, module, {}}).at(0)), 0x83);
  // Encoding does not enforce the limit; 1025 bytes, one too many, can be framed and are refused
  // by the decoder.
  EXPECT_FALSE(Wire::decode(payloadOf(Wire::Hello{Wire::kProtocolVersion, module, QByteArray(1025, 'x')}), &error));
  EXPECT_EQ(error, QStringLiteral("credential is longer than 1024 bytes"));
  EXPECT_EQ(Wire::peekKind(payloadOf(callWith(OleVariant(QStringLiteral("x"))))), quint64(Wire::MessageKind::Call));
  // 0xff is the CBOR break code, which cannot begin an item, so there is no kind to read.
  EXPECT_EQ(Wire::peekKind(QByteArray::fromHex("ff")), std::nullopt);
}

TEST(WireCodec, AFaultCarriesWhyTheServerTurnedTheCallAway) {
  for (const Wire::Refusal refusal : {Wire::Refusal::None, Wire::Refusal::ShuttingDown, Wire::Refusal::Full}) {
    const QByteArray payload = payloadOf(Wire::Fault{7, QStringLiteral("encerrando"), refusal});
    // An ordinary fault keeps its three items, as every client has always read it.
    EXPECT_EQ(QCborValue::fromCbor(payload).toArray().size(), refusal == Wire::Refusal::None ? 3 : 4);
    QString error;
    const auto decoded = Wire::decode(payload, &error);
    ASSERT_TRUE(decoded) << error.toStdString();
    const auto& fault = std::get<Wire::Fault>(*decoded);
    EXPECT_EQ(fault.id, 7u);
    EXPECT_EQ(fault.message, QStringLiteral("encerrando"));
    // With None the payload has no fourth item, so the decoder must supply None itself.
    EXPECT_EQ(fault.refusal, refusal);
  }
}
