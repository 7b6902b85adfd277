/*
 * Validates a typed code against a picture's mask and rewrites it in stored form. ValidEx fetches
 * the picture from the database and hands over to ValidCode, which splits the text into levels,
 * checks each, and joins those that were given.
 */
#include "Tabvalid.h"

#include "Consiste.h"

#include <QStringList>

namespace {

// Returns false so that a check can report and leave in one statement.
bool refuse(const QString& text, bool raiseOnError) {
  if (raiseOnError) Consiste::MensErro(text, true);
  return false;
}

}  // namespace

bool Tabvalid::ValidCode(const TDBPicture& picture, QString& code, TValidOptions options, const QString& description,
                         bool raiseOnError) {
  const QString what = description.isEmpty() ? QStringLiteral("Código") : description;
  const EditMask& mask = picture.mask();
  if (Consiste::EmptyString(code)) {
    if (options.contains(voObrigatorio)) return refuse(QStringLiteral("%1 deve ser informado.").arg(what), raiseOnError);
    code.clear();
    return true;
  }
  // Read the typed text position by position under the mask.
  const QString shown = mask.format(code);
  QStringList levels;
  // Once a level is blank, every later one must be blank as well, so the levels collected always
  // match the first levels of the picture by index.
  bool blankLevelSeen = false;
  for (const TDBPicture::Level& level : picture.levels()) {
    QString typed = shown.mid(level.start, level.length);
    typed.replace(mask.blank(), u' ');
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty()) {
      blankLevelSeen = true;
      continue;
    }
    // A gap inside a level, such as "1 2" in three positions, is refused even when zeros may be
    // added.
    if (blankLevelSeen || trimmed.contains(u' '))
      return refuse(QStringLiteral("%1 '%2' deve ser informado com o nível completo!").arg(what, code.trimmed()), raiseOnError);
    if (trimmed.size() < level.length) {
      if (!options.contains(voZerosEsquerda))
        return refuse(QStringLiteral("%1 '%2' deve ser informado com o nível completo!").arg(what, code.trimmed()), raiseOnError);
      // In a level of two positions, "5" becomes "05".
      levels << trimmed.rightJustified(level.length, u'0');
    } else {
      levels << trimmed;
    }
  }
  // Join the levels given with the literals that stand between them in the mask.
  QString stored;
  for (qsizetype i = 0; i < levels.size(); ++i) {
    if (i > 0) {
      const auto& previous = picture.levels()[static_cast<size_t>(i - 1)];
      const auto& current = picture.levels()[static_cast<size_t>(i)];
      // For "1.01.   " only the dot at position 1 is added; the one at position 4 has no level
      // after it.
      for (int p = previous.start + previous.length; p < current.start; ++p)
        if (mask.keepsLiterals()) stored += mask.literalAt(p);
    }
    stored += levels.at(i);
  }
  // Assigned only on success, so a refused code keeps the text as typed.
  code = stored;
  return true;
}

bool Tabvalid::ValidEx(TDataSource*, TPictType type, QString& code, TValidOptions options, const QString& description,
                       bool raiseOnError) {
  return ValidCode(*Norvane::DBPictObj(type), code, options, description, raiseOnError);
}
