#pragma once

#include <QByteArray>
#include <QString>

// The per-installation secret that a client's Hello carries and the server checks. It is read
// from a file that only its owner may read, or from an environment variable; it is never logged
// nor shown. Both sides read it the same way.
namespace Secret {
// The longest secret accepted, in bytes (a Hello must stay small).
constexpr qsizetype kMaxBytes = 1024;

// The file's first line, without its line end. False with the reason (English) when the file
// cannot be read, is readable by its group or others, or holds no secret.
bool readFile(const QString& path, QByteArray* secret, QString* error);
// The variable's value. False with the reason when it is unset or empty.
bool readEnvironment(const QString& variable, QByteArray* secret, QString* error);

// Compares in time that depends only on the lengths, so the time of a refusal tells nothing of
// how much of a guess was right.
bool equal(const QByteArray& a, const QByteArray& b);
}  // namespace Secret
