#pragma once

#include <QString>
#include <QStringList>

// The branches a call is restricted to, read from the all-flag convention and the branch list.
struct BranchSelection {
  static constexpr qsizetype kMaxCodes = 1000;

  bool all = false;
  QStringList codes;  // trimmed, each once, in the order given; only when not all

  // "T" selects every branch; anything else is read as a branch list (fromCodes).
  static BranchSelection fromList(const QString& list);
  // A branch list, where "T" is a code like any other. Throws RemoteError for a list of more
  // than kMaxCodes items (checked first) or that names no branch.
  static BranchSelection fromCodes(const QString& list);
  // One branch code, commas and all.
  static BranchSelection single(const QString& code);

  // What a by-reference branch list hands back: "T", or the list in its normal form.
  QString normalizedList() const;

  // The codes that can exist in FILIAL (longer ones match nothing and are not bound, since
  // engines that type the parameter from the column refuse a longer text).
  QStringList bindableCodes() const;
};

// Throws RemoteError unless the text is the all-flag "T" or empty; returns whether it is "T".
bool readAllFlag(const QString& text, const QString& method, int argument);
