#pragma once

#include <QString>
#include <QStringView>

// Text compared the way a person searching expects: letter case and accents ignored ("Açúcar",
// "ACUCAR" and "acucar" are the same). The one definition behind the FOLD_TEXT function of
// SQLite connections, the translate() lists used on PostgreSQL and the search lists that filter
// rows in memory, so that every engine finds the same rows.
namespace TextFolding {

QString fold(QStringView text);

// The accented letters of Latin-1 whose folded form is one plain letter, and those letters, as
// two texts of equal length for SQL's translate(from, to). (fold itself also folds the rarer
// accented letters beyond Latin-1.)
const QString& accentedLetters();
const QString& plainLetters();

}  // namespace TextFolding
