/*
 * Lets the application quit at once unless a deletion is under way; a waiting request can be
 * withdrawn until letQuit has run.
 */
#include "app/model/app_model.h"

namespace dustlark {

void AppModel::requestQuit() {
    if (!deletionUnderWay_) {
        letQuit();
        return;
    }
    quitPending_ = true;
    setStatusMessage(quitWaitsMessage);
}

void AppModel::cancelQuit() {
    if (!quitPending_ || quitting_) return;
    quitPending_ = false;
    setStatusMessage(cleaningMessage);
}

void AppModel::letQuit() {
    quitting_ = true;
    emit readyToQuit();
}

}  // namespace dustlark
