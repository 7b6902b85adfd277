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
class TBtnPesquisa : public QToolButton {
  Q_OBJECT

 public:
  using ClickHandler = std::function<void(QObject* Sender)>;
  using BeforePesqHandler = std::function<void(QObject* Sender, bool& Continue)>;
  using AfterPesqHandler = std::function<void(QObject* Sender)>;

  explicit TBtnPesquisa(QWidget* parent = nullptr);

  QWidget* Associate = nullptr;
  QString Title;
  QString EmptyError;
  TDataSource* DataSource = nullptr;

  ClickHandler OnClick;
  BeforePesqHandler OnBeforePesq;
  AfterPesqHandler OnAfterPesq;

  // What a click does, inside the event guard's reach of the caller.
  void Click();

 private:
  void runSearch();
};
