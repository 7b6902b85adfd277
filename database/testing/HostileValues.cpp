/*
 * Returns a fresh list at each call, one text per case. The NULs are joined on as QChar(0) and
 * count towards the length, so "T" with its NUL has size 2 and is not cut at the NUL.
 */
#include "HostileValues.h"

QStringList TestDatabases::hostileValues() {
  return {
      QStringLiteral("'"),
      QStringLiteral("''"),
      QStringLiteral("' OR '1'='1"),
      QStringLiteral("'; DROP TABLE FILIAL; --"),
      QStringLiteral("0001'; DELETE FROM PRODUTO WHERE '1'='1"),
      QStringLiteral("%"),
      QStringLiteral("_"),
      QStringLiteral("1.01.%"),
      QStringLiteral("1_01_001"),
      QStringLiteral("T") + QChar(0),
      QString(QChar(0)),
      QStringLiteral("1.01.001") + QChar(0) + QStringLiteral("x"),
      QString(5000, QLatin1Char('x')),
      QStringLiteral("\\"),
      QStringLiteral("\"T\""),
      QStringLiteral(":P_CDFILIAL"),
      QStringLiteral("t"),
      QStringLiteral("中文"),
      QStringLiteral("😀𝄞"),
      QStringLiteral("Ł€"),
  };
}
