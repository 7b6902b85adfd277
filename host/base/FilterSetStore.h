#pragma once

#include "ErpError.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One filter of a saved set: the component's name and its value as the control shows it.
struct FilterValue {
  QString control;
  QString text;
  bool operator==(const FilterValue&) const = default;
};

struct FilterSet {
  QString name;
  bool isDefault = false;
  int version = 0;  // the layout of the values the set was written in
  QList<FilterValue> values;
};

// The store cannot be reached, refused a statement, or was given a set it cannot keep.
class FilterStoreError : public ErpError {
 public:
  using ErpError::ErpError;
};

// The filter sets of one screen and one user, in the company database's table FILTROSALVO, so
// that they follow the user to any desktop. Every change is one transaction: a set is written
// whole or not at all, and of two desktops saving the same name the later one wins.
// The remembered filters of the last report run are kept as a set of their own, which the list of
// names does not show.
class FilterSetStore {
 public:
  static constexpr int kMaxNameLength = 60;
  static constexpr int kValuesVersion = 1;

  // The connection is asked for on every use, so that a database reopened later is used.
  FilterSetStore(std::function<QSqlDatabase()> connection, QString screen, QString user);

  // The user the host runs for: the host setting [Host] User, else the login name.
  static QString currentUser();
  // Why the name cannot name a set, or the empty text when it can.
  static QString nameProblem(const QString& name);

  QStringList names();  // in alphabetical order
  bool exists(const QString& name);
  std::optional<FilterSet> load(const QString& name);
  std::optional<QString> defaultName();
  // Writes the set under its name, replacing one of that name; a default set stops being the
  // default of any other.
  void save(const FilterSet& set);
  void rename(const QString& from, const QString& to);
  void remove(const QString& name);
  // Makes the set the one applied when the screen opens; an empty name leaves none.
  void setDefault(const QString& name);

  void remember(const QList<FilterValue>& values);
  std::optional<FilterSet> remembered();

  // The values as stored, and back; a text that is not a list of values gives nothing.
  static QString encode(const QList<FilterValue>& values);
  static std::optional<QList<FilterValue>> decode(const QString& text);

 private:
  QSqlDatabase database();
  // Creates the table when the company database lacks it, once per store.
  void ensureTable(QSqlDatabase& db);
  // Runs a read; the table is made on the first read that fails, which then runs again.
  void reading(const std::function<void(QSqlDatabase&)>& read);
  void write(const FilterSet& set);
  void inTransaction(const char* what, const std::function<void(QSqlDatabase&)>& work);

  std::function<QSqlDatabase()> connection_;
  QString screen_;
  QString user_;
  bool tableChecked_ = false;
};
