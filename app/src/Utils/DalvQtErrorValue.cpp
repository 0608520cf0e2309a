/*
 * Copies a Result into a throwable exception; what() turns a failure while fetching the text into
 * an empty string, since an exception leaving a noexcept function ends the program.
 */
#include "Utils/DalvQtErrorValue.h"

namespace DalvQt {

DalvQtErrorValue::DalvQtErrorValue(const Result& result) : Result(result) {}

DalvQtErrorValue::~DalvQtErrorValue() = default;

const char* DalvQtErrorValue::what() const noexcept
{
    try {
        return Result::what();
    } catch (const std::exception& e) {
        qDebug().nospace().noquote() << "Exception in DalvQtErrorValue::what(): " << e.what();
        return "";
    } catch (...) {
        return "";
    }
}

} // namespace DalvQt
