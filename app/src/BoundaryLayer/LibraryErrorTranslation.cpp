/*
 * Turns exceptions of the clip library into the application's own error type at the boundary
 * between the two. A catch block calls throwTranslatedException, which rethrows the current
 * exception to learn its type, builds a Result and throws that on; code that later handles the
 * error passes it to logHandled.
 */
#include "BoundaryLayer/LibraryErrorTranslation.h"

#include "DalvLib/ErrorValue.h"

#include <QDebug>

#include <exception>
#include <string>

namespace DalvQt {

void throwTranslatedException(const LibraryCodeMap& codes, const char* file, int line)
{
    ErrorCode code = ErrorCode::DALVLIB_UNEXPECTED_EXCEPTION;
    std::string message;
    std::string hint;
    try {
        // Needs an exception in flight; without one this statement ends the program through
        // std::terminate.
        throw;
    } catch (const DalvLib::ErrorValue& e) {
        const auto mapped = codes.find(e.code());
        code = mapped != codes.end() ? mapped->second : ErrorCode::DALVLIB_UNEXPECTED_ERROR;
        message = e.what();
        hint = std::string("Throw an DalvQt ") + errorCodeName(static_cast<int>(code));
    } catch (const std::exception& e) {
        message = std::string("std::exception '") + e.what() + "'";
        hint = std::string("Throw an ") + errorCodeName(static_cast<int>(code));
    } catch (...) {
        message = "Unknown exception.";
        hint = std::string("Throw an ") + errorCodeName(static_cast<int>(code));
    }
    const Result result(code, message, file, line, hint);
    qDebug() << result;
    throw DalvQtErrorValue(result);
}

Result logHandled(const DalvQtErrorValue& error, std::string_view hint, const char* file, int line)
{
    Result result(error.code(), error.message(), file, line, hint);
    qDebug() << result;
    return result;
}

} // namespace DalvQt
