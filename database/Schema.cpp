#include "Schema.h"

#include "Database.h"
#include "DatabaseError.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

enum class ColumnType { Text, FixedText, Double, Integer, Date };

struct Column {
  const char* name;
  ColumnType type;
  int size = 0;
  bool notNull = false;
};

struct Table {
  const char* name;
  std::vector<Column> columns;
  QStringList primaryKey;
};

struct Index {
  const char* name;
  const char* table;
  QStringList columns;
  bool unique = false;
  // Firebird walks an index in one direction only; the other engines read any index backwards.
  bool descendingOnFirebirdOnly = false;
};

struct ForeignKey {
  const char* name;
  const char* table;
  QStringList columns;
  const char* parent;
  QStringList parentColumns;
};

// Products of every level of the code tree live in PRODUTO; only the last level are real
// products (TPPRODUTO 'P' main product or 'M' raw material, NULL above).
const std::vector<Table>& tables() {
  static const std::vector<Table> t{
      {"FILIAL", {{"CDFILIAL", ColumnType::Text, 4, true}, {"NMFILIAL", ColumnType::Text, 30, true}}, {"CDFILIAL"}},
      {"PRODUTO",
       {{"CDPRODUTO", ColumnType::Text, 10, true},
        {"CDARVPROD", ColumnType::Text, 20, true},
        {"NMPRODUTO", ColumnType::Text, 50, true},
        {"CDNVPRODUTO", ColumnType::Text, 2, true},
        {"SGUNIDADE", ColumnType::Text, 10},
        {"VLCUSTOUNIT", ColumnType::Double},
        {"TPPRODUTO", ColumnType::FixedText, 1}},
       {"CDPRODUTO"}},
      {"TABPICTURE",
       {{"TPPICTURE", ColumnType::Integer, 0, true},
        {"DSMASCARA", ColumnType::Text, 60, true},
        {"QTNIVEIS", ColumnType::Integer, 0, true}},
       {"TPPICTURE"}},
      {"ORDEMPROD",
       {{"CDFILIAL", ColumnType::Text, 4, true},
        {"NRORDEMPROD", ColumnType::Integer, 0, true},
        {"CDPRODUTO", ColumnType::Text, 10, true},
        {"DTINICIO", ColumnType::Date, 0, true},
        {"DTCONCLUSAO", ColumnType::Date},
        {"QTPLANEJADA", ColumnType::Double},
        {"QTPRODUZIDA", ColumnType::Double}},
       {"CDFILIAL", "NRORDEMPROD"}},
      {"LOTEESTQ",
       {{"CDFILIAL", ColumnType::Text, 4, true},
        {"NRLOTEESTQ", ColumnType::Text, 20, true},
        {"NRSUBLOTE", ColumnType::Text, 4, true},
        {"CDPRODUTO", ColumnType::Text, 10, true}},
       {"CDFILIAL", "NRLOTEESTQ", "NRSUBLOTE"}},
      {"CONSUMOOP",
       {{"CDFILIAL", ColumnType::Text, 4, true},
        {"NRORDEMPROD", ColumnType::Integer, 0, true},
        {"CDPRODUTO", ColumnType::Text, 10, true},
        {"NRLOTEESTQ", ColumnType::Text, 20, true},
        {"NRSUBLOTE", ColumnType::Text, 4, true},
        {"QTPREVISTA", ColumnType::Double},
        {"QTCONSUMIDA", ColumnType::Double},
        {"QTPERDA", ColumnType::Double},
        {"VLCUSTOUNIT", ColumnType::Double}},
       {"CDFILIAL", "NRORDEMPROD", "CDPRODUTO", "NRLOTEESTQ", "NRSUBLOTE"}},
  };
  return t;
}

