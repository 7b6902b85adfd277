#pragma once

#include "TDateTime.h"
#include "TFieldType.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

enum class TParamType { ptUnknown, ptInput };

// A named parameter of a query. Its value is always bound as a parameter of the statement,
// never written into the SQL text.
class TParam {
 public:
  explicit TParam(const QString& name, TFieldType type = TFieldType::ftString) : name_(name), dataType_(type) {}

  const QString& Name() const { return name_; }
  TFieldType DataType() const { return dataType_; }
  void setDataType(TFieldType type) { dataType_ = type; }
  TParamType ParamType() const { return paramType_; }
  void setParamType(TParamType type) { paramType_ = type; }

  void setAsString(const QString& text);
  QString AsString() const;
  void setAsFloat(double value);
  double AsFloat() const;
  void setAsInteger(qint64 value);
  void setAsDateTime(TDateTime value);
  TDateTime AsDateTime() const;
  void setValue(const QVariant& value) { value_ = value; }
  const QVariant& Value() const { return value_; }
  void Clear() { value_ = QVariant(); }
  bool IsNull() const;

  // The value as the driver receives it, typed after DataType; a null keeps its type.
  QVariant bindValue() const;

 private:
  QString name_;
  TFieldType dataType_;
  TParamType paramType_ = TParamType::ptUnknown;
  QVariant value_;
};

// The parameters of a query, looked up by name without regard to case.
class TParams {
 public:
  TParam* FindParam(const QString& name) const;
  // Throws EDatabaseError naming the parameter.
  TParam& ParamByName(const QString& name) const;
  TParam& add(const QString& name, TFieldType type = TFieldType::ftString);
  int Count() const { return static_cast<int>(params_.size()); }
  TParam& operator[](int i) const { return *params_[static_cast<std::size_t>(i)]; }
  void setOwnerName(const QString& name) { ownerName_ = name; }

 private:
  std::vector<std::unique_ptr<TParam>> params_;
  QString ownerName_;
};
