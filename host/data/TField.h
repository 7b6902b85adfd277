#pragma once

#include "TDateTime.h"
#include "TFieldType.h"

#include <QObject>
#include <QString>
#include <QVariant>

class TDataSet;

// One column of a data set, read at the data set's current row. Persistent fields are created by
// the owner of the data set with their settings (size, label, visibility, mask) and matched to
// the result's columns by name when the data set opens.
class TField : public QObject {
  Q_OBJECT

 public:
  ~TField() override = default;

  const QString& FieldName() const { return fieldName_; }
  TFieldType DataType() const { return dataType_; }
  TDataSet* DataSet() const { return dataSet_; }

  // The label a list shows; the field name when none was set.
  QString DisplayLabel() const { return displayLabel_.isEmpty() ? fieldName_ : displayLabel_; }
  void setDisplayLabel(const QString& label) { displayLabel_ = label; }
  int Size() const { return size_; }
  void setSize(int size) { size_ = size; }
  bool Visible() const { return visible_; }
  void setVisible(bool visible) { visible_ = visible; }
  const QString& EditMask() const { return editMask_; }
  void setEditMask(const QString& mask) { editMask_ = mask; }

  // Values at the current row. Reading a field of a closed data set throws EDatabaseError.
  QVariant Value() const;
  bool IsNull() const;
  QString AsString() const { return textOf(Value()); }
  double AsFloat() const { return floatOf(Value()); }
  TDateTime AsDateTime() const { return dateTimeOf(Value()); }
  QString DisplayText() const { return displayTextOf(Value()); }

  // The same conversions for a value read elsewhere (a list model reading any fetched row).
  virtual QString textOf(const QVariant& raw) const;
  virtual QString displayTextOf(const QVariant& raw) const { return textOf(raw); }
  virtual double floatOf(const QVariant& raw) const;
  virtual TDateTime dateTimeOf(const QVariant& raw) const;

  // The column of the open result this field reads; -1 while the data set is closed.
  int columnIndex() const { return column_; }

 protected:
  TField(const QString& fieldName, TFieldType type, int size);

 private:
  friend class TDataSet;

  QString fieldName_;
  TFieldType dataType_;
  QString displayLabel_;
  int size_ = 0;
  bool visible_ = true;
  QString editMask_;
  TDataSet* dataSet_ = nullptr;
  int column_ = -1;
};

class TStringField : public TField {
  Q_OBJECT

 public:
  static constexpr int kDefaultSize = 20;
  explicit TStringField(const QString& fieldName, int size = kDefaultSize);

  // With an edit mask the text is shown as the mask formats it ("1.01.001").
  QString displayTextOf(const QVariant& raw) const override;
};

// The string field of the host's query component; it behaves as the plain string field.
class TADOIBStringField : public TStringField {
  Q_OBJECT

 public:
  explicit TADOIBStringField(const QString& fieldName, int size = kDefaultSize) : TStringField(fieldName, size) {}
};

class TFloatField : public TField {
  Q_OBJECT

 public:
  explicit TFloatField(const QString& fieldName);
  QString textOf(const QVariant& raw) const override;
  QString displayTextOf(const QVariant& raw) const override;
};

class TDateTimeField : public TField {
  Q_OBJECT

 public:
  explicit TDateTimeField(const QString& fieldName);
  QString textOf(const QVariant& raw) const override;
};

// Conversions shared by fields and parameters.
namespace FieldValue {
bool isNull(const QVariant& v);
// TDateTime from a date, a date-time, ISO text or a number; throws EDatabaseError otherwise.
TDateTime toDateTime(const QVariant& v, const QString& what);
double toFloat(const QVariant& v, const QString& what);
// dd/MM/yyyy, with the time when there is one.
QString dateTimeText(TDateTime t);
}  // namespace FieldValue