// What the look-ups, the reports and the ABC computation search by:
// - the product code look-up (unique tree code), and the search list of one level in tree-code
//   order, which holds every column the list shows: the engine then streams the list straight
//   from the index, without sorting a million rows before the first one (the list's DISTINCT
//   needs all three columns in order);
//   the same list in name order (equal names in tree-code order), and on Firebird both lists
//   in descending order too, so that every order the search dialog offers streams as well;
// - the order filters by branch and start date, and by completion date;
// - the lot look-up by lot number across branches, and the lots of a product;
// - the consumption of one raw material, and the consumption drawn from one lot.
// The host library's own tables: kept apart from the company's, so that a database made before
// they existed still opens, and they are added on first use (Schema::ensureHostTables).
// FILTROSALVO holds the filter sets a user saved on a report screen, by screen code, user and
// name; the empty name is the set of the last report run. DSVALORES holds the controls' texts.
const std::vector<Table>& hostTables() {
  static const std::vector<Table> t{
      {"FILTROSALVO",
       {{"CDTELA", ColumnType::Text, 20, true},
        {"CDUSUARIO", ColumnType::Text, 60, true},
        {"NMFILTRO", ColumnType::Text, 60, true},
        {"NRVERSAO", ColumnType::Integer, 0, true},
        {"FLPADRAO", ColumnType::FixedText, 1, true},
        {"DSVALORES", ColumnType::Text, 8000, true}},
       {"CDTELA", "CDUSUARIO", "NMFILTRO"}},
  };
  return t;
}

const std::vector<Index>& indexes() {
  static const std::vector<Index> i{
      {"UQ_PRODUTO_CDARVPROD", "PRODUTO", {"CDARVPROD"}, true},
      {"IX_PRODUTO_PESQUISA", "PRODUTO", {"CDNVPRODUTO", "CDARVPROD", "CDPRODUTO", "NMPRODUTO"}},
      {"IX_PRODUTO_PESQNOME", "PRODUTO", {"CDNVPRODUTO", "NMPRODUTO", "CDARVPROD", "CDPRODUTO"}},
      {"IX_PRODUTO_PESQUISA_DESC", "PRODUTO", {"CDNVPRODUTO", "CDARVPROD", "CDPRODUTO", "NMPRODUTO"}, false, true},
      {"IX_PRODUTO_PESQNOME_DESC", "PRODUTO", {"CDNVPRODUTO", "NMPRODUTO", "CDARVPROD", "CDPRODUTO"}, false, true},
      {"IX_ORDEMPROD_INICIO", "ORDEMPROD", {"CDFILIAL", "DTINICIO"}},
      {"IX_ORDEMPROD_CONCLUSAO", "ORDEMPROD", {"DTCONCLUSAO"}},
      {"IX_ORDEMPROD_PRODUTO", "ORDEMPROD", {"CDPRODUTO"}},
      {"IX_LOTEESTQ_LOTE", "LOTEESTQ", {"NRLOTEESTQ"}},
      {"IX_LOTEESTQ_PRODUTO", "LOTEESTQ", {"CDPRODUTO"}},
      {"IX_CONSUMOOP_PRODUTO", "CONSUMOOP", {"CDPRODUTO"}},
      {"IX_CONSUMOOP_LOTE", "CONSUMOOP", {"CDFILIAL", "NRLOTEESTQ", "NRSUBLOTE"}},
  };
  return i;
}

