/*
 * Ends background work that threw or could not start, by showing which work failed and why and
 * then freeing the model.
 */
#include "app/model/app_model.h"

#include "app/model/failure_cause_text.h"

namespace dustlark {

void AppModel::endFailedWork(BackgroundWork work, const std::exception_ptr& failure) {
    QString message;
    switch (work) {
        case BackgroundWork::scan: message = QStringLiteral("The scan failed: "); break;
        case BackgroundWork::dryRun: message = QStringLiteral("The dry run failed: "); break;
        case BackgroundWork::cleanup: message = QStringLiteral("The cleanup failed: "); break;
    }
    message += failureCauseText(failure);
    if (!message.endsWith(QLatin1Char('.'))) message += QLatin1Char('.');
    // The failure may come from the deletion itself, whose own continuation then does not clear
    // this flag.
    deletionUnderWay_ = false;
    setStatusMessage(std::move(message));
    setIsWorking(false);
}

}  // namespace dustlark
