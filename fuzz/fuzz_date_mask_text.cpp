// The mask and date text readers. The input is "definition<NUL or newline>text": the definition
// goes to EditMask and to a masked editor, the text is formatted by the mask, typed into the
// editor and into the date editor, whose date must survive the trip to TDateTime and back.
#include "FuzzCheck.h"

#include "EditMask.h"
#include "TDateEditPlus.h"
#include "TDateTime.h"
#include "TMaskEdit.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {
// One application and one editor of each kind for the whole run: a widget per input would
// cost more than the parsing it exercises.
struct Editors {
  std::unique_ptr<QApplication> app;
  std::unique_ptr<TMaskEdit> masked;
  std::unique_ptr<TDateEditPlus> date;
};

Editors& editors() {
  static Editors e;
  return e;
}

void checkMask(const QString& definition, const QString& text) {
  const EditMask mask(definition);
  (void)mask.toQtInputMask();
  const QString formatted = mask.format(text);
  // Every position of the mask shows one character, typed or blank.
  if (mask.length() > 0)
    FUZZ_CHECK(formatted.size() == mask.length());
  else
    FUZZ_CHECK(formatted == text);

  TMaskEdit& editor = *editors().masked;
  editor.setEditMask(definition);
  editor.setText(text);
  (void)editor.Text();
}

void checkDate(const QString& text) {
  TDateEditPlus& editor = *editors().date;
  editor.setText(text);
  const QDate date = editor.date();
  const TDateTime value = editor.GetDate();
  if (!date.isValid()) {
    FUZZ_CHECK(value == 0.0);
    return;
  }
  FUZZ_CHECK(value == DateTimeConv::fromDate(date));
  FUZZ_CHECK(DateTimeConv::toDate(value) == date);
  editor.setDate(value);
  FUZZ_CHECK(editor.date() == date);
}

// Registered once the application exists, so it runs before Qt's own globals go away at exit.
void tearDown() {
  Editors& e = editors();
  e.date.reset();
  e.masked.reset();
  e.app.reset();
}

// Qt's notes on fonts and the platform would only slow the run down.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(quiet);
  Editors& e = editors();
  e.app = std::make_unique<QApplication>(*argc, *argv);
  e.masked = std::make_unique<TMaskEdit>();
  e.date = std::make_unique<TDateEditPlus>();
  std::atexit(tearDown);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  qsizetype cut = input.size();
  for (qsizetype i = 0; i < input.size(); ++i)
    if (input[i] == '\0' || input[i] == '\n') {
      cut = i;
      break;
    }
  const QString definition = QString::fromUtf8(input.left(cut));
  const QString text = QString::fromUtf8(input.mid(cut + 1));
  checkMask(definition, text);
  checkDate(text);

  // Dates across the whole range the platform stores, through TDateTime and back.
  const size_t spread = qHashBits(input.constData(), size_t(input.size()), 0) % 7300000;
  const QDate day = DateTimeConv::epoch().addDays(static_cast<qint64>(spread) - 3650000);
  FUZZ_CHECK(DateTimeConv::toDate(DateTimeConv::fromDate(day)) == day);
  return 0;
}
