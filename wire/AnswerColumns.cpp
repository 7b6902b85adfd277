/*
 * Expands a constexpr column table, in table order, into a packet without rows or a plain name
 * list, widening Latin-1 names to QString.
 */
#include "AnswerColumns.h"

DataPacket AnswerColumns::emptyPacket(std::span<const AnswerColumn> columns) {
  DataPacket packet;
  for (const AnswerColumn& c : columns) packet.addColumn(QString::fromLatin1(c.name), c.kind, c.size);
  return packet;
}

QStringList AnswerColumns::names(std::span<const AnswerColumn> columns) {
  QStringList out;
  for (const AnswerColumn& c : columns) out << QString::fromLatin1(c.name);
  return out;
}
