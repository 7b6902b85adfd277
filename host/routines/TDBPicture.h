#pragma once

#include "EditMask.h"

#include <QString>

// A code picture of the company database: the edit mask of a kind of code and the number of
// levels of its tree. Pictures are read from TABPICTURE (TPPICTURE, DSMASCARA, QTNIVEIS).
enum TPictType : int { ptProduto = 0 };

class TDBPicture {
 public:
  TDBPicture() = default;
  TDBPicture(TPictType type, QString editMask, int levels);

  TPictType PictType() const { return type_; }
  // The edit mask in the mask editor's syntax, e.g. "9.99.999;1;_".
  const QString& EditMask() const { return editMask_; }
  int GetTtNiveis() const { return levels_; }

  // The positions of each level in the mask: level i covers [start, start + length).
  struct Level {
    int start;
    int length;
  };
  const std::vector<Level>& levels() const { return levelPositions_; }
  const ::EditMask& mask() const { return mask_; }

 private:
  TPictType type_ = ptProduto;
  QString editMask_;
  int levels_ = 0;
  ::EditMask mask_;
  std::vector<Level> levelPositions_;
};

namespace Norvane {
// The picture of a kind of code, read afresh from the company database at every call. The host
// owns the object; callers neither keep nor free it. Throws when the database has no picture of
// that type.
TDBPicture* DBPictObj(TPictType type);
}  // namespace Norvane
