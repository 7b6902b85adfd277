/*
 * Keeps filter sets as rows of FILTROSALVO keyed by screen, user and name, with the control values
 * packed into one JSON text. Reads go through reading(), which makes the table only after a
 * failure; changes go through inTransaction(), which makes sure of the table before it begins.
 * Both ask database() for the connection, where its errors become FilterStoreError with one text
 * for the log and one for the user. The last run's filters share the table under the key from
 * rememberedName(), which names() leaves out and write() accepts without the name check that
 * save() makes.
 */
#include "FilterSetStore.h"

#include "DatabaseError.h"
#include "EDatabaseError.h"
#include "HostSettings.h"
#include "Schema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The remembered filters of the last run live under the one name no person can give.
QString rememberedName() { return QStringLiteral(""); }

// A name as the table keys it: trimmed, and never a null text (which would bind as NULL).
QString keyOf(const QString& name) {
  const QString trimmed = name.trimmed();
  // A null or blank name leads to the remembered row, so a caller that means a named set has to
  // rule out blanks first, as save() and rename() do through nameProblem().
  return trimmed.isEmpty() ? rememberedName() : trimmed;
}

// Measured on the encoded JSON in UTF-16 units, so brackets, quotes and escapes count as well as
// the values.
constexpr int kMaxValuesLength = 8000;  // DSVALORES

QString unreachable(const QString& reason) {
  return QStringLiteral("Não foi possível gravar ou ler os filtros salvos: %1").arg(reason.trimmed());
}

FilterStoreError failure(const char* what, const QSqlError& error) {
  return FilterStoreError(QStringLiteral("filter set %1 failed: %2").arg(QLatin1String(what), error.text()),
                          unreachable(error.text()));
}

// A prepared statement with its values; the query it gives lives as long as the object.
class Statement {
 public:
  // A refused statement throws here, so a Statement that exists is ready for its values.
  Statement(QSqlDatabase& db, const char* what, const QString& sql) : query_(db), what_(what) {
    // Has to be set before the query runs; the rows are read once from first to last, so the
    // driver need not keep them.
    query_.setForwardOnly(true);
    if (!query_.prepare(sql)) throw failure(what_, query_.lastError());
  }
  Statement& bind(const QVariant& value) {
    // Values are matched by position, so the bind() calls must follow the order of the question
    // marks in the SQL. Swapped texts would raise no error and simply match other rows.
    query_.addBindValue(value);
    return *this;
  }
  // The result points into this object. Reads therefore give their Statement a name while they
  // fetch rows; the writes can use a temporary because they drop the result.
  QSqlQuery& exec() {
    if (!query_.exec()) throw failure(what_, query_.lastError());
    return query_;
  }

 private:
  QSqlQuery query_;
  // Only the pointer is kept, so the text must outlive the statement; the callers pass literals.
  const char* what_;
};
}  // namespace

FilterSetStore::FilterSetStore(std::function<QSqlDatabase()> connection, QString screen, QString user)
    : connection_(std::move(connection)), screen_(std::move(screen)), user_(std::move(user)) {}

QString FilterSetStore::currentUser() {
  const QString configured = HostSettings::value(QStringLiteral("Host/User")).toString().trimmed();
  if (!configured.isEmpty()) return configured;
  // The first variable with text other than blanks wins, so USER hides LOGNAME and USERNAME.
  for (const char* variable : {"USER", "LOGNAME", "USERNAME"}) {
    const QString login = qEnvironmentVariable(variable).trimmed();
    if (!login.isEmpty()) return login;
  }
  // Keeps the user part of the key from being empty; runs without a login name all share the sets
  // stored under this mark.
  return QStringLiteral("?");
}

QString FilterSetStore::nameProblem(const QString& name) {
  // The checks look at the trimmed text because that is what keyOf() stores: 60 letters with a
  // space on each side pass, 61 letters do not.
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("Informe um nome para o filtro.");
  if (trimmed.size() > kMaxNameLength)
    return QStringLiteral("O nome do filtro tem %1 caracteres; o máximo é %2.").arg(trimmed.size()).arg(kMaxNameLength);
  // Tabs and line breaks at the ends are already trimmed away, so only those inside the name are
  // refused.
  for (QChar c : trimmed)
    if (c.category() == QChar::Other_Control) return QStringLiteral("O nome do filtro não pode conter caracteres de controle.");
  return {};
}

