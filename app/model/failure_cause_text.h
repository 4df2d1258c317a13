// Why a piece of work threw, as the status line says it: the system's text
// for an error number, or the exception's own text.
#pragma once

#include <QString>

#include <exception>

namespace dustlark {

// "Cannot allocate memory" for exhausted memory, the error's message for a
// system or file system error ("Resource temporarily unavailable",
// "Permission denied"), what() for any other standard exception, and
// "Unknown error" for anything else.
QString failureCauseText(const std::exception_ptr& failure);

}  // namespace dustlark
