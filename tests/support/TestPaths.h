#pragma once

#include <QString>

// Folders of the tree under test, from the environment CTest gives every test.
namespace TestPaths {
QString sourceDir();
QString binaryDir();
QString modulesDir();  // where the built module libraries are
}  // namespace TestPaths
