/*
 * Passes on the data packet of a server answer and turns any other answer into a log line followed
 * by a message or an exception.
 */
#include "CheckResultServ.h"

#include "Consiste.h"
#include "ENetError.h"

#include <QtDebug>

DataPacket Consiste::CheckResultServ(const OleVariant& answer, bool showMessage, int helpContext) {
  if (answer.isPacket()) return answer.toPacket();
  const QString message =
      answer.isError()
          ? answer.errorMessage()
          : QStringLiteral("O servidor de aplicação não devolveu dados (a resposta é do tipo %1).").arg(answer.typeName());
  // The log line names only the kind of answer; the error text itself goes into the user's
  // message.
  const QString logText =
      QStringLiteral("application server answer rejected (context %1): %2")
          .arg(helpContext)
          .arg(answer.isError() ? QStringLiteral("error reply") : QStringLiteral("no data packet, type ") + answer.typeName());
  qWarning().noquote() << logText;
  // MensErro leaves by an exception, so the throw below serves the callers that asked for no
  // message.
  if (showMessage) MensErro(message, true);
  throw ENetError(logText, message);
}
