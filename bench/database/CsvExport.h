/*
 * Turns the stream of a RowSink into CSV files in one folder, one per table. beginTable opens a
 * file, row writes one line to it and endTable closes it, so the calls must come in that order:
 * between tables there is no open file for row to write to. A finished file is found through
 * fileOf, which builds the same path that beginTable opened.
 */
#pragma once

#include "RowSink.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <string>

// Writes generated rows as one CSV file per table (no header), the input of the engines' own
// bulk loaders: an empty unquoted field is NULL, texts are quoted when they need it.
class CsvExport final : public RowSink {
 public:
  explicit CsvExport(const QDir& folder) : folder_(folder) {}

  QString fileOf(const QString& table) const { return folder_.filePath(table + QStringLiteral(".csv")); }

  void beginTable(const QString& table, const QStringList&) override {
    file_ = std::make_unique<QFile>(fileOf(table));
    if (!file_->open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(file_->fileName()));
  }

  void row(const Cell* cells, int count) override {
    line_.clear();
    for (int i = 0; i < count; ++i) {
      if (i) line_.push_back(',');
      const Cell& c = cells[i];
      char number[32];
      switch (c.type) {
        case Cell::Type::Null: break;
        case Cell::Type::Text:
          line_.push_back('"');
          for (const char ch : c.text) {
            // A quote inside a text is doubled: 5" pipe becomes "5"" pipe". Commas and line breaks
            // need no more than the enclosing quotes.
            if (ch == '"') line_.push_back('"');
            line_.push_back(ch);
          }
          line_.push_back('"');
          break;
        case Cell::Type::Real:
          // 17 significant digits bring a double back exactly: 0.1 is written as
          // 0.10000000000000001.
          line_.append(number, static_cast<std::size_t>(std::snprintf(number, sizeof number, "%.17g", c.real)));
          break;
        case Cell::Type::Integer: line_ += std::to_string(c.integer); break;
        case Cell::Type::Date:
          line_.append(number, static_cast<std::size_t>(std::snprintf(number, sizeof number, "%04d-%02d-%02d", c.date.year(),
                                                                      c.date.month(), c.date.day())));
          break;
      }
    }
    line_.push_back('\n');
    file_->write(line_.data(), static_cast<qint64>(line_.size()));
  }

  void endTable() override { file_.reset(); }

 private:
  QDir folder_;
  std::unique_ptr<QFile> file_;
  std::string line_;
};
