#include "app/model/failure_cause_text.h"

#include <new>
#include <system_error>

namespace dustlark {

QString failureCauseText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return QString::fromStdString(std::make_error_code(std::errc::not_enough_memory).message());
    } catch (const std::system_error& error) {
        // A file system error's what() adds the paths and the operation to
        // this; the message alone reads as the system's other error texts.
        return QString::fromStdString(error.code().message());
    } catch (const std::exception& error) {
        return QString::fromStdString(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace dustlark
