/*
 * Narrows the bundle's text setting to a URL that can be posted to. configured() runs read() on
 * the main bundle once and keeps the outcome, even when that is nothing; read() leaves every check
 * of the text to usable().
 */
#include "app/model/feedback/feedback_service.h"

#include "app/model/bundle/property_list.h"

namespace dustlark::FeedbackEndpoint {

std::optional<QUrl> usable(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty()) return std::nullopt;
    // Compared exactly: "/api/feedback" without the last slash is refused.
    if (url.path() != QStringLiteral("/api/feedback/")) return std::nullopt;
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return std::nullopt;
    return url;
}

std::optional<QUrl> read(const ApplicationBundle& bundle) {
    const std::optional<QString> address = bundle.infoText(infoKey);
    if (!address) return std::nullopt;
    return usable(*address);
}

std::optional<QUrl> configured() {
    // Initialised once, safely across threads.
    static const std::optional<QUrl> endpoint = read(ApplicationBundle::main());
    return endpoint;
}

}  // namespace dustlark::FeedbackEndpoint
