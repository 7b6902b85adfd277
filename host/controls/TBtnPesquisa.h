#pragma once

#include <QString>
#include <QToolButton>

#include <functional>

class TDataSource;
class TDataSet;

// The host's search button: a flat button with the open-folder glyph beside the control it
// fills (Associate). Without a click handler of its own a click runs the before-search event,
// reports an empty data source with EmptyError, offers the rows of DataSource in the search
// dialog and runs the after-search event on the chosen row.
// The button takes no focus; the look-up key (LookupKey) pressed in its associated control
// clicks it, and its tooltip and accessible description say so.
class TBtnPesquisa : public QToolButton {
  Q_OBJECT

 public:
  using ClickHandler = std::function<void(QObject* Sender)>;
  using BeforePesqHandler = std::function<void(QObject* Sender, bool& Continue)>;
  using AfterPesqHandler = std::function<void(QObject* Sender)>;

  explicit TBtnPesquisa(QWidget* parent = nullptr);

  QWidget* Associate() const { return associate_; }
  void setAssociate(QWidget* control);
  // A line about what the search has chosen (shown under the hint and read by screen readers);
  // empty for none.
  void setChoiceSummary(const QString& summary);
  QString Title;
  QString EmptyError;
  TDataSource* DataSource = nullptr;

  ClickHandler OnClick;
  BeforePesqHandler OnBeforePesq;
  AfterPesqHandler OnAfterPesq;

  // What a click does, inside the event guard's reach of the caller.
  void Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void runSearch();
  void refreshHint();

  QWidget* associate_ = nullptr;
  QString choiceSummary_;
};