const std::vector<ForeignKey>& foreignKeys() {
  static const std::vector<ForeignKey> f{
      {"FK_ORDEMPROD_FILIAL", "ORDEMPROD", {"CDFILIAL"}, "FILIAL", {"CDFILIAL"}},
      {"FK_ORDEMPROD_PRODUTO", "ORDEMPROD", {"CDPRODUTO"}, "PRODUTO", {"CDPRODUTO"}},
      {"FK_LOTEESTQ_FILIAL", "LOTEESTQ", {"CDFILIAL"}, "FILIAL", {"CDFILIAL"}},
      {"FK_LOTEESTQ_PRODUTO", "LOTEESTQ", {"CDPRODUTO"}, "PRODUTO", {"CDPRODUTO"}},
      {"FK_CONSUMOOP_ORDEM", "CONSUMOOP", {"CDFILIAL", "NRORDEMPROD"}, "ORDEMPROD", {"CDFILIAL", "NRORDEMPROD"}},
      {"FK_CONSUMOOP_PRODUTO", "CONSUMOOP", {"CDPRODUTO"}, "PRODUTO", {"CDPRODUTO"}},
      {"FK_CONSUMOOP_LOTE",
       "CONSUMOOP",
       {"CDFILIAL", "NRLOTEESTQ", "NRSUBLOTE"},
       "LOTEESTQ",
       {"CDFILIAL", "NRLOTEESTQ", "NRSUBLOTE"}},
  };
  return f;
}

QString typeName(const Column& c, SqlDialect dialect) {
  switch (c.type) {
    case ColumnType::Text: return QStringLiteral("VARCHAR(%1)").arg(c.size);
    case ColumnType::FixedText: return QStringLiteral("CHAR(%1)").arg(c.size);
    case ColumnType::Double: return QStringLiteral("DOUBLE PRECISION");
    case ColumnType::Integer: return QStringLiteral("INTEGER");
    // SQLite has no date type; ISO text keeps the order and is what Qt binds for a QDate.
    case ColumnType::Date: return dialect == SqlDialect::SQLite ? QStringLiteral("TEXT") : QStringLiteral("DATE");
  }
  return {};
}

QString foreignKeyClause(const ForeignKey& f) {
  return QStringLiteral("CONSTRAINT %1 FOREIGN KEY (%2) REFERENCES %3 (%4)")
      .arg(QLatin1String(f.name), f.columns.join(QStringLiteral(", ")), QLatin1String(f.parent),
           f.parentColumns.join(QStringLiteral(", ")));
}

QString createTable(const Table& t, SqlDialect dialect) {
  QStringList parts;
  for (const Column& c : t.columns)
    parts << QStringLiteral("%1 %2%3").arg(QLatin1String(c.name), typeName(c, dialect),
                                           c.notNull ? QStringLiteral(" NOT NULL") : QString());
  parts
      << QStringLiteral("CONSTRAINT PK_%1 PRIMARY KEY (%2)").arg(QLatin1String(t.name), t.primaryKey.join(QStringLiteral(", ")));
  // SQLite cannot add a constraint to an existing table, so its foreign keys are declared here;
  // the other engines add them after a bulk load.
  if (dialect == SqlDialect::SQLite)
    for (const ForeignKey& f : foreignKeys())
      if (qstrcmp(f.table, t.name) == 0) parts << foreignKeyClause(f);
  return QStringLiteral("CREATE TABLE %1 (%2)").arg(QLatin1String(t.name), parts.join(QStringLiteral(", ")));
}

// Firebird's routines take the widest text a UTF8 VARCHAR holds, so that any value a caller
// binds reaches the comparison instead of failing on the routine's argument.
constexpr int kFirebirdRoutineText = 8191;

void execAll(QSqlDatabase& db, const QStringList& statements) {
  for (const QString& sql : statements) {
    QSqlQuery q(db);
    if (!q.exec(sql))
      throw DatabaseError(
          QStringLiteral("schema statement failed on %1: %2 [%3]").arg(db.databaseName(), q.lastError().text(), sql.left(200)),
          QStringLiteral("Falha ao criar o esquema do banco de dados: %1").arg(q.lastError().text()));
  }
}

}  // namespace

const QStringList& Schema::tableNames() {
  static const QStringList names = [] {
    QStringList n;
    for (const Table& t : tables()) n << QLatin1String(t.name);
    return n;
  }();
  return names;
}

QStringList Schema::tableStatements(SqlDialect dialect) {
  QStringList out;
  for (const Table& t : tables()) out << createTable(t, dialect);
  return out;
}

