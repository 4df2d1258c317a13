#include "app/model/app_model.h"

namespace dustlark {

void AppModel::requestQuit() {
    if (!isWorking_) {
        emit readyToQuit();
        return;
    }
    quitPending_ = true;
    setStatusMessage(quitPendingMessage());
}

QString AppModel::quitPendingMessage() const {
    if (!runningSequence_) return QStringLiteral("Dustlark will quit when the scan has finished.");
    return *runningSequence_ == CleanupRun::dryRun
               ? QStringLiteral("Dustlark will quit when the dry run has finished.")
               : QStringLiteral("Dustlark will quit when the cleanup has finished.");
}

}  // namespace dustlark