QSqlDatabase FilterSetStore::database() {
  QSqlDatabase db;
  try {
    db = connection_();
  } catch (const EDatabaseError& e) {
    throw FilterStoreError(e.logText(), unreachable(e.userText()));
  } catch (const DatabaseError& e) {
    throw FilterStoreError(e.logText(), unreachable(e.userText()));
  }
  // The connection function can also hand back a closed database without throwing; this gives that
  // case a clear message before a statement is tried.
  if (!db.isOpen())
    throw FilterStoreError(QStringLiteral("the company database is not open"),
                           unreachable(QStringLiteral("o banco de dados não está aberto.")));
  return db;
}

void FilterSetStore::ensureTable(QSqlDatabase& db) {
  if (tableChecked_) return;
  try {
    Schema::ensureHostTables(db);
  } catch (const DatabaseError& e) {
    throw FilterStoreError(e.logText(), unreachable(e.userText()));
  }
  // Set only after the check succeeded, so a failed one is tried again on the next use.
  tableChecked_ = true;
}

// The callback may run twice, so it must reset or overwrite whatever it fills outside itself.
// names() clears its list for this reason, and the other readers assign their results anew.
void FilterSetStore::reading(const std::function<void(QSqlDatabase&)>& read) {
  QSqlDatabase db = database();
  // Once the table is known to exist a second try would not help, so the error goes straight to
  // the caller.
  if (tableChecked_) return read(db);
  // Opening a screen reads its sets; the table is looked for only when a read fails (a company
  // database that never had sets saved), and the read then runs once more.
  try {
    read(db);
  } catch (const FilterStoreError&) {
    // Any failed statement leads here, not just a missing table. An error from the second read
    // passes to the caller.
    ensureTable(db);
    read(db);
  }
}

void FilterSetStore::inTransaction(const char* what, const std::function<void(QSqlDatabase&)>& work) {
  QSqlDatabase db = database();
  // Done before the transaction starts: inside it, a rollback could undo the new table while
  // tableChecked_ still said it was there.
  ensureTable(db);
  if (!db.transaction()) throw failure(what, db.lastError());
  try {
    work(db);
  } catch (...) {
    // Catches every exception type so that no failure in the work leaves the connection with an
    // open transaction; the original error then goes on.
    db.rollback();
    throw;
  }
  if (!db.commit()) {
    // Copied before the rollback, which may replace the connection's last error.
    const QSqlError error = db.lastError();
    db.rollback();
    throw failure(what, error);
  }
}

QStringList FilterSetStore::names() {
  QStringList out;
  reading([&](QSqlDatabase& db) {
    Statement statement(db, "listing",
                        QStringLiteral("SELECT NMFILTRO FROM FILTROSALVO WHERE CDTELA = ? AND CDUSUARIO = ? "
                                       "AND NMFILTRO <> ?"));
    QSqlQuery& q = statement.bind(screen_).bind(user_).bind(rememberedName()).exec();
    out.clear();
    while (q.next()) out << q.value(0).toString();
  });
  // Sorted here and not in SQL, so the order does not depend on the database's collation.
  out.sort(Qt::CaseInsensitive);
  return out;
}

// The set is fully decoded on the way, so a row with unreadable values throws instead of answering
// true.
bool FilterSetStore::exists(const QString& name) { return load(name).has_value(); }

