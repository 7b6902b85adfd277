#pragma once

#include "ReportRunner.h"

#include <QString>

class QPrinter;
class QWidget;

// The two questions a run may ask: where to save an export and which printer to use. The real
// dialogs by default; tests answer them without a person.
class ReportDialogs {
 public:
  virtual ~ReportDialogs() = default;
  // The file to write, or an empty text when the user gave up.
  virtual QString chooseOutputFile(QWidget* parent, ReportOutput output, const QString& suggestedName) = 0;
  // Lets the user choose and set up the printer; false when cancelled.
  virtual bool setUpPrinter(QWidget* parent, QPrinter& printer) = 0;

  // "Consumo x Perda na Produção.pdf": the title with what no file name may hold replaced.
  static QString suggestedFileName(const QString& title, ReportOutput output);
  static QString extensionOf(ReportOutput output);
  // Tells the user where a file they chose was written.
  static void announceSaved(const QString& title, const QString& path);
};

// The save dialog starts in the folder of the last file saved, else in the user's documents.
class QtReportDialogs : public ReportDialogs {
 public:
  QString chooseOutputFile(QWidget* parent, ReportOutput output, const QString& suggestedName) override;
  bool setUpPrinter(QWidget* parent, QPrinter& printer) override;

  QString startFolder() const;
  void remember(const QString& savedPath);

 private:
  QString lastFolder_;
};