QStringList Schema::hostTableStatements(SqlDialect dialect) {
  QStringList out;
  for (const Table& t : hostTables()) out << createTable(t, dialect);
  return out;
}

void Schema::ensureHostTables(QSqlDatabase& db) {
  const QStringList present = db.tables();
  const SqlDialect d = Database::dialect(db);
  for (const Table& t : hostTables())
    if (!present.contains(QLatin1String(t.name), Qt::CaseInsensitive)) execAll(db, {createTable(t, d)});
}

QStringList Schema::routineStatements(SqlDialect dialect) {
  switch (dialect) {
    case SqlDialect::SQLite: return {};  // NVL is registered on each connection by Database::open
    case SqlDialect::InterBase: {
      const QString text = QStringLiteral("VARCHAR(%1)").arg(kFirebirdRoutineText);
      return {
          QStringLiteral("CREATE PROCEDURE PARAM (V %1) RETURNS (PARAM %1) AS BEGIN PARAM = :V; SUSPEND; END").arg(text),
          QStringLiteral("CREATE FUNCTION NVLSTR (A %1, B %1) RETURNS %1 AS BEGIN IF (A IS NULL) THEN RETURN B; "
                         "RETURN A; END")
              .arg(text),
      };
    }
    case SqlDialect::PostgreSQL:
      // Inlined by the planner, so an index on the compared column stays usable.
      return {
          QStringLiteral("CREATE OR REPLACE FUNCTION NVL(a TEXT, b TEXT) RETURNS TEXT LANGUAGE SQL IMMUTABLE "
                         "AS 'SELECT COALESCE(a, b)'")};
  }
  return {};
}

QStringList Schema::indexStatements(SqlDialect dialect) {
  QStringList out;
  for (const Index& i : indexes()) {
    if (i.descendingOnFirebirdOnly && dialect != SqlDialect::InterBase) continue;
    out << QStringLiteral("CREATE %1%2INDEX %3 ON %4 (%5)")
               .arg(i.unique ? QStringLiteral("UNIQUE ") : QString(),
                    i.descendingOnFirebirdOnly ? QStringLiteral("DESCENDING ") : QString(), QLatin1String(i.name),
                    QLatin1String(i.table), i.columns.join(QStringLiteral(", ")));
  }
  if (dialect == SqlDialect::SQLite) return out;
  for (const ForeignKey& f : foreignKeys())
    out << QStringLiteral("ALTER TABLE %1 ADD %2").arg(QLatin1String(f.table), foreignKeyClause(f));
  return out;
}

void Schema::createTables(QSqlDatabase& db) {
  const SqlDialect d = Database::dialect(db);
  execAll(db, tableStatements(d));
  execAll(db, hostTableStatements(d));
  execAll(db, routineStatements(d));
}

void Schema::createIndexes(QSqlDatabase& db) { execAll(db, indexStatements(Database::dialect(db))); }

void Schema::create(QSqlDatabase& db) {
  createTables(db);
  createIndexes(db);
}

void Schema::refreshStatistics(QSqlDatabase& db) {
  switch (Database::dialect(db)) {
    case SqlDialect::SQLite: execAll(db, {QStringLiteral("ANALYZE")}); break;
    // VACUUM also marks the pages all-visible, so that lists can be read from the index alone.
    case SqlDialect::PostgreSQL: execAll(db, {QStringLiteral("VACUUM ANALYZE")}); break;
    case SqlDialect::InterBase: {
      QStringList statements;
      for (const Index& i : indexes()) statements << QStringLiteral("SET STATISTICS INDEX %1").arg(QLatin1String(i.name));
      execAll(db, statements);
      break;
    }
  }
}

bool Schema::exists(const QSqlDatabase& db) { return existsAmong(db.tables()); }

bool Schema::existsAmong(const QStringList& tables) {
  for (const QString& t : tableNames())
    if (!tables.contains(t, Qt::CaseInsensitive)) return false;
  return true;
}