std::optional<FilterSet> FilterSetStore::load(const QString& name) {
  bool found = false;
  FilterSet set;
  QString stored;
  reading([&](QSqlDatabase& db) {
    Statement statement(db, "reading",
                        QStringLiteral("SELECT NRVERSAO, FLPADRAO, DSVALORES FROM FILTROSALVO WHERE "
                                       "CDTELA = ? AND CDUSUARIO = ? AND NMFILTRO = ?"));
    QSqlQuery& q = statement.bind(screen_).bind(user_).bind(keyOf(name)).exec();
    found = q.next();
    if (!found) return;
    set.version = q.value(0).toInt();
    // Anything but S, a NULL included, counts as not the default.
    set.isDefault = q.value(1).toString() == u"S";
    stored = q.value(2).toString();
  });
  if (!found) return std::nullopt;
  set.name = name.trimmed();
  // Decoded outside reading() on purpose: thrown inside it, the layout error would pass for a
  // failed read and set off the table check and a second query.
  const auto values = decode(stored);
  if (!values)
    throw FilterStoreError(QStringLiteral("filter set \"%1\" is stored in a layout this version cannot read").arg(set.name),
                           QStringLiteral("O filtro \"%1\" está gravado num formato que esta versão não lê.").arg(set.name));
  set.values = *values;
  return set;
}

std::optional<QString> FilterSetStore::defaultName() {
  std::optional<QString> name;
  reading([&](QSqlDatabase& db) {
    Statement statement(db, "reading the default",
                        QStringLiteral("SELECT NMFILTRO FROM FILTROSALVO WHERE CDTELA = ? AND "
                                       "CDUSUARIO = ? AND FLPADRAO = ?"));
    QSqlQuery& q = statement.bind(screen_).bind(user_).bind(QStringLiteral("S")).exec();
    // Takes the first row only; write() and setDefault() clear the other flags in the same
    // transaction that sets one.
    name = q.next() ? std::optional(q.value(0).toString()) : std::nullopt;
  });
  return name;
}

void FilterSetStore::write(const FilterSet& set) {
  const QString name = keyOf(set.name);
  const QString values = encode(set.values);
  // Tested before any transaction opens, so an oversized set leaves the stored one untouched. One
  // value edtA with text 10 encodes as [["edtA","10"]], which is 15 characters.
  if (values.size() > kMaxValuesLength)
    throw FilterStoreError(
        QStringLiteral("the filters take %1 characters; at most %2 are stored").arg(values.size()).arg(kMaxValuesLength),
        QStringLiteral("Os filtros ocupam %1 caracteres; o máximo que se grava é %2.").arg(values.size()).arg(kMaxValuesLength));
  // Two desktops saving one name at once: the later transaction may find the row the earlier one
  // inserted only after its own delete ran; it then tries once more and replaces it.
  for (int attempt = 0;; ++attempt) {
    // At most two rounds: a failure in round 0 is swallowed and repeated, one in round 1 is thrown
    // on. The repeat follows any FilterStoreError, whatever its cause.
    try {
      inTransaction("saving", [&](QSqlDatabase& db) {
        // Clears the flag on all of the user's sets for this screen before the insert below marks
        // the new row. A set that is not the default leaves the flags of the others alone.
        if (set.isDefault)
          Statement(db, "saving", QStringLiteral("UPDATE FILTROSALVO SET FLPADRAO = ? WHERE CDTELA = ? AND CDUSUARIO = ?"))
              .bind(QStringLiteral("N"))
              .bind(screen_)
              .bind(user_)
              .exec();
        // Makes the insert act as a replacement; when the name is new, it matches no row and that
        // is no error.
        Statement(db, "saving", QStringLiteral("DELETE FROM FILTROSALVO WHERE CDTELA = ? AND CDUSUARIO = ? AND NMFILTRO = ?"))
            .bind(screen_)
            .bind(user_)
            .bind(name)
            .exec();
        // The version written is that of the current encoder, not set.version, because the values
        // have just been encoded anew.
        Statement(db, "saving",
                  QStringLiteral("INSERT INTO FILTROSALVO (CDTELA, CDUSUARIO, NMFILTRO, NRVERSAO, FLPADRAO, "
                                 "DSVALORES) VALUES (?, ?, ?, ?, ?, ?)"))
            .bind(screen_)
            .bind(user_)
            .bind(name)
            .bind(kValuesVersion)
            .bind(set.isDefault ? QStringLiteral("S") : QStringLiteral("N"))
            .bind(values)
            .exec();
      });
      return;
    } catch (const FilterStoreError&) {
      if (attempt >= 1) throw;
    }
  }
}

