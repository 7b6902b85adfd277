/*
 * Resolves the test folders: a non-empty environment variable wins, otherwise the path compiled in
 * through a macro applies.
 */
#include "TestPaths.h"

namespace {
QString fromEnv(const char* name, const char* fallback) {
  const QString v = qEnvironmentVariable(name);
  return v.isEmpty() ? QString::fromUtf8(fallback) : v;
}
}  // namespace

QString TestPaths::sourceDir() { return fromEnv("ERP_SOURCE_DIR", ERP_TEST_SOURCE_DIR); }
QString TestPaths::binaryDir() { return fromEnv("ERP_BINARY_DIR", ERP_TEST_BINARY_DIR); }
QString TestPaths::modulesDir() { return binaryDir() + QStringLiteral("/modules"); }
