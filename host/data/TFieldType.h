#pragma once

// Data types of fields and query parameters, named as the platform's components name them.
enum class TFieldType { ftUnknown, ftString, ftInteger, ftFloat, ftDate, ftDateTime };