void FilterSetStore::save(const FilterSet& set) {
  if (const QString problem = nameProblem(set.name); !problem.isEmpty())
    throw FilterStoreError(QStringLiteral("filter set name refused: \"%1\"").arg(set.name), problem);
  write(set);
}

void FilterSetStore::rename(const QString& from, const QString& to) {
  if (const QString problem = nameProblem(to); !problem.isEmpty())
    throw FilterStoreError(QStringLiteral("filter set name refused: \"%1\"").arg(to), problem);
  inTransaction("renaming", [&](QSqlDatabase& db) {
    // The row holding the target name goes first to free its key. When both names trim to the same
    // text, as with "A " and "A", this would delete the very row to be renamed.
    if (from.trimmed() != to.trimmed())
      Statement(db, "renaming", QStringLiteral("DELETE FROM FILTROSALVO WHERE CDTELA = ? AND CDUSUARIO = ? AND NMFILTRO = ?"))
          .bind(screen_)
          .bind(user_)
          .bind(keyOf(to))
          .exec();
    // Only the name changes, so the default mark, the version and the values stay with the row.
    Statement(db, "renaming",
              QStringLiteral("UPDATE FILTROSALVO SET NMFILTRO = ? WHERE CDTELA = ? AND CDUSUARIO = ? AND "
                             "NMFILTRO = ?"))
        .bind(keyOf(to))
        .bind(screen_)
        .bind(user_)
        .bind(keyOf(from))
        .exec();
  });
}

void FilterSetStore::remove(const QString& name) {
  inTransaction("deleting", [&](QSqlDatabase& db) {
    Statement(db, "deleting", QStringLiteral("DELETE FROM FILTROSALVO WHERE CDTELA = ? AND CDUSUARIO = ? AND NMFILTRO = ?"))
        .bind(screen_)
        .bind(user_)
        .bind(keyOf(name))
        .exec();
  });
}

void FilterSetStore::setDefault(const QString& name) {
  inTransaction("choosing the default", [&](QSqlDatabase& db) {
    // Handled before keyOf() is reached, which would turn the blank name into the remembered row's
    // key and make that row the default.
    if (name.trimmed().isEmpty()) {
      Statement(db, "choosing the default",
                QStringLiteral("UPDATE FILTROSALVO SET FLPADRAO = 'N' WHERE CDTELA = ? AND "
                               "CDUSUARIO = ?"))
          .bind(screen_)
          .bind(user_)
          .exec();
      return;
    }
    // One statement marks the chosen row and clears the rest; a name that matches no row leaves
    // the screen without a default.
    Statement(db, "choosing the default",
              QStringLiteral("UPDATE FILTROSALVO SET FLPADRAO = CASE WHEN NMFILTRO = ? THEN "
                             "'S' ELSE 'N' END WHERE CDTELA = ? AND CDUSUARIO = ?"))
        .bind(keyOf(name))
        .bind(screen_)
        .bind(user_)
        .exec();
  });
}

void FilterSetStore::remember(const QList<FilterValue>& values) {
  // Never marked as default, so remembering a run does not disturb the default the user chose.
  write(FilterSet{rememberedName(), false, kValuesVersion, values});
}

std::optional<FilterSet> FilterSetStore::remembered() { return load(rememberedName()); }

QString FilterSetStore::encode(const QList<FilterValue>& values) {
  QJsonArray list;
  // A list of pairs and not an object, so the order of the values, which replay follows, survives
  // storage.
  for (const FilterValue& v : values) list.append(QJsonArray{v.control, v.text});
  return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

std::optional<QList<FilterValue>> FilterSetStore::decode(const QString& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
  QList<FilterValue> out;
  for (const QJsonValue& item : doc.array()) {
    const QJsonArray pair = item.toArray();
    // An item that is not an array becomes an empty one and fails the size test. One bad pair
    // rejects the whole text, elements past the second are ignored, and [] gives an empty list,
    // not a failure.
    if (pair.size() < 2 || !pair.at(0).isString() || !pair.at(1).isString()) return std::nullopt;
    out << FilterValue{pair.at(0).toString(), pair.at(1).toString()};
  }
  return out;
}
